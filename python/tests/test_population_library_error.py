"""The library's own error of qsca over a population (library_error), as
the engine computes it: its reading of the accuracy map against the
single-sphere API's, cell by cell, and its largest value over the radii a
population weights."""
import math
import sys

import numpy as np
import pytest

import quenlite
from quenlite import _population_abi as abi
from quenlite._accuracy import expected_relative_error


def engine_values(p, quantity):
    """The engine's values and errors of a quantity, one per wavelength."""
    lib = abi.library()
    address = p._result.address
    n = lib.quenlite_population_result_wavelengths(address)
    values, errors = np.empty(n), np.empty(n)
    assert lib.quenlite_population_result_get(address, quantity, values.ctypes.data, errors.ctypes.data) == 0
    return values, errors


def as_float(m):
    """The relative index as the library computes its spheres: in float."""
    return complex(np.complex64(m))


def test_the_engine_reads_the_map_as_the_single_sphere_api_does():
    # Spheres of radius 1 within a few per cent (sigma_g = 1.01: the radii
    # carried lie within 3.7 % of it), one size parameter and index per
    # wavelength; rtol and budget as small as allowed, since only the range
    # matters here.
    cases = []
    centres_x = 10.0 ** (-5.75 + 0.5 * np.arange(12))
    centres_d = 10.0 ** (-3.75 + 0.5 * np.arange(8))
    for i, x in enumerate(centres_x):
        for j, d in enumerate(centres_d):
            m = as_float([1 + d, 1 - d, 1 + 1j * d, 1 + d * (0.6 + 0.8j)][(i + j) % 4])
            cases.append((x, m, expected_relative_error(x, m)))
    # On the edges between columns, inside the grid's slack: pure
    # imaginary offsets whose float lies within 6e-8 of the power of ten
    # (the last, |m - 1| = 1, the map's end), and real ones on either side
    # of the edge as the float falls.
    for j in range(9):
        d = float(np.float32(10.0 ** (-4 + 0.5 * j)))
        for x in centres_x[j::4]:
            for m in (1 + 1j * d, as_float(1 - d if j < 8 else 1 + d)):
                cases.append((x, m, expected_relative_error(x, m)))
    # On the edges between rows, and x = 1 where the map ends: the range
    # takes both cells (the radii carried reach past 2 % on either side).
    for i, x in enumerate(10.0 ** (-5.5 + 0.5 * np.arange(12))):
        m = as_float(1 + centres_d[i % 8])
        cases.append((x, m, max(expected_relative_error(x / 1.02, m), expected_relative_error(x * 1.02, m))))
    # Below the map the bound grows as |m - 1|^-2; beyond it, 0.
    for x, m in [(2e-6, 1 + 2.0 ** -14), (3e-4, 1 - 2.0 ** -20), (0.05, 1 + 2.0 ** -23),
                 (0.5, 1 + 1j * float(np.float32(1e-6))), (3.0, 1.001), (2e-3, 2.5), (0.1, 1 + 1.0078125j)]:
        cases.append((x, m, expected_relative_error(x, m)))
    x, m, expected = (np.array(c) for c in zip(*cases))
    with pytest.warns(RuntimeWarning, match="library's own error"):
        p = quenlite.population(quenlite.lognormal(1.0, 1.01), 2 * np.pi / x, m, rtol=0.5, max_spheres=1000,
                                errors="nan")
    values, errors = engine_values(p, abi.LIBRARY_ERROR)
    np.testing.assert_array_equal(values, expected)
    assert not errors.any()
    assert p.library_error == expected.max() and isinstance(p.library_error, float)


def bounds_over_carried_radii(dist, k, m, r_low, r_high, share):
    """The single-sphere bound over dense radii of [r_low, r_high] whose
    volume density exceeds share of its largest there."""
    r = np.geomspace(r_low, r_high, 20001)
    w = dist.pdf(r) * r ** 3
    return float(expected_relative_error(k * r[w > share * w.max()], as_float(m)).max())


LOGNORMAL_10NM = quenlite.lognormal(0.01, 1.5)


@pytest.mark.filterwarnings("ignore:the library's own error")
@pytest.mark.parametrize("parts,wavelength,m", [
    # x << 1 with an index close to 1, alone and over a spectrum.
    (LOGNORMAL_10NM, 10.0, 1.001),
    (LOGNORMAL_10NM, [1.0, 10.0, 100.0], [1.001, 0.999 + 0.001j, 1.0001]),
    # The radii carried end just past x = 0.01, where the bound triples.
    (quenlite.lognormal(0.01, 1.15), 10.33, 1.02),
    # An ordinary aerosol: the map's last columns, where the error is small.
    (quenlite.lognormal(0.1, 1.8), 0.55, 1.43 + 1e-8j),
    # Beyond the map's sizes and beyond its indices: 0.
    (quenlite.lognormal(1.0, 1.5), 0.55, 1.53 + 0.01j),
    (quenlite.lognormal(0.05, 1.5), 0.55, 1.95 + 0.79j),
    # An external mixture: the largest over its components.
    ([(LOGNORMAL_10NM, 1.001, 0.5), (quenlite.lognormal(1.0, 1.5), 1.53 + 0.01j, 0.5)], 10.0, None),
])
def test_a_population_s_library_error_is_the_bound_over_the_radii_it_weights(parts, wavelength, m):
    p = quenlite.population(parts, wavelength, m, rtol=1e-3)
    values, errors = engine_values(p, abi.LIBRARY_ERROR)
    r_low, _ = engine_values(p, abi.R_LOW)
    r_high, _ = engine_values(p, abi.R_HIGH)
    components = parts if m is None else [(parts, m, 1.0)]
    wavelengths = np.atleast_1d(wavelength)
    for w, value in enumerate(values):
        k = 2 * np.pi / wavelengths[w]
        # The engine samples 64 radii: its carried range lies between those
        # of a share twice and half as large.
        inner, outer = (max(bounds_over_carried_radii(d, k, np.atleast_1d(mc)[w % np.size(mc)], r_low[w], r_high[w],
                                                      share) for d, mc, _ in components) for share in (2e-3, 5e-4))
        assert inner <= value <= outer, (w, inner, value, outer)
    assert not errors.any() and p.library_error == values.max()


def test_the_warning_comes_once_where_the_library_error_exceeds_rtol(recwarn):
    p = quenlite.population(LOGNORMAL_10NM, 10.0, 1.001, rtol=1e-4)
    assert [str(w.message)[:55] for w in recwarn] == ["the library's own error of qsca reaches 0.00019 relativ"]
    assert p.library_error == 1.9e-4 and p.status == 0
    recwarn.clear()
    assert quenlite.population(LOGNORMAL_10NM, 10.0, 1.001, rtol=1e-3).library_error == 1.9e-4
    assert not recwarn.list


def test_an_index_of_exactly_one_relative_has_no_bound():
    # Particles matched to their medium: qsca is nothing but rounding
    # noise. The engine reports the largest finite double (so that the
    # value stays a number), Python infinity; the wavelength fails on its
    # own integration, not on this value.
    with pytest.warns(RuntimeWarning, match="reaches inf relative"):
        p = quenlite.population(LOGNORMAL_10NM, 10.0, 1.33, medium=1.33, rtol=0.5, errors="nan")
    values, errors = engine_values(p, abi.LIBRARY_ERROR)
    assert values.tolist() == [sys.float_info.max] and errors.tolist() == [0.0]
    assert p.library_error == math.inf
    message = abi.library().quenlite_population_result_message(p._result.address).decode()
    assert "sphere evaluations" in message and "not finite" not in message
