"""Marshalling, conventions and error mapping of quenlite.mie."""
import ctypes.util
import math

import numpy as np
import pytest

import quenlite
from quenlite import _mie


def test_worked_example_values_reach_python_in_the_right_order():
    r = quenlite.mie(1.0, 1.5, nang=3)
    assert r.qext == pytest.approx(0.215097, abs=5e-7)
    assert r.qsca == pytest.approx(0.215097, abs=5e-7)
    assert r.qback == pytest.approx(0.186586, abs=5e-7)
    assert r.g == pytest.approx(0.198942, abs=5e-7)


def test_extinction_and_scattering_are_not_swapped():
    # The library returns qsca fifth and qext sixth; an absorbing sphere
    # tells them apart by three orders of magnitude.
    r = quenlite.mie(0.1, 1.33 + 0.1j, nang=10)
    assert r.qext == pytest.approx(0.022574, abs=5e-7)
    assert r.qsca == pytest.approx(1.21e-5, rel=1e-2)
    assert r.qabs > 0 and 0 < r.albedo < 1e-3


def test_grid_layout_and_symmetries():
    r = quenlite.mie(5.0, 1.33 + 0.01j, nang=7)
    assert len(r.angles) == len(r.S1) == len(r.S2) == 13
    assert r.angles[0] == 0 and r.angles[6] == 90 and r.angles[-1] == 180
    assert r.S1.dtype == np.complex64 and r.S1.flags.writeable
    assert r.S1[0] == r.S2[0]
    assert r.S2[-1] == -r.S1[-1]
    # qext from the forward amplitude, qback from the backward one.
    assert r.qext == pytest.approx(4 / r.x ** 2 * float(r.S1[0].real), rel=1e-6)
    assert r.qback == pytest.approx(4 / r.x ** 2 * abs(complex(r.S1[-1])) ** 2, rel=1e-5)


def test_inputs_are_passed_as_float32():
    r = quenlite.mie(0.1, 1.33 + 0.1j, nang=2)
    assert r.x == np.float32(0.1) and r.m == complex(np.float32(1.33), np.float32(0.1))


def test_results_of_successive_calls_are_independent():
    # Each thread reuses one block of library output; results are copies.
    first = quenlite.mie(2.0, 1.5, nang=4)
    kept = first.S1.copy()
    quenlite.mie(7.0, 1.2 + 0.5j, nang=4)
    assert np.array_equal(first.S1, kept)


def same_bits(a, b):
    return np.asarray(a, np.float32).tobytes() == np.asarray(b, np.float32).tobytes()


@pytest.mark.parametrize("x, m, nang", [(1.0, 1.5, 3), (0.01, 1.33 + 1e-3j, 2), (37.5, 1.5 + 0.1j, 50),
                                        (250.0, 4.0 + 0.5j, 7), (1e-5, 2.0, 2)])
def test_the_batch_entry_and_mie_itself_give_the_same_bits(x, m, nang):
    via_batch, via_mie = _mie._Caller(use_batch=True), _mie._Caller(use_batch=False)
    assert via_batch.spheres is not None
    a, b = via_batch(nang, x, complex(m), x, m), via_mie(nang, x, complex(m), x, m)
    assert same_bits([a.qext, a.qsca, a.qback, a.g], [b.qext, b.qsca, b.qback, b.g])
    assert a.S1.tobytes() == b.S1.tobytes() and a.S2.tobytes() == b.S2.tobytes()


@pytest.mark.parametrize("x, m, nang, message", [
    (1.0, 1.5, 1, "nang must be between 2"),
    (1.0, 1.5, 20001, "nang must be between 2"),
    (1.0, 1.5, 2.5, "nang must be an integer"),
    (1.0, 1.5, True, "nang must be a number, got the boolean"),
    (True, 1.5, 2, "x must be a number, got the boolean"),
    (1.0, np.True_, 2, "m must be a number, got the boolean"),
    ("big", 1.5, 2, "x must be real numbers"),
    (1 + 1j, 1.5, 2, "x must be real, got the complex"),
    (np.complex128(1 + 1j), 1.5, 2, "x must be real, got the complex"),
    (np.complex64(1), 1.5, 2, "x must be real, got the complex"),
    (10 ** 400, 1.5, 2, "too large for a floating-point number"),
    (1.0, 10 ** 400, 2, "too large for a floating-point number"),
    (1.0, "glass", 2, "m must be complex numbers"),
    (1.0, 1.5 - 1.5j, 2, "positive imaginary part absorbs.*complex conjugate.*allow_gain=True"),
    (1.0, np.complex64(1.5 - 1e-9j), 2, "negative imaginary part"),
])
def test_requests_python_refuses_raise_before_any_call(x, m, nang, message, capfd):
    with pytest.raises(ValueError, match=message):
        quenlite.mie(x, m, nang)
    assert capfd.readouterr().out == ""


@pytest.mark.parametrize("x, m, code", [
    (0.0, 1.5, 1), (-1.0, 1.5, 1), (math.nan, 1.5, 1), (math.inf, 1.5, 1), (1e39, 1.5, 1),
    (1.0, complex(math.nan, 0), 2), (1.0, complex(1.5, math.inf), 2), (1.0, 1e39, 2),
    (1e-7, 1.5, 3), (1.0, 0.0, 4), (29.86, 100.0, 5),
])
def test_library_rejections_name_the_librarys_reason(x, m, code, capfd):
    with pytest.raises(ValueError, match="was rejected: ") as info:
        quenlite.mie(x, m, 2)
    assert str(info.value).endswith(quenlite.status_text(code))
    assert capfd.readouterr().out == ""


def test_the_term_limit_boundary_is_the_librarys_own():
    r = quenlite.mie(29.85, 100.0, nang=2)
    assert math.isfinite(r.qext)


def test_a_gain_medium_is_computed_when_asked_for():
    r = quenlite.mie(1.0, 1.5 - 1.5j, nang=2, allow_gain=True)
    assert r.qext < 0 and r.m.imag < 0


def test_without_the_batch_library_a_rejection_is_the_surviving_canary(run_python):
    code = ("import quenlite\n"
            "print(quenlite.mie(1.0, 1.5, 3).qext)\n"
            "try:\n    quenlite.mie(30.0, 100.0, 2)\nexcept ValueError as e:\n    print('refused:', e)\n")
    out = run_python(code, QUENLITE_BATCH_LIBRARY="/nonexistent/libquenlite_batch.so")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert float(lines[0]) == pytest.approx(0.215097, abs=5e-7)
    assert "NMX > NMXX" in out.stdout  # mie's own diagnostic
    assert lines[-1].startswith("refused: x = 30.0, m = 100.0 was rejected by the library")


def test_a_missing_library_named_by_the_environment_is_not_replaced_by_another(run_python, tmp_path):
    missing = tmp_path / "nothing.so"
    out = run_python("import quenlite; quenlite.mie(1.0, 1.5)", QUENLITE_LIBRARY=missing,
                     QUENLITE_BATCH_LIBRARY=missing)
    assert out.returncode != 0
    assert "LibraryNotFound" in out.stderr and str(missing) in out.stderr
    assert "beside the package" not in out.stderr and "system search path" not in out.stderr


def test_a_library_without_mie_is_named_as_the_wrong_library(run_python):
    libm = ctypes.util.find_library("m")
    out = run_python("import quenlite; quenlite.mie(1.0, 1.5)", QUENLITE_LIBRARY=libm,
                     QUENLITE_BATCH_LIBRARY="/nonexistent/libquenlite_batch.so")
    assert "AttributeError" not in out.stderr
    assert f"{libm} ($QUENLITE_LIBRARY) loads but defines no function mie" in out.stderr


def test_sweep_matches_single_calls_and_broadcasts():
    xs = [0.5, 2.0, 10.0]
    s = quenlite.sweep(xs, 1.5 + 0.01j)
    for k, x in enumerate(xs):
        r = quenlite.mie(x, 1.5 + 0.01j, 2)
        assert same_bits([s.qext[k], s.qsca[k], s.qback[k], s.g[k]], [r.qext, r.qsca, r.qback, r.g])
    spectrum = quenlite.sweep(3.0, [1.33, 1.5 + 0.1j])
    assert spectrum.qext.shape == (2,) and spectrum.qext[1] != spectrum.qext[0]
    with pytest.raises(ValueError, match="element 1"):
        quenlite.sweep([1.0, 0.0], 1.5)


def test_results_from_many_threads_are_their_own():
    from concurrent.futures import ThreadPoolExecutor
    requests = [(0.5 + k, 1.33 + 0.01j * (k % 3), 2 + k % 11) for k in range(40)]
    expected = [quenlite.mie(*r) for r in requests]
    with ThreadPoolExecutor(4) as pool:
        got = list(pool.map(lambda r: quenlite.mie(*r), requests * 5))
    for k, r in enumerate(got):
        e = expected[k % len(requests)]
        assert (r.qext, r.g) == (e.qext, e.g) and r.S2.tobytes() == e.S2.tobytes()
