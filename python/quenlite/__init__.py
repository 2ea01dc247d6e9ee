"""quenlite: Mie scattering by a homogeneous sphere, from Python.

    >>> import quenlite
    >>> r = quenlite.mie(1.0, 1.5 + 0j, nang=3)
    >>> round(r.qext, 6), round(r.qback, 6), round(r.g, 6)
    (0.215097, 0.186586, 0.198942)
    >>> r = quenlite.mie(m=1.5, radius=0.1, wavelength=0.55, nang=2)   # micrometres
    >>> round(r.x, 5), round(r.c_ext, 7)
    (1.1424, 0.0106223)

mie computes one sphere; spheres and spheres_at many in one call of the
batch library; population integrates over a size distribution and table
builds lookup tables. Each takes the sphere by its size parameter x, or
by radius= (or diameter=) and wavelength= in one length unit with
medium= around it. m is a complex number n + ik, a positive k absorbing.

The numbers come from the quenlite shared libraries: libquenlite.so,
found through $QUENLITE_LIBRARY, then inside this package (pip install
puts both there), then on the system's search path; and
libquenlite_batch.so, found through $QUENLITE_BATCH_LIBRARY, then inside
this package, then beside the libquenlite.so found, then on the system's
search path.
"""
__version__ = "1.1.0"

from ._library import LibraryNotFound
from ._checks import UnitsWarning
from ._limits import MAX_ANGLES, MAX_TABLE, MIN_INDEX, MIN_SIZE
from ._mie import MieResult, Sweep, mie, sweep
from ._batch import Spheres, coefficients, spheres, spheres_at, status_text
from ._layered import LayeredSpheres, coated, layered, layered_at
from .derived import (degree_of_polarisation, integrate_over_sphere, mueller, parallel_intensity,
                      perpendicular_intensity, phase_function)
from .distributions import Distribution, binned, gamma, lognormal, modified_gamma, power_law, tabulated
from .population import (BulkCoefficients, BulkError, Expansion, Population, PopulationError, coated_population,
                         population)
from .plotting import plot_efficiencies, plot_phase_function
from ._table_plot import plot_table
from .table import table
