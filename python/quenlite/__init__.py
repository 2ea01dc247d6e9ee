"""quenlite: Mie scattering by a homogeneous sphere, from Python.

    >>> import quenlite
    >>> r = quenlite.mie(1.0, 1.5 + 0j, nang=3)
    >>> round(r.qext, 6), round(r.qback, 6), round(r.g, 6)
    (0.215097, 0.186586, 0.198942)

The numbers come from the quenlite shared libraries: libquenlite.so,
found through $QUENLITE_LIBRARY, then beside this package, then on the
system's search path; and libquenlite_batch.so (spheres, spheres_at,
coefficients, sweep), found through $QUENLITE_BATCH_LIBRARY, then beside
this package, then beside the libquenlite.so found, then on the system's
search path.
"""
__version__ = "1.1.0"

from ._library import LibraryNotFound
from ._checks import UnitsWarning
from ._limits import MAX_ANGLES, MAX_TABLE, MIN_INDEX, MIN_SIZE
from ._mie import MieResult, Sweep, mie, sweep
from ._batch import Spheres, coefficients, spheres, spheres_at, status_text
from .derived import (degree_of_polarisation, integrate_over_sphere, mueller, parallel_intensity,
                      perpendicular_intensity, phase_function)
from .distributions import Distribution, gamma, lognormal, modified_gamma, power_law, tabulated
from .population import Expansion, Population, PopulationError, population
from .plotting import plot_efficiencies, plot_phase_function
from ._table_plot import plot_table
from .table import table
