"""quenlite: Mie scattering by a homogeneous sphere, from Python.

    >>> import quenlite
    >>> r = quenlite.mie(1.0, 1.5 + 0j, nang=3)
    >>> round(r.qext, 6), round(r.qback, 6), round(r.g, 6)
    (0.215097, 0.186586, 0.198942)

The numbers come from the quenlite shared library, found through the
QUENLITE_LIBRARY environment variable, then beside this package, then on
the system's search path.
"""
from ._library import LibraryNotFound
from ._limits import MAX_ANGLES, MAX_TABLE, MIN_INDEX, MIN_SIZE
from ._mie import MieResult, Sweep, mie, sweep
from .derived import (degree_of_polarisation, integrate_over_sphere, mueller, parallel_intensity,
                      perpendicular_intensity, phase_function)

__all__ = [
    "LibraryNotFound", "MAX_ANGLES", "MAX_TABLE", "MIN_INDEX", "MIN_SIZE", "MieResult", "Sweep", "mie", "sweep",
    "degree_of_polarisation", "integrate_over_sphere", "mueller", "parallel_intensity", "perpendicular_intensity",
    "phase_function",
]
__version__ = "1.0.0"

from ._table_plot import plot_table
from .table import table
__all__ += ["plot_table", "table"]
