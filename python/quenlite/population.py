"""Bulk optical properties of a population of spheres with a size distribution.

The integration is the batch library's population engine
(libquenlite_batch.so, quenlite_population.h): adaptive Gauss-Kronrod
rules in ln r with the tails bounded by the distribution's closed forms,
every value with an error estimate, each wavelength of a spectrum on its
own. This module builds the engine's request from the Python arguments,
reads the result back, and adds what only Python knows: the refusal of
values that are not numbers, the units warning, the warning when the
library's own error of its single spheres (`library_error`, which the
engine reads from the accuracy map) exceeds rtol, and the exceptions.
"""
import ctypes
import math
import sys
import warnings
from dataclasses import dataclass, field
from typing import Any, List, Optional, Sequence, Tuple, Union

import numpy as np

from . import _population_abi as _abi
from ._checks import (UNITS_SMALLEST_X, check_gain, complex_array, real_array, real_scalar, thread_count,
                      warn_if_units_look_mixed)
from ._limits import MAX_TABLE
from .distributions import Distribution

_CONVENTIONS = ("discrete_ordinate", "with_2l+1")
_ERRORS = ("raise", "nan")
_EXPANSION = ("alpha1", "alpha2", "alpha3", "alpha4", "beta1", "beta2")
_ELEMENTS = ("F11", "F12", "F33", "F34")
# One value per wavelength: (quantity, field).
_SCALARS = ((_abi.C_EXT, "c_ext"), (_abi.C_SCA, "c_sca"), (_abi.C_ABS, "c_abs"), (_abi.C_BACK, "c_back"),
            (_abi.SSA, "ssa"), (_abi.G, "g"), (_abi.LIDAR_RATIO, "lidar_ratio"), (_abi.VOLUME, "volume"),
            (_abi.AREA, "area"), (_abi.C_ABS_FLOOR, "c_abs_floor"), (_abi.SPHERES_EVALUATED, "spheres"),
            (_abi.R_LOW, "r_low"), (_abi.R_HIGH, "r_high"), (_abi.LIBRARY_ERROR, "library_error"))
_ANGULAR = ((_abi.F11, "F11"), (_abi.F12, "F12"), (_abi.F33, "F33"), (_abi.F34, "F34"))
_COEFFICIENTS = ((_abi.ALPHA1, "alpha1"), (_abi.ALPHA2, "alpha2"), (_abi.ALPHA3, "alpha3"), (_abi.ALPHA4, "alpha4"),
                 (_abi.BETA1, "beta1"), (_abi.BETA2, "beta2"))
_BULK = ((_abi.C_EXT, "b_ext"), (_abi.C_SCA, "b_sca"), (_abi.C_ABS, "b_abs"), (_abi.C_BACK, "b_back"))
_UNIT_ALIASES = {"µm": "um", "μm": "um", "micron": "um", "microns": "um"}


@dataclass(frozen=True)
class Expansion:
    """Expansion coefficients of the normalised scattering matrix in
    generalized spherical functions, l = 0 ... moments - 1 (Wigner
    d-functions d^l_mn(theta), with d^2_02 = sqrt(6)/4 sin^2 theta > 0):
        F11 = sum alpha1_l P_l,   F33 = F44 = sum alpha4_l P_l,
        F11 + F33 = sum (alpha2_l + alpha3_l) d^l_22,
        F11 - F33 = sum (alpha2_l - alpha3_l) d^l_2,-2,
        F12 = sum beta1_l d^l_02,   F34 = sum beta2_l d^l_02,
    using F22 = F11 and F44 = F33 for spheres; alpha1_0 = 1, alpha1_1 = 3 g.
    Each array has the wavelength axis first for a spectrum."""

    alpha1: np.ndarray
    alpha2: np.ndarray
    alpha3: np.ndarray
    alpha4: np.ndarray
    beta1: np.ndarray
    beta2: np.ndarray


@dataclass(frozen=True)
class PopulationError:
    """Estimated absolute errors of a Population's values, field for field,
    in the same units: what the integration may be off against the exact
    integral of the library's own spheres over the distribution (the
    Gauss-Kronrod differences of the panels and the bound on the cut
    tails, propagated to the ratios), not the library's error of a single
    sphere (see Population.library_error)."""

    c_ext: Any
    c_sca: Any
    c_abs: Any
    c_back: Any
    ssa: Any
    g: Any
    lidar_ratio: Any
    F11: Optional[np.ndarray]
    F12: Optional[np.ndarray]
    F33: Optional[np.ndarray]
    F34: Optional[np.ndarray]
    moments: Optional[np.ndarray]
    expansion: Optional[Expansion]


@dataclass(frozen=True)
class BulkError:
    """Estimated absolute errors of the bulk coefficients, in their unit."""

    b_ext: Any
    b_sca: Any
    b_abs: Any
    b_back: Any


@dataclass(frozen=True)
class BulkCoefficients:
    """Bulk optical coefficients of a population at a number concentration.

    b_ext, b_sca, b_abs, b_back: extinction, scattering, absorption and
        backscattering coefficients N c in coefficient_unit (the backscatter
        coefficient per steradian is b_back / (4 pi)); floats, or arrays
        along the wavelength axis for a spectrum.
    error: a BulkError, their estimated absolute errors in the same unit.
    number_concentration: N, in concentration_unit; length_unit the unit of
        the population's cross sections.
    """

    b_ext: Any
    b_sca: Any
    b_abs: Any
    b_back: Any
    error: BulkError
    number_concentration: float
    concentration_unit: str
    coefficient_unit: str
    length_unit: str


@dataclass(frozen=True)
class Population:
    """Per-particle mean optical properties of a population of spheres.

    Units: radii and wavelength in length_unit (written "unit" below, "um"
    unless given), angles in degrees. A spectrum adds a leading wavelength
    axis to every value that depends on the wavelength; a single
    wavelength gives floats and arrays without that axis.

    wavelength: vacuum wavelength (unit); m: complex index of the particles
        (of the shell for coated particles; None for an external mixture),
        with index_convention "positive imaginary part absorbs" (m = n + ik);
        medium: real index of the surrounding medium.
    c_ext, c_sca, c_abs: mean extinction, scattering and absorption cross
        sections per particle (unit^2). c_abs >= 0 and c_ext = c_sca + c_abs;
        for a real m (no absorption) c_abs = 0 and ssa = 1 exactly.
    c_back: mean backscattering cross section (unit^2): 4 pi times the
        differential scattering cross section at 180 degrees.
    ssa: single-scattering albedo c_sca / c_ext, never above 1.
    g: asymmetry parameter, the scattering-weighted mean cosine.
    lidar_ratio: extinction-to-backscatter ratio 4 pi c_ext / c_back (sr).
    volume, area: mean volume 4/3 pi <r^3> (unit^3) and projected area
        pi <r^2> (unit^2) per particle; q_ext, q_sca, q_abs, q_back are the
        cross sections per projected area.
    angles: the requested scattering angles (degrees) or None.
    F11, F12, F33, F34: scattering-matrix elements at angles, normalised so
        that F11 integrated over the sphere is 4 pi (phase_normalisation
        "4pi"): F11 = 4 pi <(|S1|^2 + |S2|^2)/2> / (k^2 c_sca), F12 from
        (|S2|^2 - |S1|^2)/2, F33 from Re(S2 S1*), F34 from Im(S2 S1*), k the
        wavenumber in the medium. -F12/F11 is the degree of linear
        polarisation (positive perpendicular to the scattering plane).
    moments: Legendre moments of F11, l = 0 ... moments-1. Convention
        "discrete_ordinate": chi_0 = 1, chi_1 = g and
        F11(mu) = sum (2l+1) chi_l P_l(mu); convention "with_2l+1": the
        coefficients (2l+1) chi_l themselves.
    expansion: an Expansion (generalized-spherical-function coefficients
        of the whole normalised matrix) when asked for, else None.
    error: a PopulationError with the estimated absolute error of every
        value above, in its units.
    rtol, rtol_back: the tolerances. A wavelength whose status is 0 holds
        c_ext, c_sca, F11 at every angle and g (relative to max(|g|, 0.01))
        to rtol relative, F12, F33, F34 to rtol relative to F11, moments and
        expansion coefficients (divided by 2l+1) to rtol absolute, c_back,
        lidar_ratio and F11 ... F34 at 180 degrees to rtol_back relative,
        and c_abs to rtol relative
        or c_abs_floor absolute, whichever is larger.
    c_abs_floor: the absolute floor of c_abs's tolerance (unit^2), 1e-6
        c_ext: what the difference of the library's single-precision
        extinction and scattering resolves.
    status: 0 where the tolerance was met; 20 (not converged: the best
        estimates, with their errors) or 21 (out of the library's reach:
        NaN) where errors="nan" let a wavelength fail. An int, or an array
        for a spectrum; quenlite.status_text(code) says it in words.
    r_range: (lowest, highest) radius integrated over (unit), over every
        wavelength.
    spheres_evaluated: the number of spheres the library computed.
    library_error: the largest relative error of qsca the library itself
        is expected to make at the radii that carry weight (more than 1e-3
        of a component's largest volume density), over the wavelengths: the
        accuracy map's bound (quenlite._accuracy.expected_relative_error)
        at their size parameters and the relative index rounded to float.
        0 outside the region of small size parameters with an index close
        to 1, and for coated particles, which are computed in double
        precision; infinity for an index of exactly 1 relative.
    length_unit: the length unit of radii and wavelengths, as given.
    m_core, coating: for coated particles the core's index and a
        description of the coating ("core volume fraction 0.2", "shell
        thickness 0.05 um"); None otherwise.
    """

    wavelength: Any
    m: Any
    medium: float
    c_ext: Any
    c_sca: Any
    c_abs: Any
    c_back: Any
    ssa: Any
    g: Any
    lidar_ratio: Any
    volume: float
    area: float
    angles: Optional[np.ndarray]
    F11: Optional[np.ndarray]
    F12: Optional[np.ndarray]
    F33: Optional[np.ndarray]
    F34: Optional[np.ndarray]
    moments: Optional[np.ndarray]
    expansion: Optional[Expansion]
    error: PopulationError
    rtol: float
    rtol_back: float
    r_range: Tuple[float, float]
    spheres_evaluated: int
    library_error: float
    moment_convention: str = "discrete_ordinate"
    phase_normalisation: str = "4pi"
    index_convention: str = "positive imaginary part absorbs"
    status: Any = 0
    c_abs_floor: Any = 0.0
    length_unit: str = "um"
    m_core: Any = None
    coating: Optional[str] = None
    # The engine's result, for bulk(); not compared, not pickled.
    _result: Any = field(default=None, repr=False, compare=False)

    @property
    def q_ext(self) -> Any:
        """Extinction per projected area, c_ext / area."""
        return self.c_ext / self.area

    @property
    def q_sca(self) -> Any:
        """Scattering per projected area, c_sca / area."""
        return self.c_sca / self.area

    @property
    def q_abs(self) -> Any:
        """Absorption per projected area, c_abs / area."""
        return self.c_abs / self.area

    @property
    def q_back(self) -> Any:
        """Backscattering per projected area, c_back / area."""
        return self.c_back / self.area

    def __getstate__(self) -> dict:
        state = dict(self.__dict__)
        state["_result"] = None
        return state

    def __setstate__(self, state: dict) -> None:
        self.__dict__.update(state)

    def bulk(self, number_concentration: float, concentration_unit: str = "cm-3",
             coefficient_unit: str = "Mm-1") -> BulkCoefficients:
        """Bulk coefficients b = N c of number_concentration N particles per
        concentration_unit ("m-3", "cm-3", "L-1" or "um-3") in
        coefficient_unit ("m-1", "km-1", "Mm-1" or "cm-1"), the cross
        sections taken in length_unit ("nm", "um", "mm", "cm" or "m"):
        N in cm^-3 with um^2 gives Mm^-1 with the scale 1. For sizer data
        the distribution's own number is the concentration
        (binned(...).number)."""
        n = real_scalar(number_concentration, "number_concentration")
        units = []
        for value, name in ((self.length_unit, "length_unit"), (concentration_unit, "concentration_unit"),
                            (coefficient_unit, "coefficient_unit")):
            if not isinstance(value, str):
                raise TypeError(f"{name} must be a string, got {value!r}")
            units.append(_UNIT_ALIASES.get(value, value))
        lib = _abi.library()
        scale = ctypes.c_double()
        code = lib.quenlite_bulk_scale(*(u.encode() for u in units), ctypes.byref(scale))
        if code != 0:
            _abi.fail(code, f"bulk({concentration_unit!r}, {coefficient_unit!r}) with length_unit "
                            f"{self.length_unit!r}: ")
        count = np.size(self.c_ext)
        out = np.empty((2 * len(_BULK), count))
        if self._result is not None:
            base, row = out.ctypes.data, out[0].nbytes
            for j, (quantity, _) in enumerate(_BULK):
                code = lib.quenlite_population_bulk(self._result.address, quantity, n, scale.value,
                                                    base + 2 * j * row, base + (2 * j + 1) * row)
                if code != 0:
                    _abi.fail(code, "bulk: ")
        else:
            # An unpickled result has no engine result: the engine's own
            # arithmetic, (N scale) c, gives the same bits.
            if not (n >= 0 and math.isfinite(n)):
                _abi.fail(-156, "bulk: ")  # QUENLITE_ERROR_CONCENTRATION
            factor = n * scale.value
            for j, name in enumerate(("c_ext", "c_sca", "c_abs", "c_back")):
                out[2 * j] = factor * np.asarray(getattr(self, name), dtype=np.float64)
                out[2 * j + 1] = factor * np.asarray(getattr(self.error, name), dtype=np.float64)
        spectral = np.ndim(self.c_ext) == 1
        pick = (lambda a: a) if spectral else (lambda a: float(a[0]))
        values = {name: pick(out[2 * j]) for j, (_, name) in enumerate(_BULK)}
        errors = {name: pick(out[2 * j + 1]) for j, (_, name) in enumerate(_BULK)}
        return BulkCoefficients(error=BulkError(**errors), number_concentration=n,
                                concentration_unit=concentration_unit, coefficient_unit=coefficient_unit,
                                length_unit=self.length_unit, **values)


# ---------------------------------------------------------------------------
# Arguments


def _as_index(m: Any, name: str, allow_gain: bool) -> np.ndarray:
    """m as a complex array of one or no dimensions (the wavelength axis)."""
    a = complex_array(m, name)
    if a.ndim > 1:
        raise ValueError(f"{name} must be one complex number or a one-dimensional array of them (one per "
                         f"wavelength), got shape {a.shape}")
    a = a.astype(np.complex128)
    check_gain(a.imag, allow_gain)
    return a


def _components(distribution: Any, m: Any, allow_gain: bool) -> List[Tuple[Distribution, np.ndarray, float]]:
    """[(distribution, index array, number fraction)] of an internal or
    external mixture."""
    if isinstance(distribution, Distribution):
        if m is None:
            raise ValueError("m is needed unless the distribution is an external mixture (a list of "
                             "(distribution, m, number fraction))")
        return [(distribution, _as_index(m, "m", allow_gain), 1.0)]
    if isinstance(distribution, (str, bytes)) or not hasattr(distribution, "__iter__"):
        raise TypeError(f"distribution must be a Distribution or a list of (distribution, m, number fraction), "
                        f"got {distribution!r}")
    parts = []
    for i, part in enumerate(distribution):
        if not (isinstance(part, (tuple, list)) and len(part) == 3 and isinstance(part[0], Distribution)):
            raise TypeError(f"an external mixture is a list of (distribution, m, number fraction); part {i} is "
                            f"{part!r}")
        parts.append((part[0], _as_index(part[1], f"m of part {i}", allow_gain),
                      real_scalar(part[2], f"the number fraction of part {i}")))
    if not parts:
        raise ValueError("an external mixture needs at least one (distribution, m, number fraction)")
    if m is not None:
        raise ValueError("m must be None for an external mixture: each part carries its own index")
    return parts


def _integer(value: Any, name: str) -> int:
    """A count given as an integer (or an integral float), bools and strings
    refused; its limits are the library's."""
    v = real_scalar(value, name)
    if not (math.isfinite(v) and v == math.floor(v)):
        raise ValueError(f"{name} must be an integer, got {value!r}")
    return int(v)


def _flag(value: Any, name: str) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, got {value!r}")
    return bool(value)


def _choice(value: Any, name: str, choices: Sequence[str]) -> str:
    if not isinstance(value, str) or value not in choices:
        raise ValueError(f"{name} must be one of {', '.join(repr(c) for c in choices)}, got {value!r}")
    return value


class _Arguments:
    """The keyword arguments every population call shares, checked as far
    as Python alone can; the library checks their limits."""

    def __init__(self, wavelength: Any, medium: Any, angles: Any, moments: Any, rtol: Any, moment_convention: Any,
                 expansion: Any, rtol_back: Any, threads: Any, allow_gain: Any, length_unit: Any, max_spheres: Any,
                 errors: Any) -> None:
        self.convention = _choice(moment_convention, "moment_convention", _CONVENTIONS)
        self.errors = _choice(errors, "errors", _ERRORS)
        if not isinstance(length_unit, str):
            raise TypeError(f"length_unit must be a string such as 'um', got {length_unit!r}")
        self.length_unit = length_unit
        self.allow_gain = _flag(allow_gain, "allow_gain")
        self.expansion = _flag(expansion, "expansion")
        self.rtol = real_scalar(rtol, "rtol")
        self.rtol_back = None if rtol_back is None else real_scalar(rtol_back, "rtol_back")
        self.medium = real_scalar(medium, "medium")
        self.moments = 0 if moments is None else _integer(moments, "moments")
        self.threads = thread_count(threads)
        self.max_spheres = None if max_spheres is None else real_scalar(max_spheres, "max_spheres")
        wl = real_array(wavelength, "wavelength")
        if wl.ndim > 1:
            raise ValueError(f"wavelength must be one number or a one-dimensional array, got shape {wl.shape}")
        self.wavelength = wl.astype(np.float64)
        self.effective_rtol_back = max(self.rtol, _abi.RTOL_BACK_FLOOR) if self.rtol_back is None else self.rtol_back
        self.options = [(_abi.OPTION_RTOL, self.rtol), (_abi.OPTION_MEDIUM, self.medium),
                        (_abi.OPTION_THREADS, float(self.threads))]
        for option, value in ((_abi.OPTION_RTOL_BACK, self.rtol_back), (_abi.OPTION_MOMENTS, self.moments or None),
                              (_abi.OPTION_EXPANSION, 1.0 if self.expansion else None),
                              (_abi.OPTION_MAX_SPHERES, self.max_spheres),
                              (_abi.OPTION_ALLOW_GAIN, 1.0 if self.allow_gain else None)):
            if value is not None:
                self.options.append((option, value))
        self.angles = None
        if angles is not None:
            a = np.atleast_1d(real_array(angles, "angles")).astype(np.float64)
            if a.ndim != 1 or a.size == 0:
                raise ValueError("angles must be one angle or a non-empty one-dimensional list of them, in degrees "
                                 "from 0 to 180 (None for none)")
            a.flags.writeable = False
            self.angles = a


# ---------------------------------------------------------------------------
# The engine's request and result


def _read(result: _abi.Handle, n: int, angles: int, moments: int, expansion: bool) -> Tuple[dict, dict]:
    """The result's values and errors: {name: array}, one value per
    wavelength for the scalars, (wavelengths, size) for the rest; all views
    of one buffer (row 0 values, row 1 errors), one call per quantity."""
    blocks = [(_ANGULAR, angles), (((_abi.MOMENTS, "moments"),), moments)]
    if expansion:
        blocks.append((_COEFFICIENTS, moments))
    blocks = [(b, size) for b, size in blocks if size]
    length = len(_SCALARS) * n + sum(len(b) * size * n for b, size in blocks)
    buf = np.empty((2, length))
    v = buf.ctypes.data
    e = v + 8 * length
    get = _abi.library().quenlite_population_result_get
    address = result.address
    values, errors = {}, {}
    offset = 0
    for quantity, name in _SCALARS:
        if get(address, quantity, v + 8 * offset, e + 8 * offset) != 0:
            _abi.fail(get(address, quantity, None, None), f"reading {name}: ")
        values[name], errors[name] = buf[0, offset:offset + n], buf[1, offset:offset + n]
        offset += n
    for block, size in blocks:
        for quantity, name in block:
            code = get(address, quantity, v + 8 * offset, e + 8 * offset)
            if code != 0:
                _abi.fail(code, f"reading {name}: ")
            end = offset + size * n
            values[name], errors[name] = buf[0, offset:end].reshape(n, size), buf[1, offset:end].reshape(n, size)
            offset = end
    return values, errors


def _run(args: _Arguments, parts: List[Tuple[Distribution, Any, float]], coating: Optional[Tuple[int, float]],
         stacklevel: int) -> Tuple[dict, dict, np.ndarray, _abi.Handle, np.ndarray, np.ndarray, bool]:
    """Builds the request, computes it and reads the result: (values,
    errors, status per wavelength, the result, the wavelengths, the
    wavenumbers in the medium, whether it is a spectrum). A call the
    library refuses raises."""
    lib = _abi.library()
    indices = [p[1] for p in parts] if coating is None else list(parts[0][1])
    shape = args.wavelength.shape
    if shape or any(m.shape for m in indices):
        try:
            shape = np.broadcast_shapes(shape, *(m.shape for m in indices))
        except ValueError:
            raise ValueError(f"wavelength of shape {args.wavelength.shape} and m of shape(s) "
                             f"{', '.join(str(m.shape) for m in indices)} do not broadcast") from None
    n = shape[0] if shape else 1
    wl = np.ascontiguousarray(np.broadcast_to(args.wavelength, (n,))) if shape else args.wavelength.reshape(1)
    request = _abi.new_request()
    r = request.address
    code = lib.quenlite_population_set_wavelengths(r, n, wl.ctypes.data)
    if code != 0:
        _abi.fail(code)
    for distribution, m, fraction in parts:
        if coating is None:
            mm = m.reshape(-1)
            re, im = np.ascontiguousarray(mm.real), np.ascontiguousarray(mm.imag)
            code = lib.quenlite_population_add_component(r, distribution.address, re.size, re.ctypes.data,
                                                         im.ctypes.data, fraction)
        else:
            count = n if shape else 1
            core, shell = (np.broadcast_to(x.reshape(-1), (count,)) for x in m)
            arrays = [np.ascontiguousarray(a) for a in (core.real, core.imag, shell.real, shell.imag)]
            code = lib.quenlite_population_add_coated_component(r, distribution.address, coating[0], coating[1],
                                                                count, *(a.ctypes.data for a in arrays), fraction)
        if code != 0:
            if code == _ERROR_COATING:
                # The library's text names its own constants; here they are keywords.
                raise ValueError(f"core_volume_fraction must be between 0 and 1, shell_thickness at least 0 and "
                                 f"finite, got {coating[1]!r}")
            _abi.fail(code)
    if args.angles is not None:
        code = lib.quenlite_population_set_angles(r, args.angles.size, args.angles.ctypes.data)
        if code != 0:
            _abi.fail(code)
    for option, value in args.options:
        code = lib.quenlite_population_set(r, option, value)
        if code != 0:
            _abi.fail(code)
    result = _abi.new_result()
    failed = lib.quenlite_population(r, result.address)
    if failed < 0:
        _abi.fail(failed)
    values, errors = _read(result, n, 0 if args.angles is None else args.angles.size, args.moments, args.expansion)
    if failed:
        status = np.array([lib.quenlite_population_result_status(result.address, w) for w in range(n)],
                          dtype=np.int32)
    else:
        status = np.zeros(n, dtype=np.int32)
    k = (2 * math.pi * args.medium) / wl
    _warn_units(parts, k, values, args.length_unit, stacklevel + 1)
    return values, errors, status, result, wl, k, bool(shape)


_ERROR_COATING = -159


def _warn_units(parts: List[Tuple[Distribution, Any, float]], k: np.ndarray, values: dict, length_unit: str,
                stacklevel: int) -> None:
    """The units warning, from the size parameters at the ends of the radii
    integrated over (where the engine found none, at the radii that hold
    all but 1e-6 of each component's particles)."""
    lo, hi = values["r_low"], values["r_high"]
    if lo.size == 1 and lo[0] == lo[0]:
        # One wavelength integrated: only a range past either limit can warn.
        x_lo, x_hi = float(k[0] * lo[0]), float(k[0] * hi[0])
        if x_hi >= UNITS_SMALLEST_X and x_lo <= MAX_TABLE:
            return
    ends = np.concatenate([k * lo, k * hi])
    missing = ~np.isfinite(lo)
    if missing.any():
        spans = np.array([p[0].span(1e-6) for p in parts]).ravel()
        ends = np.concatenate([ends[np.isfinite(ends)], np.outer(k[missing], spans).ravel()])
    warn_if_units_look_mixed(ends, length_unit, stacklevel + 1)


def _raise_failure(status: np.ndarray, result: _abi.Handle, args: _Arguments) -> None:
    """The exception of the first wavelength that failed, with the engine's
    description of it."""
    lib = _abi.library()
    message = lib.quenlite_population_result_message(result.address).decode(errors="replace")
    bad = np.flatnonzero(status)
    first = int(status[bad[0]])
    more = (f" ({bad.size} of {status.size} wavelengths failed; errors='nan' returns the others, and NaN or the "
            f"best estimates for these)" if status.size > 1 else "")
    if first == _abi.OUT_OF_REACH:
        raise ValueError(f"{message}{more}")
    if first == _abi.NO_MEMORY:
        raise MemoryError(f"{message}{more}")
    raise ArithmeticError(f"{message} (rtol = {args.rtol:g}, rtol_back = {args.effective_rtol_back:g}): the "
                          f"tolerance cannot be met; ask for a larger rtol, or a larger max_spheres{more}")


# The engine's largest finite double for a library error without bound
# (an index of exactly 1 relative, where qsca is nothing but rounding noise).
_UNBOUNDED = sys.float_info.max


def _library_error(per_wavelength: np.ndarray) -> float:
    """The largest of the engine's library errors over the wavelengths it
    integrated (infinity where it is unbounded; 0 when none was)."""
    known = per_wavelength[per_wavelength == per_wavelength]
    worst = float(known.max()) if known.size else 0.0
    return math.inf if worst == _UNBOUNDED else worst


def _population(args: _Arguments, parts: List[Tuple[Distribution, Any, float]],
                coating: Optional[Tuple[int, float, str]], stacklevel: int) -> Population:
    values, errors, status, result, wl, k, spectral = _run(args, parts, None if coating is None else coating[:2],
                                                           stacklevel + 1)
    lo, hi = values["r_low"], values["r_high"]
    library_error = _library_error(values["library_error"])
    if library_error > args.rtol:
        warnings.warn(f"the library's own error of qsca reaches {library_error:.2g} relative at radii this "
                      f"population weights (small size parameters with the index close to 1), above rtol = "
                      f"{args.rtol:g}", RuntimeWarning, stacklevel=stacklevel + 1)
    failed = bool(status.any())
    if failed and args.errors == "raise":
        _raise_failure(status, result, args)
    if args.convention == "with_2l+1" and args.moments:
        two_l = 2 * np.arange(args.moments) + 1.0
        values["moments"] = values["moments"] * two_l
        errors["moments"] = errors["moments"] * two_l
    scalar = (lambda a: a) if spectral else (lambda a: float(a[0]))
    array = (lambda a: a) if spectral else (lambda a: a[0])

    def fields(source: dict) -> dict:
        out = {name: scalar(source[name]) for name in _QUANTITIES}
        for name in _ELEMENTS + ("moments",):
            out[name] = array(source[name]) if name in source else None
        out["expansion"] = Expansion(*(array(source[n]) for n in _EXPANSION)) if args.expansion else None
        return out

    if coating is None:
        m_out, m_core = (None if len(parts) > 1 else parts[0][1]), None
    else:
        m_core, m_out = parts[0][1]
    if spectral:
        m_out = None if m_out is None else np.broadcast_to(m_out, wl.shape).copy()
        m_core = None if m_core is None else np.broadcast_to(m_core, wl.shape).copy()
    else:
        m_out = None if m_out is None else complex(m_out)
        m_core = None if m_core is None else complex(m_core)
    if failed:
        keep = np.isfinite(lo)
        volume, area = (values[name][keep][:1] for name in ("volume", "area"))
        volume, area = (float(a[0]) if a.size else math.nan for a in (volume, area))
        r_range = (float(lo[keep].min()), float(hi[keep].max())) if keep.any() else (math.nan, math.nan)
        spheres = int(values["spheres"][keep].sum())
    else:
        volume, area = float(values["volume"][0]), float(values["area"][0])
        r_range = (float(lo.min()), float(hi.max()))
        spheres = int(values["spheres"].sum())
    return Population(
        wavelength=wl if spectral else float(wl[0]), m=m_out, medium=args.medium, volume=volume, area=area,
        angles=args.angles, error=PopulationError(**fields(errors)), rtol=args.rtol,
        rtol_back=args.effective_rtol_back, r_range=r_range, spheres_evaluated=spheres, library_error=library_error,
        moment_convention=args.convention, status=status if spectral else int(status[0]),
        c_abs_floor=scalar(values["c_abs_floor"]), length_unit=args.length_unit, m_core=m_core,
        coating=None if coating is None else coating[2], _result=result, **fields(values))


_QUANTITIES = ("c_ext", "c_sca", "c_abs", "c_back", "ssa", "g", "lidar_ratio")


def population(distribution: Union[Distribution, Sequence[Tuple[Distribution, Any, float]]], wavelength: Any,
               m: Any, medium: float = 1.0, angles: Any = None, moments: Optional[int] = None, rtol: float = 1e-4, *,
               moment_convention: str = "discrete_ordinate", expansion: bool = False,
               rtol_back: Optional[float] = None, threads: Optional[int] = None, allow_gain: bool = False,
               length_unit: str = "um", max_spheres: Optional[int] = None, errors: str = "raise") -> Population:
    """Per-particle mean optical properties of a population of spheres.

    Parameters
    ----------
    distribution : Distribution or list of (Distribution, m, fraction)
        The size distribution (quenlite.lognormal, gamma, modified_gamma,
        power_law, tabulated, binned, or a sum of them: an internal
        mixture), or an external mixture: parts with their own complex
        index and number fraction (then m is None).
    wavelength : float or 1-D array
        Vacuum wavelength, in the length unit of the radii ("unit").
    m : complex or 1-D array of complex
        Complex refractive index of the particles, n + ik with a positive k
        absorbing (1.43+0.001j; a tuple of two reals is refused); one per
        wavelength for a spectrum.
    medium : float
        Real refractive index of the surrounding medium. The size parameter
        is 2 pi r medium / wavelength, the relative index m / medium.
    angles : array of float, optional
        Scattering angles in degrees (0 ... 180) for F11, F12, F33, F34.
    moments : int, optional
        Number of Legendre moments of F11 to return (l = 0 ... moments-1,
        at most 100000).
    rtol : float
        Relative tolerance, 1e-6 <= rtol < 1 (see Population.rtol for what
        each quantity is relative to).
    moment_convention : "discrete_ordinate" or "with_2l+1"
        chi_l with F11 = sum (2l+1) chi_l P_l, or the coefficients (2l+1) chi_l.
    expansion : bool
        Also the generalized-spherical-function coefficients (needs moments).
    rtol_back : float, optional
        Relative tolerance of c_back, the lidar ratio and the phase matrix
        at 180 degrees, rtol ... 1;
        max(rtol, 3e-3) when not given. The backscattering of spheres that
        absorb little is a sum over narrow resonances that costs about ten
        times more spheres per digit than any other quantity, and the
        single-precision library carries it to 3 to 4 digits at large size
        parameters.
    threads : int, optional
        Threads of the engine (None: every CPU the process may use). The
        result is the same bits for every thread count.
    allow_gain : bool
        Accept a negative imaginary part of m (an amplifying medium).
    length_unit : str
        The unit of radii and wavelengths ("um" unless given), recorded in
        the result; Population.bulk reads it ("nm", "um", "mm", "cm", "m").
    max_spheres : int, optional
        Sphere evaluations allowed per wavelength (1000 ... 1e8; 4e6).
    errors : "raise" or "nan"
        "raise": a wavelength whose tolerance is not met raises; "nan": its
        status says so, and it keeps the engine's best estimates with their
        errors (not converged) or NaN (out of reach).

    Returns
    -------
    Population
        Frozen; its docstring lists every field with its unit and convention.

    Raises
    ------
    ValueError for bad arguments (the library's text names the parameter
    and its limit), and for a population that needs spheres beyond what the
    library computes (naming the radius and size parameter);
    ArithmeticError when the tolerance cannot be met within max_spheres;
    MemoryError when the engine's working storage cannot be had.

    Warns
    -----
    UnitsWarning when every size parameter of the radii the population
    weights is below 1e-3 or above 3000 (sizes and wavelength in different
    units, most likely); RuntimeWarning when the library's own error at
    those radii (library_error) is above rtol.
    """
    args = _Arguments(wavelength, medium, angles, moments, rtol, moment_convention, expansion, rtol_back, threads,
                      allow_gain, length_unit, max_spheres, errors)
    return _population(args, _components(distribution, m, args.allow_gain), None, 2)


def coated_population(distribution: Distribution, wavelength: Any, m_core: Any, m_shell: Any, *,
                      core_volume_fraction: Optional[float] = None, shell_thickness: Optional[float] = None,
                      medium: float = 1.0, angles: Any = None, moments: Optional[int] = None, rtol: float = 1e-4,
                      moment_convention: str = "discrete_ordinate", expansion: bool = False,
                      rtol_back: Optional[float] = None, threads: Optional[int] = None, allow_gain: bool = False,
                      length_unit: str = "um", max_spheres: Optional[int] = None,
                      errors: str = "raise") -> Population:
    """Per-particle mean optical properties of coated spheres: a core in a
    concentric shell, distribution being that of the outer radius r.

    Exactly one of core_volume_fraction (f in [0, 1]: the core's radius is
    r f^(1/3)) and shell_thickness (t >= 0 in the length unit: the core's
    radius is r - t, a particle no larger than t all shell) is given.
    m_core and m_shell are the two materials' indices (n + ik, one or one
    per wavelength). The spheres are computed by the layered series in
    double precision, for outer size parameters up to about 2950; every
    other argument, the error control and the result are population's,
    the result recording m (the shell's index), m_core and the coating.
    """
    args = _Arguments(wavelength, medium, angles, moments, rtol, moment_convention, expansion, rtol_back, threads,
                      allow_gain, length_unit, max_spheres, errors)
    if not isinstance(distribution, Distribution):
        raise TypeError(f"distribution must be a Distribution (of the outer radius), got {distribution!r}")
    if (core_volume_fraction is None) == (shell_thickness is None):
        raise ValueError("give exactly one of core_volume_fraction= and shell_thickness=")
    if core_volume_fraction is not None:
        value = real_scalar(core_volume_fraction, "core_volume_fraction")
        coating = (_abi.CORE_VOLUME_FRACTION, value, f"core volume fraction {value:g}")
    else:
        value = real_scalar(shell_thickness, "shell_thickness")
        coating = (_abi.SHELL_THICKNESS, value, f"shell thickness {value:g} {args.length_unit}")
    indices = (_as_index(m_core, "m_core", args.allow_gain), _as_index(m_shell, "m_shell", args.allow_gain))
    return _population(args, [(distribution, indices, 1.0)], coating, 2)


__all__ = ["BulkCoefficients", "BulkError", "Expansion", "Population", "PopulationError", "coated_population",
           "population"]
