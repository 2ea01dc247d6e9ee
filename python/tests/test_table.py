"""Lookup tables: the grid and its chunks, physics of the tabulated
quantities, the same bits on every executor and chunking, stores that
resume, progress and lazy output."""
import importlib.util
import math
import os
import signal
import sys
from concurrent.futures import ThreadPoolExecutor
from contextlib import contextmanager

import numpy as np
import pytest

xr = pytest.importorskip("xarray")

import quenlite  # noqa: E402
import quenlite._table_eval as table_eval  # noqa: E402
from quenlite._table_grid import ChunkGrid, block_shape  # noqa: E402


class Interrupt(Exception):
    """Stops a run part-way, as a killed process would between chunks."""


def stopping_after(chunks):
    """The batch evaluator, failing on its call number chunks + 1."""
    left = [chunks]

    def evaluate(x, m, mu, threads):
        if left[0] == 0:
            raise Interrupt("stopped on purpose")
        left[0] -= 1
        return table_eval.batch_spheres(x, m, mu, threads)
    return evaluate


@contextmanager
def time_limit(seconds):
    """Fail instead of hanging when a cluster misbehaves."""
    def alarm(signum, frame):
        raise TimeoutError(f"no result within {seconds} s")
    old = signal.signal(signal.SIGALRM, alarm)
    signal.alarm(seconds)
    try:
        yield
    finally:
        signal.alarm(0)
        signal.signal(signal.SIGALRM, old)


# A small grid with absorbing and non-absorbing spheres, sizes from the
# small-particle regime to a few wavelengths.
GRID = dict(wavelength=[0.45, 0.55, 0.65], m_real=[1.33, 1.55], m_imag=[0.0, 0.01],
            size=[0.003, 0.12, 0.5, 1.1])


def small_table(**kw):
    args = {**GRID, **kw}
    return quenlite.table(args.pop("wavelength"), args.pop("m_real"), args.pop("m_imag"), args.pop("size"),
                          **args)


def close(actual, expected, **tolerance):
    """assert_allclose on DataArrays, aligned by dimension name."""
    if isinstance(actual, xr.DataArray) and isinstance(expected, xr.DataArray):
        actual, expected = xr.broadcast(actual, expected)
        expected = expected.transpose(*actual.dims)
    np.testing.assert_allclose(np.asarray(actual), np.asarray(expected), **tolerance)


def store_at(tmp_path, name):
    """tmp_path / name, skipping the test when the store's package is missing."""
    pytest.importorskip("zarr" if name.endswith(".zarr") else "netCDF4")
    return tmp_path / name


def same_bits(a, b):
    assert list(a.data_vars) == list(b.data_vars) or sorted(a.data_vars) == sorted(b.data_vars)
    for name in a.data_vars:
        assert a[name].dims == b[name].dims, name
        assert a[name].values.tobytes() == b[name].values.tobytes(), name


@pytest.mark.parametrize("shape, chunks, block", [
    ((3, 2, 2, 4), 8, (1, 1, 2, 4)),            # whole trailing axes first
    ((3, 2, 2, 4), 3, (1, 1, 1, 3)),            # part of the last axis
    ((3, 2, 2, 4), 1000, (3, 2, 2, 4)),         # everything in one chunk
    ((3, 2, 2, 4), {"radius": 3, "wavelength": 2}, (2, 2, 2, 3)),
    ((5,), None, (5,)),
])
def test_chunk_shapes(shape, chunks, block):
    names = ["wavelength", "m_real", "m_imag", "radius"][:len(shape)] if len(shape) > 1 else ["radius"]
    got = block_shape(shape, chunks, 1 << 16, names)
    assert got == block
    grid = ChunkGrid(shape, got)
    covered = np.zeros(shape, dtype=int)
    for n in grid:
        covered[grid.slices(n)] += 1
    assert np.all(covered == 1)
    assert sum(grid.points(n) for n in grid) == math.prod(shape)


@pytest.mark.parametrize("chunks", [0, -3, 2.5, True, {"radius": 0}, {"nothing": 2}])
def test_bad_chunks_are_refused(chunks):
    with pytest.raises(ValueError, match="chunks"):
        small_table(chunks=chunks)


@pytest.mark.parametrize("kw, message", [
    (dict(kind="cube"), "kind"),
    (dict(kind="lognormal"), "width"),
    (dict(width=1.5), "width"),
    (dict(size_parameter=[1.0, 2.0]), "not both"),
    (dict(medium=0.0), "medium"),
    (dict(m_real=[1.5, 1.5]), "distinct"),
    (dict(size=[0.1, -1.0]), "greater than zero"),
    (dict(wavelength=[0.5, float("nan")]), "finite"),
    (dict(angles=[0, 190]), "angles"),
    (dict(moments=0), "moments"),
    (dict(store="table.csv"), "NAME.nc"),
    (dict(store="t.nc", lazy=True), "lazy"),
])
def test_bad_requests_are_refused(kw, message):
    with pytest.raises(ValueError, match=message):
        small_table(**kw)


@pytest.mark.parametrize("kw, error, message", [
    (dict(m_imag=[-0.01, 0.0]), ValueError, "negative imaginary part"),
    (dict(kind="lognormal", width=1.5, rtol=1e-12), ValueError, "rtol must be at least 1e-06"),
    (dict(kind="gamma", width=0.1, m_imag=-0.01, allow_gain=True), ValueError, "absorbing or lossless"),
    (dict(moments=100000), ValueError, "at most 6000"),
    (dict(allow_gain="yes"), TypeError, "allow_gain"),
    (dict(progress="yes"), TypeError, "progress"),
    (dict(rtol="tight"), ValueError, "rtol"),
    (dict(kind="lognormal", width=[0.5]), ValueError, "sigma_g"),
])
def test_settings_are_refused_before_the_store_exists(tmp_path, kw, error, message):
    path = store_at(tmp_path, "t.nc")
    with pytest.raises(error, match=message):
        small_table(store=path, **kw)
    assert os.listdir(tmp_path) == []


def test_a_table_too_large_for_memory_is_refused_with_its_size():
    # 2 x 10^10 spheres of 44 bytes: more memory than any machine this runs on.
    with pytest.raises(MemoryError, match=r"the table needs 880 GB of memory and .* is available: write it to a "
                                          r"store"):
        quenlite.table(np.linspace(0.3, 1.0, 10000), np.linspace(1.3, 1.6, 1000), [0.0, 0.1],
                       np.geomspace(0.1, 1.0, 1000))


def test_amplifying_spheres_when_allowed():
    ds = small_table(m_imag=[-0.01, 0.0], allow_gain=True)
    assert np.all(ds.status.values == 0)
    # A gain medium scatters more than it is given: qabs < 0.
    assert np.all(ds.qabs.sel(m_imag=-0.01).values[..., 1:] < 0)


def test_a_missing_optional_package_is_named_before_any_work(monkeypatch, tmp_path):
    real = importlib.util.find_spec
    monkeypatch.setattr("importlib.util.find_spec", lambda name, *a: None if name == "netCDF4" else real(name, *a))
    with pytest.raises(ImportError, match=r"netCDF4.*python3-netcdf4"):
        small_table(store=tmp_path / "t.nc")
    assert not (tmp_path / "t.nc").exists()


def test_executor_must_be_an_executor():
    with pytest.raises(TypeError, match="executor"):
        small_table(executor=object())


def test_physics_of_the_tabulated_quantities():
    angles = np.linspace(0.0, 180.0, 721)
    ds = small_table(angles=angles, moments=6)
    assert np.all(ds.status.values == 0)
    lossless = ds.sel(m_imag=0.0)
    # No absorption: extinction is scattering, to the rounding of floats.
    close(lossless.qext, lossless.qsca, rtol=2e-5)
    np.testing.assert_array_equal(ds.qabs, ds.qext - ds.qsca)
    close(ds.c_ext, math.pi * ds.radius ** 2 * ds.qext, rtol=1e-6)
    # Small-particle limit: qsca = 8/3 x^4 |(m^2-1)/(m^2+2)|^2.
    tiny = ds.sel(radius=0.003)
    x = 2 * math.pi * 0.003 / tiny.wavelength
    m = tiny.m_real + 1j * tiny.m_imag
    rayleigh = 8 / 3 * x ** 4 * abs((m ** 2 - 1) / (m ** 2 + 2)) ** 2
    close(tiny.qsca, rayleigh, rtol=2e-3)
    # F11 integrates to 4 pi; Gauss-Legendre moments: chi_0 = 1 and chi_1
    # is the asymmetry parameter the series gives independently.
    mu = np.cos(np.deg2rad(angles))
    integral = 2 * math.pi * -np.trapz(ds.F11.values, mu, axis=-1)
    close(integral, 4 * math.pi, rtol=2e-3)
    close(ds.chi.sel(moment=0), 1.0, rtol=1e-6)
    close(ds.chi.sel(moment=1), ds.g, rtol=2e-5, atol=2e-6)
    # Forward: S1 = S2 gives F12 = F34 = 0 and F33 = F11; the Legendre
    # series of the moments reconstructs F11 at an angle with few terms
    # for the smallest sphere (Rayleigh: p = 3/4 (1 + mu^2)).
    close(ds.F12.sel(angle=0.0), 0.0, atol=1e-5 * float(ds.F11.max()))
    close(ds.F33.sel(angle=0.0), ds.F11.sel(angle=0.0), rtol=1e-5)
    p90 = sum((2 * ell + 1) * tiny.chi.sel(moment=ell) * np.polynomial.legendre.Legendre.basis(ell)(0.0)
              for ell in range(6))
    close(p90, tiny.F11.sel(angle=90.0), rtol=2e-3)
    close(tiny.F11.sel(angle=90.0), 0.75, rtol=2e-3)


def test_a_grid_point_is_the_sphere_it_names():
    # x = 2 pi r / wavelength and m = m_real + i m_imag, rounded to float
    # once: the table holds exactly what the evaluator gives for them.
    evaluate = table_eval.batch_spheres
    ds = small_table(angles=[30.0])
    r, wavelength, m_real, m_imag = 0.5, 0.55, 1.55, 0.01
    x = np.array([2 * math.pi * r / wavelength], dtype=np.float32)
    direct = evaluate(x, np.array([complex(m_real, m_imag)], dtype=np.complex64), np.cos(np.deg2rad([30.0])), 1)
    point = ds.sel(radius=r, wavelength=wavelength, m_real=m_real, m_imag=m_imag)
    for name in ("qext", "qsca", "qback", "g"):
        assert point[name].item() == getattr(direct, name)[0], name
    i1, i2 = abs(complex(direct.S1[0, 0])) ** 2, abs(complex(direct.S2[0, 0])) ** 2
    expected_f11 = 4 / (float(x[0]) ** 2 * float(direct.qsca[0])) * 0.5 * (i1 + i2)
    assert point.F11.item() == pytest.approx(expected_f11, rel=1e-6)


def test_over_size_parameter():
    ds = quenlite.table(None, [1.33, 1.5], 0.0, size_parameter=[0.5, 2.0, 8.0])
    assert ds.qext.dims == ("m_real", "m_imag", "size_parameter")
    assert "c_ext" not in ds
    # The same spheres over radius at wavelength 2 pi: x equals the radius.
    by_radius = quenlite.table(2 * math.pi, [1.33, 1.5], 0.0, [0.5, 2.0, 8.0])
    np.testing.assert_array_equal(ds.qext.values, by_radius.qext.values[0])


def test_medium_scales_size_and_index():
    in_water = quenlite.table(0.6, 1.6, 0.001, [0.3, 0.9], medium=1.33)
    relative = quenlite.table(0.6 / 1.33, 1.6 / 1.33, 0.001 / 1.33, [0.3, 0.9])
    np.testing.assert_allclose(in_water.qext.values, relative.qext.values, rtol=1e-6)


def test_every_value_carries_units_and_conventions(tmp_path):
    path = store_at(tmp_path, "t.nc")
    small_table(angles=[0.0, 90.0], moments=3, store=path).close()
    ds = xr.open_dataset(path)
    for name in list(ds.coords) + list(ds.data_vars):
        assert ds[name].attrs.get("units") is not None, name
        assert ds[name].attrs.get("long_name"), name
    assert ds.wavelength.units == "um" and ds.c_ext.units == "um2" and ds.angle.units == "degree"
    assert ds.attrs["quenlite_version"] == quenlite.__version__
    for key in ("refractive_index_convention", "phase_function_normalisation", "moment_convention"):
        assert ds.attrs[key]
    assert "positive" in ds.m_imag.long_name or "absorb" in ds.attrs["refractive_index_convention"]
    ds.close()


def test_same_bits_for_every_executor_and_chunking():
    kw = dict(angles=[0.0, 45.0, 180.0], moments=4)
    reference = small_table(chunks=1000, **kw)
    same_bits(reference, small_table(chunks=5, **kw))
    same_bits(reference, small_table(chunks={"wavelength": 2, "radius": 3}, **kw))
    with ThreadPoolExecutor(3) as pool:
        same_bits(reference, small_table(chunks=7, executor=pool, **kw))


def test_same_bits_on_a_dask_cluster_of_two_processes(tmp_path):
    distributed = pytest.importorskip("distributed")
    kw = dict(angles=[0.0, 45.0, 180.0], moments=4)
    reference = small_table(chunks=1000, **kw)
    with time_limit(180):
        with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                                      silence_logs=40) as cluster, distributed.Client(cluster) as client:
            same_bits(reference, small_table(chunks=5, executor=client, **kw))
            with small_table(chunks=6, executor=client, store=store_at(tmp_path, "t.nc"), **kw) as stored:
                same_bits(reference, stored.load())
            lazy = small_table(chunks={"radius": 2}, executor=client, lazy=True, **kw)
            assert hasattr(lazy.F11.data, "dask")
            same_bits(reference, lazy.compute())


def test_lazy_output_computes_when_asked():
    pytest.importorskip("dask")
    lazy = small_table(chunks=8, lazy=True)
    assert lazy.qext.data.npartitions == 6
    same_bits(small_table(), lazy.compute())


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_store_holds_the_table_and_refuses_another(tmp_path, suffix):
    path = store_at(tmp_path, "t" + suffix)
    written = small_table(chunks=5, store=path, angles=[0.0, 90.0])
    same_bits(small_table(angles=[0.0, 90.0]), written.load())
    written.close()
    with pytest.raises(FileExistsError, match="different table"):
        small_table(chunks=5, store=path)
    foreign = tmp_path / ("foreign" + suffix)
    if suffix == ".zarr":
        foreign.mkdir()
    else:
        foreign.write_bytes(b"not a table")
    with pytest.raises(FileExistsError, match="not a quenlite table"):
        small_table(store=foreign)


def test_store_in_a_missing_or_read_only_directory_is_refused(tmp_path):
    pytest.importorskip("netCDF4")
    with pytest.raises(FileNotFoundError, match="does not exist"):
        small_table(store=tmp_path / "missing" / "t.nc")
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o500)
    try:
        if os.access(locked, os.W_OK):
            pytest.skip("running with permissions that ignore a read-only directory")
        with pytest.raises(PermissionError):
            small_table(store=locked / "t.nc")
    finally:
        locked.chmod(0o700)


def _store_bytes(path):
    if path.is_dir():
        return {str(p.relative_to(path)): p.read_bytes() for p in sorted(path.rglob("*")) if p.is_file()}
    return path.read_bytes()


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_two_runs_write_the_same_bytes(tmp_path, suffix):
    # Chunks of some 2 MB, past the size from which zarr's default (Blosc
    # on several threads) gave other bytes on every run.
    kw = dict(moments=8, angles=[0.0, 30.0, 90.0, 180.0], chunks=100000)
    args = (np.linspace(0.4, 0.7, 31), np.linspace(1.33, 1.6, 28), [0.0, 1e-3, 1e-2], np.geomspace(0.05, 10, 50))
    paths = [store_at(tmp_path, f"t{i}{suffix}") for i in range(2)]
    for path in paths:
        quenlite.table(*args, store=path, **kw).close()
    assert _store_bytes(paths[0]) == _store_bytes(paths[1])


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_interrupted_run_resumes_to_the_same_bytes(tmp_path, monkeypatch, capsys, suffix):
    pytest.importorskip("tqdm")
    kw = dict(chunks=4, angles=[0.0, 90.0, 180.0])
    whole = store_at(tmp_path, "whole" + suffix)
    small_table(store=whole, **kw).close()

    resumed = tmp_path / ("resumed" + suffix)
    monkeypatch.setattr(table_eval, "sphere_evaluator", stopping_after(3))
    with pytest.raises(Interrupt):
        small_table(store=resumed, **kw)
    flags = _flags(resumed)
    assert flags.sum() == 3 and flags.size == 12
    # A chunk whose data reached the store but whose flag did not is
    # computed again: scribble over the first unflagged chunk.
    _scribble(resumed, int(np.flatnonzero(flags == 0)[0]), kw)

    monkeypatch.setattr(table_eval, "sphere_evaluator", None)
    capsys.readouterr()
    small_table(store=resumed, progress=True, **kw).close()
    assert "(9 chunks computed, 3 found complete)" in capsys.readouterr().err
    assert _store_bytes(resumed) == _store_bytes(whole)


def _flags(path):
    if path.is_dir():
        import zarr
        return zarr.open_group(str(path), mode="r")["chunk_complete"][:]
    import netCDF4
    with netCDF4.Dataset(path) as ds:
        return np.asarray(ds["chunk_complete"][:])


def _scribble(path, number, kw):
    from quenlite._table_grid import ChunkGrid
    grid = ChunkGrid((3, 2, 2, 4), block_shape((3, 2, 2, 4), kw["chunks"], 0, ["wavelength", "m_real", "m_imag",
                                                                              "radius"]))
    where = grid.slices(number)
    if path.is_dir():
        import zarr
        zarr.open_group(str(path), mode="r+")["qext"][where] = 123.0
    else:
        import netCDF4
        with netCDF4.Dataset(path, "a") as ds:
            ds["qext"][where] = 123.0


@pytest.mark.parametrize("kind, width, size_dim, width_dim", [
    ("lognormal", [1.3, 1.8], "r_median", "sigma_g"),
    ("gamma", [0.05, 0.2], "r_eff", "v_eff"),
])
def test_population_tables(kind, width, size_dim, width_dim):
    if not hasattr(quenlite, "population"):
        pytest.skip("quenlite.population is not in this package")
    ds = quenlite.table([0.45, 0.65], 1.45, 0.004, [0.08, 0.4], kind=kind, width=width, rtol=1e-3, moments=3)
    assert ds.c_ext.dims == ("wavelength", "m_real", "m_imag", size_dim, width_dim)
    assert np.all(ds.status.values == 0)
    np.testing.assert_allclose(ds.c_ext, ds.c_sca + ds.c_abs, rtol=1e-12)
    # One point against the population computed directly, to the bit.
    make = quenlite.lognormal if kind == "lognormal" else quenlite.gamma
    direct = quenlite.population(make(0.4, width[0]), 0.65, complex(1.45, 0.004), rtol=1e-3, moments=3)
    point = ds.isel(wavelength=1, m_real=0, m_imag=0).sel({size_dim: 0.4, width_dim: width[0]})
    for name in ("c_ext", "c_back", "g", "lidar_ratio"):
        assert float(point[name]) == float(direct.__getattribute__(name)), name
    assert float(point.c_ext_error) == float(direct.error.c_ext)
    np.testing.assert_array_equal(point.chi.values, direct.moments)
    with ThreadPoolExecutor(2) as pool:
        same_bits(ds, quenlite.table([0.45, 0.65], 1.45, 0.004, [0.08, 0.4], kind=kind, width=width, rtol=1e-3,
                                     moments=3, chunks=3, executor=pool))


def test_points_a_population_cannot_compute_get_a_status_and_the_table_completes(tmp_path, capsys):
    if not hasattr(quenlite, "population"):
        pytest.skip("quenlite.population is not in this package")
    # r_median = 1000 um at 0.55 um: spheres far beyond the series' limit.
    path = store_at(tmp_path, "oor.nc")
    radii = [0.1, 0.2, 0.5, 1, 2, 5, 1000]
    ds = quenlite.table(0.55, [1.33, 1.5], [0, 0.01], radii, kind="lognormal", width=1.5, chunks=4, store=path,
                        progress=True)
    assert "4 points not computed, NaN in the table (4 points with status 2)" in capsys.readouterr().err
    status = ds.status.values
    assert np.all(status[..., :6, :] == 0) and np.all(status[..., 6, :] == 2)
    assert np.all(np.isnan(ds.c_ext.values[..., 6, :])) and np.all(np.isfinite(ds.c_ext.values[..., :6, :]))
    assert list(ds.status.flag_values) == [0, 1, 2] and ds.status.flag_meanings.split()[2] == "beyond_the_library"
    ds.close()
    # A rerun finds the table complete, and still counts its points.
    from quenlite.table import plan_table, run_table
    plan = plan_table(0.55, [1.33, 1.5], [0, 0.01], radii, size_parameter=None, kind="lognormal", width=1.5,
                      medium=1.0, angles=None, moments=None, rtol=1e-4, executor=None, chunks=4, progress=False,
                      store=path, lazy=False, length_unit="um")
    ds, report = run_table(plan)
    ds.close()
    assert report.chunks == 0 and report.not_computed == {2: 4}


def test_each_failure_of_a_population_has_its_status(monkeypatch):
    if not hasattr(quenlite, "population"):
        pytest.skip("quenlite.population is not in this package")

    def failing(kind, size, width, wavelength, *rest):
        if size == 0.2:
            raise ArithmeticError("rtol cannot be met")
        if width == 1.8:
            raise ValueError("a sphere beyond the library")
        return table_eval.library_population(kind, size, width, wavelength, *rest)

    monkeypatch.setattr(table_eval, "population_evaluator", failing)
    ds = quenlite.table(0.55, 1.45, 0.0, [0.1, 0.2], kind="lognormal", width=[1.3, 1.8], rtol=1e-3)
    np.testing.assert_array_equal(ds.status.values[0, 0, 0], [[0, 2], [1, 1]])
    assert np.isfinite(ds.c_ext.values[0, 0, 0, 0, 0]) and np.isnan(ds.c_ext.values[0, 0, 0]).sum() == 3


def test_bad_distribution_parameters_fail_before_any_work():
    if not hasattr(quenlite, "population"):
        pytest.skip("quenlite.population is not in this package")
    with pytest.raises(ValueError):
        quenlite.table(0.5, 1.5, 0.0, [0.1, 0.2], kind="lognormal", width=[0.5])


def test_progress_only_when_asked_or_on_a_terminal(capsys, monkeypatch):
    pytest.importorskip("tqdm")

    def shown(**kw):
        small_table(chunks=6, **kw)
        err = capsys.readouterr().err
        return "quenlite table" in err and "48 spheres" in err and "spheres per second" in err

    assert not shown() and not shown(progress=False) and shown(progress=True)
    monkeypatch.setattr(sys.stderr, "isatty", lambda: True)
    assert shown() and not shown(progress=False)


def test_rejected_spheres_are_nan_with_their_status():
    # |m| x above the series' limit: rejected, the others kept.
    ds = quenlite.table(0.5, 1.5, 0.0, [0.1, 400.0])
    assert ds.status.values[0, 0, 0, 0] == 0 and ds.status.values[0, 0, 0, 1] > 0
    assert np.isfinite(ds.qext.values[0, 0, 0, 0]) and np.isnan(ds.qext.values[0, 0, 0, 1])


def test_plot_table_draws_a_quantity_over_two_axes(tmp_path):
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    ds = small_table(angles=[0.0, 90.0, 180.0])
    ax = quenlite.plot_table(ds, "qext", "radius", "wavelength", m_real=1.5)
    assert "m_real = 1.55" in ax.get_title() and "m_imag = 0" in ax.get_title()
    assert "radius" in ax.get_xlabel() and "(um)" in ax.get_xlabel()
    ax = quenlite.plot_table(ds, "F11", "angle", "radius")
    ax.figure.savefig(tmp_path / "f.png")
    for bad, message in ((dict(quantity="nothing"), "no variable"), (dict(x="angle"), "no dimension"),
                         (dict(x="radius", y="radius"), "different"), (dict(colour=1), "no dimension")):
        with pytest.raises(ValueError, match=message):
            quenlite.plot_table(ds, **{"quantity": "qext", **bad})


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q"]))
