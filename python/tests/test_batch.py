"""quenlite.spheres, spheres_at and coefficients over the batch library."""
import shutil

import numpy as np
import pytest

import quenlite
from quenlite import _mie

MIXED_X = np.array([1e-5, 0.1, 1.0, 3.7, 25.0, 140.0, 900.0], np.float32)
MIXED_M = np.array([1.33 + 1e-8j, 1.5 + 0.01j, 2.5 + 1.0j, 1.05], np.complex64)


def bits(a):
    return np.ascontiguousarray(a).tobytes()


def test_every_sphere_gets_the_bits_of_mie_itself():
    nang = 6
    r = quenlite.spheres(MIXED_X[:, None], MIXED_M[None, :], nang)
    reference = _mie._Caller(use_batch=False)
    for i, x in enumerate(MIXED_X):
        for j, m in enumerate(MIXED_M):
            one = reference(nang, float(x), complex(m), x, m)
            got = [r.qext[i, j], r.qsca[i, j], r.qback[i, j], r.g[i, j]]
            assert bits(np.float32(got)) == bits(np.float32([one.qext, one.qsca, one.qback, one.g])), (x, m)
            assert bits(r.S1[i, j]) == bits(one.S1) and bits(r.S2[i, j]) == bits(one.S2), (x, m)


def test_results_are_shaped_like_the_broadcast_input_with_angles_last():
    r = quenlite.spheres(np.ones((3, 1)), [1.33, 1.5 + 0.1j], nang=4)
    assert r.qext.shape == r.status.shape == r.x.shape == r.m.shape == (3, 2)
    assert r.S1.shape == r.S2.shape == (3, 2, 7)
    assert (r.x.dtype, r.m.dtype, r.qext.dtype, r.S1.dtype, r.status.dtype) == \
        (np.float32, np.complex64, np.float32, np.complex64, np.int32)
    assert np.array_equal(r.angles, quenlite.mie(1.0, 1.5, 4).angles)
    scalar = quenlite.spheres(2.0, 1.5)
    assert scalar.qext.shape == () and scalar.S1.shape == (3,)
    empty = quenlite.spheres(np.empty((0, 4)), 1.5)
    assert empty.qext.shape == (0, 4) and empty.S1.shape == (0, 4, 3)
    only = quenlite.spheres([1.0, 2.0], 1.5, amplitudes=False)
    assert only.S1 is None and only.S2 is None
    assert bits(only.qext) == bits(quenlite.spheres([1.0, 2.0], 1.5).qext)


def test_thread_count_does_not_change_a_bit():
    x = np.geomspace(0.1, 300, 2000).reshape(40, 50)
    serial = quenlite.spheres(x, 1.5 + 0.01j, 5, threads=1)
    for threads in (None, 3):
        parallel = quenlite.spheres(x, 1.5 + 0.01j, 5, threads=threads)
        assert bits(parallel.qsca) == bits(serial.qsca) and bits(parallel.S2) == bits(serial.S2)


def test_the_first_rejection_is_named_by_index_and_reason():
    with pytest.raises(ValueError) as info:
        quenlite.spheres([[1.0, 2.0], [0.0, 3.0], [1e-7, 1.0]], 1.5)
    text = str(info.value)
    assert text.startswith("element (1, 0) (x = 0.0, m = (1.5+0j)) was rejected: " + quenlite.status_text(1))
    assert "1 more rejected" in text
    with pytest.raises(ValueError, match="^element 2 .*" + quenlite.status_text(5).replace("|", r"\|")
                       .replace("(", r"\(").replace(")", r"\)")):
        quenlite.spheres([1.0, 2.0, 30.0], [1.5, 1.5, 100.0])


def test_nan_mode_marks_rejections_and_keeps_the_rest():
    x = np.array([1.0, 0.0, 2.0, np.nan, 1e-7])
    r = quenlite.spheres(x, 1.5, 3, errors="nan")
    assert r.status.tolist() == [0, 1, 0, 1, 3]
    good = quenlite.spheres(x[[0, 2]], 1.5, 3)
    assert bits(r.qext[[0, 2]]) == bits(good.qext) and bits(r.S1[[0, 2]]) == bits(good.S1)
    assert np.isnan(r.qext[[1, 3, 4]]).all() and np.isnan(r.g[[1, 3, 4]]).all()
    assert np.isnan(r.S1[[1, 3, 4]].real).all() and np.isnan(r.S2[[1, 3, 4]].imag).all()


@pytest.mark.parametrize("call, message", [
    (lambda: quenlite.spheres([1.0], 1.5, errors="ignore"), "errors must be 'raise' or 'nan'"),
    (lambda: quenlite.spheres([1.0], 1.5, threads=0), "threads must be None or a positive integer"),
    (lambda: quenlite.spheres([1.0], 1.5, threads=True), "threads must be a number, got the boolean"),
    (lambda: quenlite.spheres([1.0, 2.0], [1.5, 1.4, 1.3]), "do not broadcast"),
    (lambda: quenlite.spheres(np.array([1.0, 2.0], np.complex128), 1.5), "x must be real"),
    (lambda: quenlite.spheres([True, False], 1.5), "x must be numbers, got booleans"),
    (lambda: quenlite.spheres([1.0], [True]), "m must be numbers, got booleans"),
    (lambda: quenlite.spheres([[1.0, 2.0], [True, 3.0]], 1.5), "x must be numbers, got booleans"),
    (lambda: quenlite.spheres([1.0, 2.0], [1.5, True]), "m must be numbers, got booleans"),
    (lambda: quenlite.spheres([1.0, 10 ** 400], 1.5), "too large for a floating-point number"),
    (lambda: quenlite.spheres(["a"], 1.5), "x must be real numbers"),
    (lambda: quenlite.spheres([1.0, 2.0], [1.5, 1.5 - 0.01j]), "positive imaginary part absorbs"),
    (lambda: quenlite.spheres([1.0], 1.5, nang=1), "nang must be between 2"),
    (lambda: quenlite.spheres_at([1.0], 1.5, [[1.0]]), "mu must be one-dimensional"),
    (lambda: quenlite.spheres_at([1.0], 1.5, []), "at least one cosine"),
    (lambda: quenlite.spheres_at([1.0], 1.5, [0.5, 1.0000001]), r"in \[-1, 1\]"),
    (lambda: quenlite.spheres_at([1.0], 1.5, [np.nan]), r"in \[-1, 1\]"),
    (lambda: quenlite.coefficients([1.0, 2.0], 1.5), "x must be one number"),
    (lambda: quenlite.coefficients(1.0, 1.5 - 1j), "positive imaginary part absorbs"),
])
def test_requests_python_refuses(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_gain_media_are_computed_when_asked_for():
    r = quenlite.spheres([1.0, 2.0], 1.5 - 1.5j, allow_gain=True)
    assert (r.qext < 0).all()


def test_spheres_at_gives_the_efficiencies_of_spheres_bit_for_bit():
    x, m = MIXED_X[:, None], MIXED_M[None, :]
    at = quenlite.spheres_at(x, m, [0.3, -0.9])
    grid = quenlite.spheres(x, m, amplitudes=False)
    for name in ("qext", "qsca", "qback", "g"):
        assert bits(getattr(at, name)) == bits(getattr(grid, name)), name
    assert at.S1.shape == MIXED_X.shape + MIXED_M.shape + (2,) and at.angles is None
    assert at.mu.dtype == np.float64 and at.mu.tolist() == [0.3, -0.9]


def test_spheres_at_amplitudes_agree_with_the_grid_and_its_symmetries():
    x = np.array([0.5, 4.0, 60.0])
    grid = quenlite.spheres(x, 1.5 + 0.01j, 10)
    at = quenlite.spheres_at(x, 1.5 + 0.01j, np.cos(np.radians(grid.angles)))
    scale = np.abs(grid.S1).max(axis=-1, keepdims=True)
    assert np.abs(at.S1 - grid.S1).max() <= 1e-4 * scale.max()
    assert (np.abs(at.S2 - grid.S2) <= 1e-4 * scale).all()
    ends = quenlite.spheres_at(x, 1.5 + 0.01j, [1.0, -1.0])
    assert np.allclose(ends.S1[:, 0], ends.S2[:, 0], rtol=1e-6)
    assert np.allclose(ends.S2[:, 1], -ends.S1[:, 1], rtol=1e-6)
    assert np.allclose(ends.qext, 4 / x ** 2 * ends.S1[:, 0].real, rtol=1e-5)


@pytest.mark.parametrize("x, m", [(0.3, 1.5), (2.0, 1.33 + 0.05j), (20.0, 2.0 + 1.0j)])
def test_coefficients_sum_to_the_efficiencies(x, m):
    a, b = quenlite.coefficients(x, m)
    assert a.dtype == b.dtype == np.complex64 and len(a) == len(b) == int(x + 4 * x ** 0.3333 + 2)
    n = np.arange(1, len(a) + 1)
    a, b = a.astype(complex), b.astype(complex)
    r = quenlite.mie(x, m, 2)
    assert 2 / x ** 2 * np.sum((2 * n + 1) * (a + b).real) == pytest.approx(r.qext, rel=1e-5)
    assert 2 / x ** 2 * np.sum((2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2)) == pytest.approx(r.qsca, rel=1e-5)


def test_small_sphere_coefficient_is_the_dipole_term():
    # x -> 0: a_1 -> -(2i/3) x^3 (m^2 - 1)/(m^2 + 2) in this sign convention.
    x, m = 0.01, 1.5 + 0.1j
    a, _ = quenlite.coefficients(x, m)
    dipole = -2j / 3 * x ** 3 * (m * m - 1) / (m * m + 2)
    assert complex(a[0]) == pytest.approx(dipole, rel=1e-4)


def test_a_rejected_coefficient_request_names_the_reason():
    with pytest.raises(ValueError, match=quenlite.status_text(3)):
        quenlite.coefficients(1e-7, 1.5)


# Where the batch library is looked for, in order.

FIND = "import quenlite._library as l; print(l.load_batch()[1])"


@pytest.fixture
def libraries(tmp_path):
    """Copies of the built libraries in two directories of their own."""
    mie_path = quenlite._library.load()[1]
    batch_path = quenlite._library.load_batch()[1]
    dirs = {}
    for name in ("env", "beside"):
        d = tmp_path / name
        d.mkdir()
        shutil.copy(mie_path, d / "libquenlite.so")
        shutil.copy(batch_path, d / "libquenlite_batch.so")
        dirs[name] = d
    alone = tmp_path / "alone"
    alone.mkdir()
    shutil.copy(mie_path, alone / "libquenlite.so")
    dirs["alone"] = alone
    return dirs


def test_the_environment_variable_comes_first(run_python, libraries):
    out = run_python(FIND, QUENLITE_BATCH_LIBRARY=libraries["env"] / "libquenlite_batch.so",
                     QUENLITE_LIBRARY=libraries["beside"] / "libquenlite.so")
    assert out.stdout.strip() == str(libraries["env"] / "libquenlite_batch.so"), out.stderr


def test_then_beside_the_libquenlite_that_was_found(run_python, libraries):
    out = run_python(FIND, QUENLITE_BATCH_LIBRARY=None, QUENLITE_LIBRARY=libraries["beside"] / "libquenlite.so")
    assert out.stdout.strip() == str(libraries["beside"] / "libquenlite_batch.so"), out.stderr


def test_beside_the_package_comes_before_beside_libquenlite(run_python, libraries, tmp_path):
    package = tmp_path / "site" / "quenlite"
    shutil.copytree(quenlite._library._HERE, package)
    shutil.copy(libraries["env"] / "libquenlite_batch.so", package / "libquenlite_batch.so")
    code = f"import sys; sys.path.insert(0, {str(tmp_path / 'site')!r}); " + FIND
    out = run_python(code, QUENLITE_BATCH_LIBRARY=None, QUENLITE_LIBRARY=libraries["beside"] / "libquenlite.so")
    assert out.stdout.strip() == str(package / "libquenlite_batch.so"), out.stderr


def test_a_missing_batch_library_fails_only_what_needs_it(run_python, libraries):
    code = ("import quenlite\n"
            "print(quenlite.mie(1.0, 1.5, 3).qext)\n"
            "try:\n    quenlite.spheres([1.0], 1.5)\nexcept quenlite.LibraryNotFound as e:\n    print('missing:', e)\n")
    out = run_python(code, QUENLITE_BATCH_LIBRARY=None, QUENLITE_LIBRARY=libraries["alone"] / "libquenlite.so",
                     LD_LIBRARY_PATH=libraries["alone"])
    assert out.returncode == 0, out.stderr
    first, second = out.stdout.splitlines()
    assert float(first) == pytest.approx(0.215097, abs=5e-7)
    assert second.startswith("missing: could not load the quenlite batch library")
    assert "beside the package" in second and str(libraries["alone"]) + "/libquenlite_batch.so (beside libquenlite)" \
        in second and "system search path" in second


def test_the_accuracy_warning_gets_the_requests_and_points_at_the_caller(monkeypatch):
    import warnings
    seen = []

    def warn(x, m, stacklevel):
        seen.append((np.asarray(x).dtype, np.asarray(m).dtype))
        warnings.warn("inaccurate", RuntimeWarning, stacklevel=stacklevel + 1)
    monkeypatch.setattr(quenlite._batch, "warn_if_inaccurate", warn)
    monkeypatch.setattr(quenlite._mie, "warn_if_inaccurate", warn)
    with pytest.warns(RuntimeWarning) as record:
        quenlite.mie(1e-6, 0.9999)
        quenlite.spheres([1e-6], 0.9999)
        quenlite.spheres_at([1e-6], 0.9999, [0.5])
    assert [w.filename for w in record] == [__file__] * 3
    assert seen[1:] == [(np.float32, np.complex64)] * 2


def test_requests_where_single_precision_fails_draw_a_warning():
    pytest.importorskip("quenlite._accuracy")
    with pytest.warns(RuntimeWarning, match="relative error"):
        quenlite.mie(1e-6, 0.9999, 2)
    with pytest.warns(RuntimeWarning, match="relative error"):
        quenlite.spheres([1e-6, 1.0], 0.9999)
