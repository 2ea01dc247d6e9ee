"""Layered spheres (a core in concentric shells) through the batch library.

The layer axis is the last axis of x and m, innermost layer first; the
leading axes broadcast against each other as numpy's do and give the shape
of the results. Each function makes exactly one call into
libquenlite_batch.so.
"""
import ctypes
import math
from dataclasses import dataclass
from typing import Any, Optional, Tuple

import numpy as np

from . import _library
from ._batch import Spheres, _call, _check_errors, _result_fields, _set_rejected_nan, grid_angles, status_text
from ._checks import angle_count, complex_array, cosine_array, real_array, thread_count, to_float32

_declared = set()


def _batch_library() -> ctypes.CDLL:
    """libquenlite_batch with the layered functions declared."""
    lib = _library.load_batch()[0]
    if id(lib) not in _declared:
        c_int, c_long, ptr = ctypes.c_int, ctypes.c_long, ctypes.c_void_p
        lib.quenlite_layered_spheres.argtypes = [c_long, c_int, ptr, ptr, ptr, c_int] + [ptr] * 8 + [ptr, c_int]
        lib.quenlite_layered_spheres.restype = c_int
        lib.quenlite_layered_spheres_at.argtypes = ([c_long, c_int, ptr, ptr, ptr, c_long, ptr] + [ptr] * 8 +
                                                    [ptr, c_int])
        lib.quenlite_layered_spheres_at.restype = c_int
        _declared.add(id(lib))
    return lib


@dataclass(frozen=True)
class LayeredSpheres(Spheres):
    """Scattering by many layered spheres, one per element of the broadcast
    leading shape of x and m.

    x (float32) and m (complex64) are the requests as the library saw them,
    with the layer axis last (innermost first): x the size parameter of each
    layer's outer radius, m each layer's index relative to the medium.
    qext, qsca, qback and g (float32) have the leading shape and refer to
    the outer radius; S1 and S2 (complex64) add the angle axis, `angles` in
    degrees for layered(), the cosines `mu` for layered_at(), or are None.
    status (int32) is 0 where the library accepted the sphere; elsewhere
    every output is NaN and status_text(code) says why.
    """

    @property
    def layers(self) -> int:
        """The number of layers of each sphere."""
        return int(self.x.shape[-1])


def _refuse_pairs(m: Any, name: str) -> None:
    if isinstance(m, tuple):
        raise ValueError(f"{name} must be complex numbers n + ik (for example 1.5 + 0.01j), one per layer in a "
                         f"list or array; a tuple such as {m!r} could be a pair (n, k) or two layers")


def _medium_index(medium: Any) -> float:
    if isinstance(medium, (bool, np.bool_)) or not isinstance(medium, (int, float, np.integer, np.floating)):
        raise ValueError(f"medium must be the real refractive index of the surrounding medium, got {medium!r}")
    n = float(medium)
    if not (math.isfinite(n) and n > 0):
        raise ValueError(f"medium must be a positive, finite refractive index, got {n!r}")
    return n


def _size_parameters(x: Any, m: Any, radius: Any, diameter: Any, wavelength: Any,
                     medium: Any) -> Tuple[np.ndarray, np.ndarray]:
    """x and m as arrays, from the size parameters and relative indices or
    from the physical form: x = 2 pi r medium / wavelength, m / medium."""
    if m is None:
        raise ValueError("m is required: the refractive index of each layer, innermost first")
    _refuse_pairs(m, "m")
    n_medium = _medium_index(medium)
    ma = complex_array(m, "m")
    physical = radius is not None or diameter is not None or wavelength is not None
    if x is not None:
        if physical:
            raise ValueError("give either x (size parameters) or radius/diameter with wavelength, not both")
        if n_medium != 1.0:
            raise ValueError("medium applies to the physical form (radius or diameter with wavelength); "
                             "with x, m is already relative to the medium")
        return real_array(x, "x"), ma
    if (radius is None) == (diameter is None):
        raise ValueError("give x, or exactly one of radius and diameter together with wavelength")
    if wavelength is None:
        raise ValueError("wavelength (in vacuum, in the unit of the radii) is required with radius or diameter")
    lam = real_array(wavelength, "wavelength")
    if not bool(np.all(np.isfinite(lam) & (lam > 0))):
        raise ValueError("wavelength must be positive and finite")
    r = real_array(radius, "radius") if radius is not None else real_array(diameter, "diameter") / 2.0
    # The wavelength broadcasts over the spheres, not over the layers.
    lam_b = np.asarray(lam, dtype=np.float64)[..., np.newaxis]
    with np.errstate(over="ignore", invalid="ignore"):
        return 2.0 * np.pi * r * n_medium / lam_b, ma / n_medium


class _LayeredRequest:
    """x and m broadcast against each other, layer axis last, float32."""

    def __init__(self, x: np.ndarray, m: np.ndarray):
        try:
            shape = np.broadcast_shapes(x.shape, m.shape)
        except ValueError:
            raise ValueError(f"x of shape {x.shape} and m of shape {m.shape} do not broadcast "
                             "(the layer axis is the last)") from None
        if shape == ():
            shape = (1,)
        if shape[-1] < 1:
            raise ValueError("each sphere needs at least one layer")
        self.full = shape
        self.shape = shape[:-1]
        self.layers = shape[-1]
        self.x = to_float32(np.broadcast_to(x, shape))
        mb = np.broadcast_to(m, shape)
        self.m_re = to_float32(mb.real)
        self.m_im = to_float32(mb.imag) if m.dtype.kind == "c" else np.zeros(shape, np.float32)
        if bool((self.m_im < 0).any()):
            raise ValueError("a negative imaginary part of m: here a positive imaginary part absorbs (m = n + ik); "
                             "for data in the convention m = n - ik pass the complex conjugate")
        self.count = int(np.prod(self.shape, dtype=np.int64))

    def m(self) -> np.ndarray:
        m = np.empty(self.full, np.complex64)
        m.real, m.imag = self.m_re, self.m_im
        return m


def _first_rejection(req: _LayeredRequest, status: np.ndarray) -> ValueError:
    flat = int(np.flatnonzero(status.reshape(-1))[0])
    index = np.unravel_index(flat, req.shape) if req.shape else ()
    where = (f"element {index[0] if len(index) == 1 else tuple(int(i) for i in index)}" if index
             else "the sphere")
    x = req.x.reshape(-1, req.layers)[flat].tolist()
    m = [complex(a, b) for a, b in zip(req.m_re.reshape(-1, req.layers)[flat], req.m_im.reshape(-1, req.layers)[flat])]
    code = int(status.reshape(-1)[flat])
    rejected = int(np.count_nonzero(status))
    others = f" ({rejected - 1} more rejected; errors='nan' keeps going)" if rejected > 1 else ""
    return ValueError(f"{where} (x = {x}, m = {m}) was rejected: {status_text(code)}{others}")


def _run(function: str, req: _LayeredRequest, nangles: int, amplitudes: bool, angle_args: Tuple[Any, ...],
         threads: Optional[int], errors: str) -> dict:
    _check_errors(errors)
    eff, amp, status, rejected = _call(function, req.shape, req.x, req.m_re, req.m_im, nangles, amplitudes,
                                       angle_args, thread_count(threads), leading=(req.count, req.layers),
                                       lib=_batch_library())
    if rejected:
        if errors == "raise":
            raise _first_rejection(req, status)
        _set_rejected_nan(eff, amp, status)
    return _result_fields(req.x, req.m(), eff, amp, status)


def layered(x: Any = None, m: Any = None, nang: int = 2, *, radius: Any = None, diameter: Any = None,
            wavelength: Any = None, medium: Any = 1.0, amplitudes: bool = True, threads: Optional[int] = None,
            errors: str = "raise") -> LayeredSpheres:
    """Mie scattering by spheres of concentric layers, many in one call.

    x: size parameters 2 pi r_j / wavelength of each layer's outer radius
       r_j, layer axis last and innermost first, non-decreasing outward (the
       last is the whole particle's).
    m: each layer's refractive index relative to the medium, n + ik with
       k >= 0 absorbing, broadcast against x (a scalar gives every layer the
       same index; a list of one index per layer applies to every sphere).
    radius, diameter, wavelength, medium: the physical form instead of x:
       the layers' outer radii (or diameters) and the vacuum wavelength in
       one unit, and the real index of the surrounding medium; then
       x = 2 pi r medium / wavelength and m is each layer's own index,
       divided by medium. wavelength broadcasts over the spheres.
    nang, amplitudes, threads, errors: as for spheres().

    One layer is the homogeneous sphere (the same acceptance as spheres(),
    the results of the layered double-precision series rounded once).
    """
    nang = angle_count(nang)
    xa, ma = _size_parameters(x, m, radius, diameter, wavelength, medium)
    req = _LayeredRequest(xa, ma)
    fields = _run("quenlite_layered_spheres", req, 2 * nang - 1, amplitudes, (nang,), threads, errors)
    return LayeredSpheres(angles=grid_angles(nang), mu=None, **fields)


def layered_at(x: Any = None, m: Any = None, mu: Any = None, *, radius: Any = None, diameter: Any = None,
               wavelength: Any = None, medium: Any = 1.0, threads: Optional[int] = None,
               errors: str = "raise") -> LayeredSpheres:
    """Like layered, with the amplitudes at any cosines of the scattering
    angle: mu is a one-dimensional array-like of values in [-1, 1], in
    double precision, shared by all spheres. The efficiencies are the same
    bits as from layered()."""
    if mu is None:
        raise ValueError("mu is required: the cosines of the scattering angles")
    mus = cosine_array(mu)
    xa, ma = _size_parameters(x, m, radius, diameter, wavelength, medium)
    req = _LayeredRequest(xa, ma)
    fields = _run("quenlite_layered_spheres_at", req, mus.size, True, (mus.size, mus.ctypes.data), threads, errors)
    mus.flags.writeable = False
    return LayeredSpheres(angles=None, mu=mus, **fields)


def coated(core: Any, shell: Any, m_core: Any, m_shell: Any, nang: int = 2, *, wavelength: Any = None,
           diameter: bool = False, medium: Any = 1.0, amplitudes: bool = True, threads: Optional[int] = None,
           errors: str = "raise") -> LayeredSpheres:
    """A core in one shell: layered() with two layers.

    core, shell: the size parameters of the core and of the whole particle
       (shell >= core); with wavelength, their radii (diameters when
       diameter=True) in the unit of the wavelength.
    m_core, m_shell: the two indices, relative to the medium with size
       parameters, the materials' own with wavelength (divided by medium).
    All four broadcast against each other; the results have their shape.
    """
    _refuse_pairs(m_core, "m_core")
    _refuse_pairs(m_shell, "m_shell")
    sizes = np.stack(np.broadcast_arrays(real_array(core, "core"), real_array(shell, "shell")), axis=-1)
    indices = np.stack(np.broadcast_arrays(complex_array(m_core, "m_core"), complex_array(m_shell, "m_shell")),
                       axis=-1)
    if wavelength is None:
        if diameter:
            raise ValueError("diameter=True needs wavelength: without it core and shell are size parameters")
        return layered(sizes, indices, nang, medium=medium, amplitudes=amplitudes, threads=threads, errors=errors)
    key = "diameter" if diameter else "radius"
    return layered(None, indices, nang, wavelength=wavelength, medium=medium, amplitudes=amplitudes,
                   threads=threads, errors=errors, **{key: sizes})
