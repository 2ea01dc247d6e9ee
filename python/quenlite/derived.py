"""Quantities derived from S1 and S2 alone; no series is summed here.

Conventions: S1 belongs to light polarised perpendicular to the scattering
plane, S2 to light polarised parallel to it. The Mueller elements are those
of the scattering matrix relating incident and scattered Stokes vectors,
up to the factor 1/(k r)^2:
    S11 = (|S2|^2 + |S1|^2)/2,   S12 = (|S2|^2 - |S1|^2)/2,
    S33 = Re(S2 S1*),            S34 = Im(S2 S1*).
"""
from typing import Any, Tuple

import numpy as np


def perpendicular_intensity(result: Any) -> np.ndarray:
    """|S1|^2: scattered intensity for perpendicular polarisation."""
    return np.abs(result.S1.astype(np.complex128)) ** 2


def parallel_intensity(result: Any) -> np.ndarray:
    """|S2|^2: scattered intensity for parallel polarisation."""
    return np.abs(result.S2.astype(np.complex128)) ** 2


def mueller(result: Any) -> Tuple[np.ndarray, np.ndarray, np.ndarray, np.ndarray]:
    """(S11, S12, S33, S34) on the result's angles."""
    s1 = result.S1.astype(np.complex128)
    s2 = result.S2.astype(np.complex128)
    i1, i2 = np.abs(s1) ** 2, np.abs(s2) ** 2
    cross = s2 * np.conj(s1)
    return (i2 + i1) / 2, (i2 - i1) / 2, cross.real, cross.imag


def degree_of_polarisation(result: Any) -> np.ndarray:
    """-S12/S11 = (|S1|^2 - |S2|^2)/(|S1|^2 + |S2|^2) for unpolarised
    incident light; positive when the scattered light is polarised
    perpendicular to the scattering plane."""
    s11, s12, _, _ = mueller(result)
    return -s12 / s11


def phase_function(result: Any, normalisation: str = "unit") -> np.ndarray:
    """The phase function p(theta) per steradian on the result's angles.

    normalisation "unit":   p = S11 / (pi x^2 qsca), so that the integral of
                            p over the sphere is 1;
    normalisation "albedo": p = S11 / (pi x^2 qext), so that it integrates
                            to the single-scattering albedo qsca/qext.
    Both follow from C = (1/k^2) * integral of S11 over the sphere.
    """
    s11 = mueller(result)[0]
    if normalisation == "unit":
        q = result.qsca
    elif normalisation == "albedo":
        q = result.qext
    else:
        raise ValueError(f"normalisation must be 'unit' or 'albedo', got {normalisation!r}")
    # [..., None] lines the per-sphere values up with the angle axis of a
    # result for many spheres.
    x = np.asarray(result.x, dtype=float)[..., None]
    return s11 / (np.pi * x ** 2 * np.asarray(q, dtype=float)[..., None])


def integrate_over_sphere(result: Any, values: Any) -> Any:
    """The integral of values(theta) over all directions, 2 pi times the
    trapezoidal integral of values * sin(theta) over the result's angles
    (the last axis of values)."""
    theta = np.radians(np.asarray(result.angles, dtype=float))
    f = np.asarray(values, dtype=float) * np.sin(theta)
    # The trapezoidal rule written out: numpy renamed its function between
    # major versions, and this works with both.
    total = np.pi * np.sum((f[..., 1:] + f[..., :-1]) * np.diff(theta), axis=-1)
    return float(total) if total.ndim == 0 else total
