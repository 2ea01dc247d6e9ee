"""Pictures of single spheres with matplotlib: the phase function of one
sphere for both polarisations, and the efficiencies over a sweep of sizes.

Each function draws into the axes it is given (a new figure otherwise)
and returns them, so that a script adds its own labels or saves the
figure as it likes. matplotlib is needed only here.
"""
from typing import Any, Optional

import numpy as np

from .derived import parallel_intensity, perpendicular_intensity, phase_function


def _axes(ax: Any) -> Any:
    if ax is not None:
        return ax
    import matplotlib.pyplot as plt
    return plt.subplots(figsize=(7, 4.2), dpi=110)[1]


def _index_text(m: complex) -> str:
    return f"{m.real:g}{m.imag:+g}i"


def plot_phase_function(result: Any, ax: Optional[Any] = None) -> Any:
    """Draws the phase function of one sphere (a MieResult) per steradian
    against the scattering angle in degrees, on a logarithmic axis:
    unpolarised, and |S1|^2 and |S2|^2 normalised the same way
    (pi x^2 qsca), each integrating to 1 over the sphere in the mean.
    Returns the axes."""
    ax = _axes(ax)
    norm = float(result.x) ** 2 * np.pi * float(result.qsca)
    ax.semilogy(result.angles, perpendicular_intensity(result) / norm, label="perpendicular, |S1|²/(πx²Qsca)")
    ax.semilogy(result.angles, parallel_intensity(result) / norm, label="parallel, |S2|²/(πx²Qsca)")
    ax.semilogy(result.angles, phase_function(result), "k", lw=1.2, label="phase function (unpolarised)")
    ax.set_xlim(0, 180)
    ax.set_xlabel("scattering angle (degrees)")
    ax.set_ylabel("per steradian")
    size = f"x = {result.x:g}" if result.radius is None else \
        f"r = {result.radius:g} {result.length_unit}, λ = {result.wavelength:g} {result.length_unit}"
    ax.set_title(f"{size}, m = {_index_text(result.m)}: Qext {result.qext:.4g}, Qsca {result.qsca:.4g}, "
                 f"g {result.g:.3g}", fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    return ax


def plot_efficiencies(result: Any, ax: Optional[Any] = None) -> Any:
    """Draws qext, qsca, qback and g of a one-dimensional sweep of sizes (a
    Spheres result) against the size parameter, or against the radius
    when the spheres were given by their size, on a logarithmic size axis.
    Rejected spheres leave gaps. Returns the axes."""
    ax = _axes(ax)
    if np.ndim(result.x) != 1:
        raise ValueError(f"plot_efficiencies draws a one-dimensional sweep, got shape {np.shape(result.x)}")
    if result.radius is None:
        size, label = result.x, "size parameter x"
    else:
        size, label = result.radius, f"radius ({result.length_unit})"
    for name in ("qext", "qsca", "qback", "g"):
        ax.semilogx(size, getattr(result, name), label=name)
    ax.set_xlabel(label)
    ax.set_ylabel("efficiency; g")
    m = np.unique(result.m)
    ax.set_title(f"m = {_index_text(complex(m[0]))}" if m.size == 1 else f"{m.size} indices", fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    return ax
