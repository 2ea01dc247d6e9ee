"""The expected error of qsca for small spheres with an index near 1, and
the warning it draws."""
import ctypes
import os
import warnings

import numpy as np
import pytest

from quenlite._accuracy import WARNING_THRESHOLD, expected_relative_error, warn_if_inaccurate

MAP = os.path.join(os.path.dirname(__file__), "..", "..", "tests", "reference", "accuracy_map.txt")


@pytest.mark.parametrize("x, m, at_least", [
    (1e-6, 0.9999, 10.0),     # 16 times too large
    (1e-6, 1.0001, 5.0),
    (1e-6, 1.01, 0.02),
    (1e-6, 1.1, 2e-3),
    (1e-5, 0.9999, 0.04),
    (1e-3, 1.0001, 1e-3),
])
def test_the_measured_losses_are_covered(x, m, at_least):
    assert expected_relative_error(x, m) >= at_least


@pytest.mark.parametrize("x, m", [(1.0, 1.5), (10.0, 1.0001), (0.5, 2.5 + 0.1j), (1e-3, 1.5), (float("nan"), 1.0),
                                  (0.0, 1.0)])
def test_outside_the_region_nothing_is_expected(x, m):
    assert expected_relative_error(x, m) < WARNING_THRESHOLD


def test_an_index_of_exactly_one_has_no_accuracy_at_all():
    assert np.isinf(expected_relative_error(1e-3, 1.0))


def test_it_broadcasts_like_a_ufunc():
    x = np.array([[1e-6], [1e-3], [1.0]])
    m = np.array([0.9999, 1.0001, 1.5, 2.0])
    err = expected_relative_error(x, m)
    assert err.shape == (3, 4)
    assert err[0, 0] > err[1, 0] > err[2, 0]


def test_one_warning_names_the_worst_error():
    with pytest.warns(RuntimeWarning, match=r"about 16 .*2 of 3 requests") as record:
        warn_if_inaccurate(np.array([1e-6, 1e-6, 1.0]), np.array([0.9999, 1.01, 1.5]), 2)
    assert len(record) == 1


def test_no_warning_where_the_error_is_small():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warn_if_inaccurate(np.array([1.0, 1e-4]), np.array([1.5, 1.5 + 0.01j]), 2)


def test_the_quick_test_never_hides_a_warning():
    # The cheap pre-test may only skip requests whose bound is below the
    # threshold: over a dense grid across and beyond the map, scalar and
    # array forms alike.
    from quenlite._accuracy import _may_warn
    xs = np.logspace(-6, 0.5, 131)
    ds = np.logspace(-5, 0.5, 111)
    for sign in (1.0, -1.0):
        for d in ds:
            m = complex(1.0 + sign * d, 0.0) if 1.0 + sign * d > 0 else complex(1.0 + d, 1e-3)
            err = expected_relative_error(xs, m)
            quiet = np.array([not _may_warn(float(x), m) for x in xs])
            assert np.all(err[quiet] <= WARNING_THRESHOLD), (m, xs[quiet & (err > WARNING_THRESHOLD)])
            if np.any(err > WARNING_THRESHOLD):
                assert _may_warn(xs, m)


def test_the_warning_points_at_the_callers_caller():
    def library_entry():
        warn_if_inaccurate(1e-6, 0.9999, 2)

    with pytest.warns(RuntimeWarning) as record:
        library_entry()
    assert record[0].filename == __file__


def library_qsca():
    path = os.environ.get("QUENLITE_LIBRARY")
    if not path:
        pytest.skip("QUENLITE_LIBRARY is not set")
    lib = ctypes.CDLL(path)
    f32p = ctypes.POINTER(ctypes.c_float)
    lib.mie.argtypes = [ctypes.c_int] + [ctypes.c_float] * 3 + [f32p] * 8
    lib.mie.restype = None

    def qsca(x, m):
        eff = [ctypes.c_float() for _ in range(4)]
        arr = [(ctypes.c_float * 3)() for _ in range(4)]
        lib.mie(2, x, m.real, m.imag, *eff, *arr)
        return eff[0].value

    return qsca


def test_the_library_stays_within_the_expected_error_over_the_map():
    qsca = library_qsca()
    rows = [line.split() for line in open(MAP) if line.strip() and not line.startswith("#")]
    assert len(rows) > 400
    for f in rows:
        x, m = float(f[0]), complex(float(f[1]), float(f[2]))
        exact = float(f[4])
        err = abs(qsca(x, m) - exact) / exact
        assert err <= expected_relative_error(x, m), (x, m, err)
