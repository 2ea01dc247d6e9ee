"""Optical-property lookup tables over grids of wavelength, refractive
index and size, as xarray Datasets, computed in this process, on any
concurrent.futures executor or on a dask.distributed cluster, optionally
written chunk by chunk to a netCDF-4 or zarr store that a stopped run
resumes.
"""
import importlib.util
import math
import operator
import os
from typing import Any, Mapping, Optional, Union

import numpy as np

from . import _table_eval
from ._checks import gain_message
from ._limits import MAX_TABLE
from ._table_eval import (PHASE_MATRIX, POPULATION_STATUS, ChunkTask, quadrature_order,
                          size_parameter as _size_parameter)
from ._table_exec import check_executor, execute, is_dask_client, show_progress
from ._table_grid import ChunkGrid, axis, block_shape
from ._table_store import (Layout, Variable, free_bytes, kind_of, no_space, open_store, request_text, size_text,
                           table_bytes)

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

# A sphere the library computes has fewer than MAX_TABLE series terms, so
# its amplitudes are polynomials of degree below MAX_TABLE in the cosine
# and its phase function one of degree below 2 MAX_TABLE: every Legendre
# moment from there on is zero, for single spheres and populations alike.
MAX_MOMENTS = 2 * MAX_TABLE

# The tolerances quenlite.population accepts: it rounds nothing finer than
# the single-precision efficiencies carry. Kept here, in one place, so that
# a table is refused before its store exists rather than at its first point.
_POPULATION_RTOL = (1e-6, 1.0)

# The working memory one chunk may take, which bounds the default chunk
# when every point carries many angles or moments.
_CHUNK_MEMORY = 1 << 28


def table(wavelength: Any, m_real: Any, m_imag: Any, size: Any = None, *, size_parameter: Any = None,
          kind: str = "sphere", width: Any = None, medium: float = 1.0, angles: Any = None,
          moments: Optional[int] = None, rtol: float = 1e-4, allow_gain: bool = False, executor: Any = None,
          chunks: Union[None, int, Mapping[str, int]] = None, progress: Optional[bool] = None,
          store: Union[None, str, "os.PathLike[str]"] = None, lazy: bool = False,
          length_unit: str = "um") -> Any:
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
        chi_0 = 1, chi_1 = g and p(mu) = sum over l of (2l+1) chi_l P_l(mu);
        at most MAX_MOMENTS (6000), beyond which every moment of a sphere
        the library computes is zero.
    rtol : float
        Relative tolerance of the size-distribution integrals, 1e-6 <= rtol
        < 1.
    allow_gain : bool
        Accept m_imag < 0 (an amplifying medium), for single spheres.
    executor : None, concurrent.futures.Executor or dask.distributed.Client
        None computes in this process on every CPU (the batch library's
        threads); an executor or a Client (the default one or not) runs
        one chunk per task, each single-threaded.
    chunks : int or dict, optional
        Grid points per chunk, or {axis name: points along it}.
    progress : bool, optional
        A progress bar on standard error; by default only on a terminal.
    store : path, optional
        NAME.nc (netCDF-4) or NAME.zarr: chunks are written as they finish,
        and an existing store of the same table is completed, not redone.
        The Dataset returned then reads from the store.
    lazy : bool
        Return dask arrays that compute when asked (store must be None):
        on the default client's workers, or on any client's with
        .compute(scheduler=client).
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
        over size_parameter) and status (0 where accepted, else the batch
        library's rejection code, quenlite.status_text names it; rejected
        spheres are NaN). Populations: per-particle mean cross sections
        c_ext, c_sca, c_abs, c_back, ssa, g, lidar_ratio, the integration's
        error estimate and status (0 computed, 1 the tolerance could not be
        met, 2 the population needs spheres the library cannot compute;
        such points are NaN and the table is completed). The phase matrix F11,
        F12, F33, F34 and the moments chi where asked. Efficiencies, ssa
        and g are dimensionless, cross sections in `length_unit` squared,
        lidar_ratio in sr; every variable carries its units and long name,
        and the attributes record the conventions and the quenlite
        version. Every value is the same bits for every executor and every
        chunking.

    Raises
    ------
    ValueError or TypeError for a bad setting, ImportError naming a
    missing optional package, MemoryError when the table (in memory) or
    one chunk needs more memory than is available, OSError (ENOSPC) when
    the store needs more disk than is free: all before anything is
    computed or written, the message giving the size. OSError for a
    store that cannot be written (a full disk is ENOSPC, "no space left
    on device"; rerun the same call once there is room and it resumes).
    """
    request = plan_table(wavelength, m_real, m_imag, size, size_parameter=size_parameter, kind=kind, width=width,
                         medium=medium, angles=angles, moments=moments, rtol=rtol, allow_gain=allow_gain,
                         executor=executor, chunks=chunks, progress=progress, store=store, lazy=lazy,
                         length_unit=length_unit)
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
            quadrature = {int(n): self.rule(int(n)) for n in np.unique(quadrature_order(x, self.moments))}
        return ChunkTask(number, self.task_kind, tuple(a.name for a in self.axes), values, self.medium,
                         self.angles, self.moments, self.rtol, self.threads, self.mu, quadrature, self.evaluator,
                         self.allow_gain)

    def rule(self, order):
        """The Gauss-Legendre cosines and weights of one order, made once
        here so that every worker uses the same nodes."""
        if order not in self.rules:
            self.rules[order] = _table_eval.gauss_legendre(order)
        return self.rules[order]

    def chunk_x(self, values):
        """The float32 size parameters a sphere chunk will evaluate."""
        names = [a.name for a in self.axes]
        if self.task_kind == "sphere_x":
            x = values[names.index("size_parameter")]
        else:
            x = _size_parameter(values[names.index("radius")][None, :],
                                values[names.index("wavelength")][:, None], self.medium)
        with np.errstate(over="ignore"):
            return np.unique(np.asarray(x, dtype=np.float32))


def _count(values):
    """The length of an axis before its values are made (one for a
    number): a range from the command line is made only once the table is
    known to fit. Whether the values form an axis at all is checked after."""
    if values is None:
        return 0
    if isinstance(values, np.ndarray):
        return values.size
    if isinstance(values, (str, bytes)):
        return 1
    try:
        return len(values)
    except TypeError:
        return 1


def plan_table(wavelength, m_real, m_imag, size, *, size_parameter, kind, width, medium, angles, moments, rtol,
               executor, chunks, progress, store, lazy, length_unit, allow_gain=False):
    """The checked request of table() (every argument given): raises
    ValueError or TypeError for a bad one, ImportError naming a missing
    optional package, and MemoryError or OSError (ENOSPC) for a table that
    cannot fit, before anything is computed or written."""
    if kind not in KINDS:
        raise ValueError(f"kind must be one of {', '.join(KINDS)}, not {kind!r}")
    check_executor(executor)
    medium = _real(medium, "medium")
    if not (math.isfinite(medium) and medium > 0):
        raise ValueError(f"medium must be a positive finite refractive index, not {medium!r}")
    rtol = _real(rtol, "rtol")
    if not (math.isfinite(rtol) and 0 < rtol < 1):
        raise ValueError(f"rtol must lie between 0 and 1, not {rtol!r}")
    if kind != "sphere" and not _POPULATION_RTOL[0] <= rtol < _POPULATION_RTOL[1]:
        raise ValueError(f"rtol must be at least {_POPULATION_RTOL[0]:g} for a size distribution (the library's "
                         f"efficiencies are single precision), not {rtol!r}")
    if moments is not None:
        if isinstance(moments, bool) or not isinstance(moments, (int, np.integer)) or moments < 1:
            raise ValueError(f"moments must be a positive whole number, not {moments!r}")
        if moments > MAX_MOMENTS:
            raise ValueError(f"moments must be at most {MAX_MOMENTS}, not {moments}: a sphere the library computes "
                             f"has fewer than {MAX_TABLE} series terms, so every moment of its phase function "
                             f"from chi_{MAX_MOMENTS} on is zero")
        moments = int(moments)
    if not isinstance(allow_gain, (bool, np.bool_)):
        raise TypeError(f"allow_gain must be True or False, not {allow_gain!r}")
    if not isinstance(length_unit, str) or not length_unit.strip():
        raise ValueError(f"length_unit must be a unit name such as 'um', not {length_unit!r}")
    if progress is not None and not isinstance(progress, (bool, np.bool_)):
        raise TypeError(f"progress must be None, True or False, not {progress!r}")
    if store is not None:
        kind_of(store)
        if lazy:
            raise ValueError("lazy=True returns dask arrays and writes nothing; leave store out")
    if lazy and executor is not None and not is_dask_client(executor):
        raise ValueError("lazy=True runs on dask: give executor=None or a dask.distributed.Client")
    _check_packages(store, lazy, progress)

    unit = length_unit
    # (name, values, units, long name, positive) of every grid axis, in order.
    grid = []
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
        grid.append(("wavelength", wavelength, unit, "vacuum wavelength", True))
    grid.append(("m_real", m_real, "1", "real part of the particle's refractive index", True))
    grid.append(("m_imag", m_imag, "1", "imaginary part of the particle's refractive index (positive absorbs)",
                  False))
    if task_kind == "sphere_x":
        grid.append(("size_parameter", size_parameter, "1", "size parameter 2 pi r n_medium / wavelength", True))
    elif kind == "sphere":
        if width is not None:
            raise ValueError("width belongs to a size distribution; single spheres have none")
        grid.append(("radius", size, unit, "sphere radius", True))
    else:
        if width is None:
            raise ValueError(f"kind={kind!r} needs width ({_WIDTH[kind][3]})")
        size_name, size_long, width_name, width_long = _WIDTH[kind]
        grid.append((size_name, size, unit, f"{size_long} of the {kind} size distribution", True))
        grid.append((width_name, width, "1", f"{width_long} of the {kind} size distribution", True))

    n_angles = _count(angles)
    shape = tuple(_count(values) for _, values, *_ in grid)
    names = [s[0] for s in grid]
    plan = _Plan(kind=kind, task_kind=task_kind, medium=medium, moments=moments, rtol=rtol, executor=executor,
                 progress=progress, unit=unit, rules={}, store=store, lazy=lazy,
                 threads=None if executor is None and not lazy else 1,
                 evaluator=(_table_eval.sphere_evaluator if task_kind.startswith("sphere")
                            else _table_eval.population_evaluator))
    # The table's size follows from the lengths alone: refused here if it
    # cannot fit, before any axis or array is made.
    variables = _variables(plan, names, n_angles > 0)
    sizes = dict(zip(names, shape), angle=n_angles, moment=moments or 0)
    _check_room(plan, table_bytes(variables, sizes, 0) + _store_overhead(variables), 0)

    axes = [axis(name, values, units, long_name, positive=positive)
            for name, values, units, long_name, positive in grid]
    if angles is not None:
        angles = np.atleast_1d(np.asarray(angles, dtype=np.float64))
        if angles.ndim != 1 or angles.size == 0 or not np.all((angles >= 0) & (angles <= 180)):
            raise ValueError("angles: give scattering angles in degrees, 0 to 180")
        angles = axis("angle", angles, "degree", "scattering angle", positive=False).values
    m_imag_axis = axes[names.index("m_imag")]
    if np.any(m_imag_axis.values < 0):
        if not allow_gain:
            raise ValueError("m_imag: " + gain_message())
        if task_kind in ("lognormal", "gamma"):
            raise ValueError("m_imag: a population is computed for absorbing or lossless particles only "
                             "(m_imag >= 0); allow_gain applies to single spheres")
    if task_kind in ("lognormal", "gamma"):
        for r in axes[3].values:  # the distributions' own checks, before anything is computed
            for w in axes[4].values:
                _table_eval.distribution(task_kind, float(r), float(w))
    plan.axes, plan.angles, plan.allow_gain = axes, angles, bool(allow_gain)
    plan.mu = None if angles is None else np.cos(np.deg2rad(angles))

    work = _point_work(plan)
    default = _default_points(task_kind, angles, moments, work)
    plan.grid = ChunkGrid(shape, block_shape(shape, chunks, default, names))
    plan.variables = variables
    plan.layout = _layout(plan)
    _check_room(plan, plan.layout.variable_bytes() + _store_overhead(variables), math.prod(plan.grid.block) * work)
    return plan


def _real(v, name):
    if isinstance(v, (bool, np.bool_)):
        raise ValueError(f"{name} must be a number, not {v!r}")
    try:
        return float(v)
    except (TypeError, ValueError, OverflowError):
        raise ValueError(f"{name} must be a number, not {v!r}") from None


def _point_work(plan):
    """Bytes of working memory a chunk takes per grid point while it is
    computed and received: the evaluation's arrays (double-precision
    amplitudes and their products per angle and per quadrature node, the
    moments' sums) and the chunk's results. An estimate from the arrays
    the evaluation makes, rounded up."""
    n_angles = 0 if plan.angles is None else len(plan.angles)
    moments = plan.moments or 0
    if plan.task_kind in ("lognormal", "gamma"):
        return 16 * (15 + 4 * n_angles + moments) + 64
    work = 160 + 160 * n_angles
    if moments:
        nodes = int(quadrature_order(np.array([_largest_x(plan)]), moments)[0])
        work += 64 * nodes + 24 * moments
    return work


def _largest_x(plan):
    names = [a.name for a in plan.axes]
    if plan.task_kind == "sphere_x":
        x = float(plan.axes[names.index("size_parameter")].values.max())
    else:
        x = float(_size_parameter(plan.axes[names.index("radius")].values.max(),
                                  plan.axes[names.index("wavelength")].values.min(), plan.medium))
    # Beyond the term limit the library computes nothing: no sphere
    # needs more nodes than one at that limit.
    return min(x, float(MAX_TABLE))


def _check_room(plan, table, chunk_work):
    """MemoryError or OSError (ENOSPC) when the table cannot fit: in
    memory when computed in memory, on the store's filesystem when
    written to a store; each chunk in memory while it is computed."""
    in_memory = plan.store is None and not plan.lazy
    if plan.lazy or is_dask_client(plan.executor):
        chunk_work = 0  # the chunks are computed by the cluster's workers, elsewhere
    memory = (table if in_memory else 0) + chunk_work
    available = available_memory()
    if available is not None and memory > available:
        what = f"the table needs {size_text(memory)} of memory" if in_memory and table > chunk_work else \
            f"one chunk needs {size_text(memory)} of memory"
        hint = ("write it to a store (store='NAME.nc') or make it smaller" if in_memory and table > chunk_work
                else "give fewer grid points per chunk (chunks=)")
        raise MemoryError(f"{what} and {size_text(available)} is available: {hint}")
    if plan.store is not None and not os.path.exists(os.fspath(plan.store)):
        free = free_bytes(plan.store)
        compressed = kind_of(plan.store) == "zarr"
        # Compressed, the data's size cannot be told in advance; measured at
        # 0.72-0.75 of the raw size for efficiencies and phase matrices, at
        # least half for any table whose points are computed.
        needed = table // 2 if compressed else table
        if free is not None and needed > free:
            raise no_space(plan.store, needed, at_least=compressed)


def _store_overhead(variables):
    # Metadata of a store's layout: measured at some 2.5 kB per variable
    # for netCDF-4, less for zarr.
    return (1 << 16) + 4096 * (len(variables) + 8)


def _sphere_status_comment():
    """The batch library's names of its rejection codes, where it can be
    loaded here (a client of a cluster may not have it)."""
    from . import LibraryNotFound, status_text
    try:
        texts = [(code, status_text(code)) for code in range(1, 16)]
    except LibraryNotFound:
        return "quenlite.status_text(code) names each code"
    unknown = status_text(-1000)
    return "; ".join(f"{code}: {text}" for code, text in texts if text != unknown)


def available_memory():
    """Bytes this process can still allocate, None where that cannot be
    told: the least of the system's available memory, the room left by
    a cgroup's limit and by the address-space limit (ulimit -v)."""
    limits = []
    try:
        with open("/proc/meminfo") as f:
            for line in f:
                if line.startswith("MemAvailable:"):
                    limits.append(int(line.split()[1]) * 1024)
    except (OSError, ValueError, IndexError):
        pass
    try:
        with open("/sys/fs/cgroup/memory.max") as f:
            top = f.read().strip()
        if top != "max":
            with open("/sys/fs/cgroup/memory.current") as f:
                limits.append(int(top) - int(f.read()))
    except (OSError, ValueError):
        pass
    try:
        import resource
        soft = resource.getrlimit(resource.RLIMIT_AS)[0]
        if soft != resource.RLIM_INFINITY:
            with open("/proc/self/statm") as f:
                used = int(f.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")
            limits.append(soft - used)
    except (ImportError, OSError, ValueError, AttributeError):
        pass
    return max(0, min(limits)) if limits else None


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


def _default_points(task_kind, angles, moments, work):
    """About 2^18 single spheres per chunk, fewer in proportion when each
    carries angles or moments, and few enough that a chunk's working
    memory stays near 256 MiB; 32 populations per chunk.

    A distributed chunk's round trip costs a few milliseconds whatever its
    size, plus the transfer of its results, and 2^18 spheres with x up to
    30 are some 0.15 s of one core: enough that the fixed part stays a few
    percent of the work, and few enough that a table of 10^6 spheres still
    gives a handful of chunks to every worker of a small cluster."""
    if task_kind in ("lognormal", "gamma"):
        return 32
    per_point = 1 + (0 if angles is None else 4 * len(angles)) + (0 if not moments else 64 + moments)
    return max(64, min(1 << 18, (1 << 24) // per_point, _CHUNK_MEMORY // work))


def _variables(plan, names, with_angles):
    dims = tuple(names)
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
        out[-1].attrs["comment"] = _sphere_status_comment()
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
        var("status", "0 where the population was computed, else why it was not", dtype="int32")
        out[-1].attrs.update({"flag_values": np.array([code for code, _, _ in POPULATION_STATUS], dtype=np.int32),
                              "flag_meanings": " ".join(word for _, word, _ in POPULATION_STATUS),
                              "comment": "; ".join(f"{code}: {text}" for code, _, text in POPULATION_STATUS)})
    ftype = "float32" if plan.task_kind.startswith("sphere") else "float64"
    if with_angles:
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


def _run(plan, sink, skip, skipped, done_points, not_computed=None):
    return execute(_jobs(plan, skip), plan.executor, sink, progress=plan.progress,
                   total_points=math.prod(plan.grid.shape), done_points=done_points, skipped=skipped,
                   not_computed=not_computed)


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
        found = store.status_counts(skipped, plan.grid.slices)

        def sink(task, out):
            store.write(task.number, plan.grid.slices(task.number), out)

        report = _run(plan, sink, store.done, len(skipped), done_points, found)
    except BaseException:
        store.close(quiet=True)  # the failure that stopped the run is the one to report
        raise
    store.close()
    return store.dataset(), report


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
