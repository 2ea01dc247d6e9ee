"""Optical-property lookup tables over grids of wavelength, refractive
index and size, as xarray Datasets, computed in this process, on any
concurrent.futures executor or on a dask.distributed cluster, optionally
written chunk by chunk to a netCDF-4 or zarr store that a stopped run
resumes.
"""
import importlib.util
import math
import operator

import numpy as np

from . import _table_eval
from ._table_eval import PHASE_MATRIX, ChunkTask, gauss_legendre, quadrature_order, size_parameter as _size_parameter
from ._table_exec import check_executor, execute, is_dask_client, show_progress
from ._table_grid import ChunkGrid, axis, block_shape
from ._table_store import Layout, Variable, kind_of, open_store, request_text

KINDS = ("sphere", "lognormal", "gamma")
_CROSS_SECTIONS = (("ext", "extinction"), ("sca", "scattering"), ("abs", "absorption"), ("back", "backscattering"))
_WIDTH = {"lognormal": ("r_median", "number median radius", "sigma_g", "geometric standard deviation"),
          "gamma": ("r_eff", "effective radius", "v_eff", "effective variance")}

CONVENTIONS = {
    "refractive_index_convention": "m = m_real + i m_imag with m_imag > 0 absorbing (fields vary as exp(-i omega t))",
    "phase_function_normalisation": "F11 integrates to 4 pi over the sphere "
                                    "(p = F11 averages to 1 over all directions)",
    "phase_matrix_convention": "F12 = (|S2|^2 - |S1|^2)/2, F33 = Re(S1 S2*), F34 = Im(S2 S1*), each scaled like F11; "
                               "-F12/F11 is the degree of linear polarisation",
    "moment_convention": "chi_0 = 1, chi_1 = g, p(mu) = sum over l of (2l+1) chi_l P_l(mu)",
}


def table(wavelength, m_real, m_imag, size=None, *, size_parameter=None, kind="sphere", width=None, medium=1.0,
          angles=None, moments=None, rtol=1e-4, executor=None, chunks=None, progress=None, store=None,
          lazy=False, length_unit="um"):
    """An optical-property lookup table.

    Parameters
    ----------
    wavelength : float or 1-D array
        Vacuum wavelengths, in `length_unit`. None when tabulating over
        `size_parameter`.
    m_real, m_imag : float or 1-D array
        Real and imaginary parts of the particle's refractive index (m_imag
        > 0 absorbs, fields varying as exp(-i omega t)); each is one axis
        of the grid. The spheres are computed with the relative index
        m / medium.
    size : float or 1-D array
        kind="sphere": sphere radius; kind="lognormal": number median
        radius; kind="gamma": effective radius. In `length_unit`.
    size_parameter : 1-D array, optional
        kind="sphere" only, in place of wavelength and size: tabulate over
        x = 2 pi r n_medium / wavelength directly.
    kind : "sphere", "lognormal" or "gamma"
        Single spheres, or populations with that size distribution.
    width : float or 1-D array
        Geometric standard deviation (lognormal) or effective variance
        (gamma); one more grid axis.
    medium : float
        Real refractive index of the surrounding medium.
    angles : 1-D array, optional
        Scattering angles in degrees, 0 to 180, for the phase matrix F11,
        F12, F33, F34 (dimensionless): F11 integrates to 4 pi over the
        sphere, the others share its scale, and -F12/F11 is the degree of
        linear polarisation.
    moments : int, optional
        Number of Legendre moments chi_0 ... chi_(moments-1) of F11, with
        chi_0 = 1, chi_1 = g and p(mu) = sum over l of (2l+1) chi_l P_l(mu).
    rtol : float
        Relative tolerance of the size-distribution integrals.
    executor : None, concurrent.futures.Executor or dask.distributed.Client
        None computes in this process on every CPU (the batch library's
        threads); an executor or a Client runs one chunk per task, each
        single-threaded.
    chunks : int or dict, optional
        Grid points per chunk, or {axis name: points along it}.
    progress : bool, optional
        A progress bar on standard error; by default only on a terminal.
    store : path, optional
        NAME.nc (netCDF-4) or NAME.zarr: chunks are written as they finish,
        and an existing store of the same table is completed, not redone.
        The Dataset returned then reads from the store.
    lazy : bool
        Return dask arrays that compute when asked (store must be None);
        with a Client they run on its workers.
    length_unit : str
        The unit of wavelength and sizes (UDUNITS spelling), recorded in
        the coordinates; cross sections are in its square.

    Returns
    -------
    xarray.Dataset
        One dimension per grid axis (wavelength, m_real, m_imag, then radius
        or size_parameter, or the distribution's size and width axes),
        `angle` and `moment` where asked. Single spheres: qext, qsca, qabs,
        qback, ssa, g, the cross sections c_ext, c_sca, c_abs, c_back (not
        over size_parameter) and status (0 where accepted; rejected spheres
        are NaN). Populations: per-particle mean cross sections c_ext, c_sca,
        c_abs, c_back, ssa, g, lidar_ratio, the integration's error estimate
        and status (0 where the tolerance was met). The phase matrix F11,
        F12, F33, F34 and the moments chi where asked. Efficiencies, ssa
        and g are dimensionless, cross sections in `length_unit` squared,
        lidar_ratio in sr; every variable carries its units and long name,
        and the attributes record the conventions and the quenlite
        version. Every value is the same bits for every executor and every
        chunking.
    """
    request = plan_table(wavelength, m_real, m_imag, size, size_parameter=size_parameter, kind=kind, width=width,
                         medium=medium, angles=angles, moments=moments, rtol=rtol, executor=executor, chunks=chunks,
                         progress=progress, store=store, lazy=lazy, length_unit=length_unit)
    return run_table(request)[0]


def run_table(request):
    """Computes a planned table: (Dataset, RunReport or None when lazy)."""
    if request.lazy:
        return _lazy_dataset(request), None
    if request.store is not None:
        return _run_into_store(request, request.store)
    return _run_in_memory(request)


class _Plan:
    """A checked request: axes, variables, chunk grid and settings."""

    def __init__(self, **kw):
        self.__dict__.update(kw)

    def task(self, number):
        slices = self.grid.slices(number)
        values = tuple(a.values[s] for a, s in zip(self.axes, slices))
        quadrature = None
        if self.moments and self.task_kind.startswith("sphere"):
            x = self.chunk_x(values)
            quadrature = {int(n): self.rules[int(n)] for n in np.unique(quadrature_order(x, self.moments))}
        return ChunkTask(number, self.task_kind, tuple(a.name for a in self.axes), values, self.medium,
                         self.angles, self.moments, self.rtol, self.threads, self.mu, quadrature, self.evaluator)

    def chunk_x(self, values):
        """The float32 size parameters a sphere chunk will evaluate."""
        names = [a.name for a in self.axes]
        if self.task_kind == "sphere_x":
            x = values[names.index("size_parameter")]
        else:
            x = _size_parameter(values[names.index("radius")][None, :],
                                values[names.index("wavelength")][:, None], self.medium)
        return np.unique(np.asarray(x, dtype=np.float32))


def plan_table(wavelength, m_real, m_imag, size, *, size_parameter, kind, width, medium, angles, moments, rtol,
               executor, chunks, progress, store, lazy, length_unit):
    """The checked request of table() (every argument given): raises
    ValueError or TypeError for a bad one, and ImportError naming a missing
    optional package, before anything is computed or written."""
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}, not {kind!r}")
    check_executor(executor)
    medium = float(medium)
    if not (math.isfinite(medium) and medium > 0):
        raise ValueError(f"medium must be a positive finite refractive index, not {medium!r}")
    rtol = float(rtol)
    if not (math.isfinite(rtol) and 0 < rtol < 1):
        raise ValueError(f"rtol must lie between 0 and 1, not {rtol!r}")
    if moments is not None:
        if isinstance(moments, bool) or not isinstance(moments, (int, np.integer)) or moments < 1:
            raise ValueError(f"moments must be a positive whole number, not {moments!r}")
        moments = int(moments)
    if store is not None:
        kind_of(store)
        if lazy:
            raise ValueError("lazy=True returns dask arrays and writes nothing; leave store out")
    if lazy and executor is not None and not is_dask_client(executor):
        raise ValueError("lazy=True runs on dask: give executor=None or a dask.distributed.Client")
    _check_packages(store, lazy, progress)

    unit = str(length_unit)
    axes = []
    if kind == "sphere" and size_parameter is not None:
        if wavelength is not None or size is not None:
            raise ValueError("give either wavelength and size or size_parameter, not both")
        task_kind = "sphere_x"
    else:
        if size_parameter is not None:
            raise ValueError("size_parameter tabulates single spheres; it needs kind='sphere'")
        if wavelength is None or size is None:
            raise ValueError("give wavelength and size (or, for single spheres, size_parameter)")
        task_kind = kind
        axes.append(axis("wavelength", wavelength, unit, "vacuum wavelength"))
    axes.append(axis("m_real", m_real, "1", "real part of the particle's refractive index"))
    axes.append(axis("m_imag", m_imag, "1", "imaginary part of the particle's refractive index (positive absorbs)",
                     positive=False))
    if task_kind == "sphere_x":
        axes.append(axis("size_parameter", size_parameter, "1", "size parameter 2 pi r n_medium / wavelength"))
    elif kind == "sphere":
        if width is not None:
            raise ValueError("width belongs to a size distribution; single spheres have none")
        axes.append(axis("radius", size, unit, "sphere radius"))
    else:
        if width is None:
            raise ValueError(f"kind={kind!r} needs width ({_WIDTH[kind][3]})")
        size_name, size_long, width_name, width_long = _WIDTH[kind]
        axes.append(axis(size_name, size, unit, f"{size_long} of the {kind} size distribution"))
        axes.append(axis(width_name, width, "1", f"{width_long} of the {kind} size distribution"))

    if angles is not None:
        angles = np.atleast_1d(np.asarray(angles, dtype=np.float64))
        if angles.ndim != 1 or angles.size == 0 or not np.all((angles >= 0) & (angles <= 180)):
            raise ValueError("angles: give scattering angles in degrees, 0 to 180")
        angles = axis("angle", angles, "degree", "scattering angle", positive=False).values
    mu = None if angles is None else np.cos(np.deg2rad(angles))

    if task_kind in ("lognormal", "gamma"):
        for r in axes[3].values:  # the distributions' own checks, before anything is computed
            for w in axes[4].values:
                _table_eval.distribution(task_kind, float(r), float(w))
    shape = tuple(len(a) for a in axes)
    names = [a.name for a in axes]
    default = _default_points(task_kind, angles, moments)
    grid = ChunkGrid(shape, block_shape(shape, chunks, default, names))
    evaluator = (_table_eval.sphere_evaluator if task_kind.startswith("sphere") else _table_eval.population_evaluator)
    threads = None if executor is None and not lazy else 1
    plan = _Plan(kind=kind, task_kind=task_kind, axes=axes, medium=medium, angles=angles, mu=mu, moments=moments,
                 rtol=rtol, grid=grid, executor=executor, progress=progress, threads=threads, evaluator=evaluator,
                 unit=unit, rules={}, store=store, lazy=lazy)
    if moments and task_kind.startswith("sphere"):
        x = plan.chunk_x(tuple(a.values for a in axes))
        plan.rules = {int(n): gauss_legendre(int(n), moments) for n in np.unique(quadrature_order(x, moments))}
    plan.variables = _variables(plan)
    plan.layout = _layout(plan)
    return plan


def _check_packages(store, lazy, progress):
    """ImportError naming every optional package this request needs and
    does not find, before any work."""
    needed = [("xarray", "python3-xarray")]
    if store is not None:
        needed.append(("zarr", "python3-zarr") if kind_of(store) == "zarr" else ("netCDF4", "python3-netcdf4"))
    if lazy:
        needed.append(("dask", "python3-dask"))
    if show_progress(progress):
        needed.append(("tqdm", "python3-tqdm"))
    missing = [(module, debian) for module, debian in needed if importlib.util.find_spec(module) is None]
    if missing:
        raise ImportError(f"this table needs {', '.join(m for m, _ in missing)}, which is not installed "
                          f"(Debian: {' '.join(d for _, d in missing)})")


def _default_points(task_kind, angles, moments):
    """About 2^18 single spheres per chunk, fewer in proportion when each
    carries angles or moments; 32 populations per chunk.

    A distributed chunk's round trip costs a few milliseconds whatever its
    size, plus the transfer of its results, and 2^18 spheres with x up to
    30 are some 0.15 s of one core: enough that the fixed part stays a few
    percent of the work, and few enough that a table of 10^6 spheres still
    gives a handful of chunks to every worker of a small cluster."""
    if task_kind in ("lognormal", "gamma"):
        return 32
    per_point = 1 + (0 if angles is None else 4 * len(angles)) + (0 if not moments else 64 + moments)
    return max(64, min(1 << 18, (1 << 24) // per_point))


def _variables(plan):
    dims = tuple(a.name for a in plan.axes)
    area = f"{plan.unit}2"
    out = []

    def var(name, long_name, units="1", extra=(), dtype="float32"):
        out.append(Variable(name, dims + extra, dtype, {"long_name": long_name, "units": units}))

    if plan.task_kind.startswith("sphere"):
        var("qext", "extinction efficiency")
        var("qsca", "scattering efficiency")
        var("qabs", "absorption efficiency")
        var("qback", "backscattering efficiency (4 pi times the differential scattering cross section "
                     "at 180 degrees, over pi r^2)")
        var("ssa", "single-scattering albedo")
        var("g", "asymmetry parameter")
        if plan.task_kind == "sphere":
            for q, what in _CROSS_SECTIONS:
                var("c_" + q, f"{what} cross section", area)
        var("status", "0 where the sphere was computed, else the batch library's rejection code", dtype="int32")
    else:
        for q, what in _CROSS_SECTIONS:
            var("c_" + q, f"mean {what} cross section per particle", area, dtype="float64")
        var("ssa", "single-scattering albedo", dtype="float64")
        var("g", "asymmetry parameter", dtype="float64")
        var("lidar_ratio", "extinction-to-backscatter ratio", "sr", dtype="float64")
        for v in list(out):
            out.append(Variable(v.name + "_error", v.dims, v.dtype,
                                {"long_name": f"estimated absolute error of the {v.attrs['long_name']}",
                                 "units": v.attrs["units"]}))
            v.attrs["ancillary_variables"] = v.name + "_error"
        var("status", "0 where the integration met the tolerance, 1 where it could not", dtype="int32")
    ftype = "float32" if plan.task_kind.startswith("sphere") else "float64"
    if plan.angles is not None:
        for f in PHASE_MATRIX:
            var(f, f"phase matrix element {f}, normalised so that F11 integrates to 4 pi", extra=("angle",),
                dtype=ftype)
    if plan.moments:
        var("chi", "Legendre moment chi_l of the phase function", extra=("moment",), dtype=ftype)
    return out


def _layout(plan):
    import quenlite
    coords = [(a.name, a.values, {"units": a.units, "long_name": a.long_name}) for a in plan.axes]
    if plan.axes[0].name == "wavelength":
        coords[0][2]["standard_name"] = "radiation_wavelength"
    if plan.angles is not None:
        coords.append(("angle", plan.angles, {"units": "degree", "long_name": "scattering angle"}))
    if plan.moments:
        coords.append(("moment", np.arange(plan.moments, dtype=np.int32),
                       {"units": "1", "long_name": "order l of the Legendre moment"}))
    attrs = {"Conventions": "CF-1.8", "title": "optical-property lookup table",
             "source": f"quenlite {quenlite.__version__}", "quenlite_version": quenlite.__version__,
             "kind": plan.kind, "medium_refractive_index": plan.medium, **CONVENTIONS}
    if plan.task_kind in ("lognormal", "gamma"):
        attrs["rtol"] = plan.rtol
        attrs["tolerance"] = ("each population integrated until its estimated error meets rtol (see "
                              "quenlite.population for what each quantity is relative to)")
    else:
        attrs["precision"] = "single spheres in single precision, as the quenlite library computes them"
        if plan.moments:
            attrs["moment_quadrature"] = "Gauss-Legendre, exact for the phase function's polynomial degree"
    request = request_text({
        "kind": plan.task_kind, "medium": plan.medium.hex(), "rtol": plan.rtol.hex(), "unit": plan.unit,
        "axes": {a.name: [float(v).hex() for v in a.values] for a in plan.axes},
        "angles": None if plan.angles is None else [float(v).hex() for v in plan.angles],
        "moments": plan.moments, "block": list(plan.grid.block), "version": quenlite.__version__,
        "variables": [v.name for v in plan.variables]})
    return Layout(coords, plan.variables, attrs, plan.grid.block, len(plan.grid), request)


def _jobs(plan, skip=lambda number: False):
    for number in plan.grid:
        if not skip(number):
            yield plan.task(number), plan.grid.points(number)


def _run(plan, sink, skip, skipped, done_points):
    return execute(_jobs(plan, skip), plan.executor, sink, progress=plan.progress,
                   total_points=math.prod(plan.grid.shape), done_points=done_points, skipped=skipped)


def _run_in_memory(plan):
    layout = plan.layout
    arrays = {}
    for v in layout.variables:
        fill = np.nan if np.dtype(v.dtype).kind == "f" else 0
        arrays[v.name] = np.full(layout.shape(v.dims), fill, dtype=v.dtype)

    def sink(task, out):
        slices = plan.grid.slices(task.number)
        for name, a in arrays.items():
            a[slices] = out[name]

    report = _run(plan, sink, lambda n: False, 0, 0)
    return _dataset(layout, arrays), report


def _run_into_store(plan, path):
    store = open_store(path, plan.layout)
    try:
        skipped = [n for n in plan.grid if store.done(n)]
        done_points = sum(plan.grid.points(n) for n in skipped)

        def sink(task, out):
            store.write(task.number, plan.grid.slices(task.number), out)

        report = _run(plan, sink, store.done, len(skipped), done_points)
        return store.dataset(), report
    finally:
        store.close()


def _dataset(layout, arrays):
    import xarray as xr
    coords = {name: xr.Variable((name,), values, attrs) for name, values, attrs in layout.coords}
    data = {v.name: xr.Variable(v.dims, arrays[v.name], v.attrs) for v in layout.variables}
    return xr.Dataset(data, coords=coords, attrs=dict(layout.attrs))


def _lazy_dataset(plan):
    import dask
    import dask.array as da
    layout, grid = plan.layout, plan.grid
    token = dask.base.tokenize(layout.request)
    chunk_results = {n: dask.delayed(_table_eval.chunk_variables)(plan.task(n), dask_key_name=f"quenlite-table-{token}-{n}")
                     for n in grid}
    counts = grid.counts
    arrays = {}
    for v in layout.variables:
        extra = layout.shape(v.dims)[len(counts):]
        blocks = {}
        for n in grid:
            shape = tuple(s.stop - s.start for s in grid.slices(n)) + extra
            part = dask.delayed(operator.getitem)(chunk_results[n], v.name)
            leaf = da.from_delayed(part, shape, dtype=v.dtype)
            for _ in extra:  # block() joins nested lists along the last axes: one level per trailing axis
                leaf = [leaf]
            blocks[tuple(int(i) for i in np.unravel_index(n, counts))] = leaf
        arrays[v.name] = da.block(_nested(blocks, counts, ()))
    return _dataset(layout, arrays)


def _nested(blocks, counts, prefix):
    if len(prefix) == len(counts):
        return blocks[prefix]
    return [_nested(blocks, counts, prefix + (i,)) for i in range(counts[len(prefix)])]
