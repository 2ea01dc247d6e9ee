"""How requests are written: sizes and a wavelength in place of x, the
complex index as one number, and the values numpy would misread."""
import math
import warnings

import numpy as np
import pytest

import quenlite


def bits(a):
    return np.ascontiguousarray(a).tobytes()


def test_radius_and_wavelength_give_the_bits_of_the_size_parameter_formed_as_populations_form_it():
    r, wl, medium = np.array([0.05, 0.3, 1.7]), np.array([[0.44], [0.55]]), 1.33
    m = 1.53 + 0.008j
    x = (2 * np.pi * medium / wl) * r  # the wavenumber in the medium first, as population() forms it
    by_x = quenlite.spheres(x, m / medium, 4)
    by_size = quenlite.spheres(m=m, radius=r, wavelength=wl, medium=medium, nang=4)
    assert bits(by_size.x) == bits(by_x.x) and bits(by_size.m) == bits(by_x.m)
    assert bits(by_size.qext) == bits(by_x.qext) and bits(by_size.S2) == bits(by_x.S2)
    by_diameter = quenlite.spheres(m=m, diameter=2 * r, wavelength=wl, medium=medium, nang=4)
    assert bits(by_diameter.qsca) == bits(by_size.qsca)
    one = quenlite.mie(m=m, radius=0.3, wavelength=0.55, medium=medium, nang=4)
    assert bits(np.float32(one.qext)) == bits(by_size.qext[1, 1]) and bits(one.S1) == bits(by_size.S1[1, 1])
    at = quenlite.spheres_at(m=m, radius=r, wavelength=wl, medium=medium, mu=[1.0, -1.0])
    assert bits(at.qback) == bits(by_size.qback)


def test_the_physical_form_is_recorded_with_its_unit_and_gives_cross_sections():
    one = quenlite.mie(m=1.5, radius=0.25, wavelength=0.633, length_unit="um", nang=2)
    assert (one.radius, one.wavelength, one.medium, one.length_unit) == (0.25, 0.633, 1.0, "um")
    assert one.c_ext == pytest.approx(one.qext * math.pi * 0.25 ** 2, rel=1e-15)
    assert one.c_abs == pytest.approx(one.c_ext - one.c_sca, abs=1e-12)
    many = quenlite.spheres(m=1.5, diameter=[200.0, 500.0], wavelength=633.0, length_unit="nm")
    assert many.length_unit == "nm" and np.array_equal(many.radius, [100.0, 250.0])
    assert np.allclose(many.c_sca, many.qsca.astype(float) * np.pi * many.radius ** 2, rtol=1e-15)
    plain = quenlite.mie(1.0, 1.5, 2)
    assert plain.radius is None and plain.length_unit is None and plain.c_ext is None


def test_a_lossless_sphere_in_a_medium_conserves_energy_and_keeps_the_relative_index():
    # Physics, not formulas: without absorption everything extinguished is scattered.
    r = quenlite.spheres(m=1.6, radius=np.geomspace(0.01, 3, 40), wavelength=0.5, medium=1.33)
    assert np.allclose(r.qext, r.qsca, rtol=2e-5)
    assert np.allclose(r.m, np.complex64(1.6 / 1.33))


@pytest.mark.parametrize("call, message", [
    (lambda: quenlite.mie(1.0, 1.5, radius=0.1, wavelength=0.5), "either the size parameter x, or radius"),
    (lambda: quenlite.mie(1.0, 1.5, medium=1.33), "medium= goes with radius="),
    (lambda: quenlite.mie(m=1.5, radius=0.1), "need wavelength="),
    (lambda: quenlite.mie(m=1.5, radius=0.1, diameter=0.2, wavelength=0.5), "one of them"),
    (lambda: quenlite.mie(m=1.5, wavelength=0.5), "radius= or diameter="),
    (lambda: quenlite.mie(m=1.5, radius=0.1, wavelength=0.0), "wavelength must be positive"),
    (lambda: quenlite.mie(m=1.5, radius=0.1, wavelength=0.5, medium=-1), "medium must be a positive"),
    (lambda: quenlite.spheres(m=1.5, radius=[0.1, 0.2], wavelength=[0.4, 0.5, 0.6]), "do not broadcast"),
    (lambda: quenlite.spheres(m=1.5, radius=[-0.1], wavelength=0.5), r"radius = -0\.1, wavelength = 0\.5 um"),
    (lambda: quenlite.mie(m=1.5, radius=-0.1, wavelength=0.5), r"radius -0\.1, wavelength 0\.5 um: .*not positive"),
])
def test_incomplete_or_contradictory_physical_requests_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize("radius, wavelength, warned", [
    (0.1, 550.0, False),       # x = 1.1e-3: small, but a sphere one may mean
    (1e-7, 0.55, True),        # a radius in metres against a wavelength in micrometres
    (100.0, 0.55, False),
    (1e3, 0.055, True),        # every x above the library's limit: nanometres against micrometres
])
def test_sizes_and_wavelength_in_different_units_draw_a_warning(radius, wavelength, warned):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            quenlite.spheres(m=1.5, radius=[radius, radius / 2], wavelength=wavelength)
        except ValueError:
            pass  # the library may reject those spheres; the warning comes first
    units = [w for w in caught if issubclass(w.category, quenlite.UnitsWarning)]
    assert bool(units) == warned, [str(w.message) for w in caught]
    if warned:
        assert "same length unit ('um')" in str(units[0].message) and units[0].filename == __file__


@pytest.mark.parametrize("call", [
    lambda: quenlite.mie(1.0, (1.5, 0.01)),
    lambda: quenlite.mie(1.0, [1.5, 0.01]),
    lambda: quenlite.spheres([1.0, 2.0], (1.5, 0.01)),
    lambda: quenlite.spheres([1.0, 2.0], [(1.5, 0.01), (1.33, 0.0)]),
    lambda: quenlite.spheres_at([1.0, 2.0], (1.5, 0), [1.0]),
    lambda: quenlite.coefficients(1.0, (1.5, 0.01)),
    lambda: quenlite.mie(m=(1.5, 0.01), radius=0.1, wavelength=0.5),
])
def test_two_reals_for_the_index_are_refused_with_the_way_to_write_it(call):
    with pytest.raises(ValueError, match=r"two real numbers, not one complex index: write m=1\.5\+0\.01j"):
        call()


def test_the_index_refusal_does_not_catch_arrays_of_real_indices():
    r = quenlite.spheres([1.0, 2.0], [1.33, 1.5])
    assert np.array_equal(r.m, np.complex64([1.33, 1.5]))
    assert quenlite.spheres([1.0, 2.0], np.array([1.5, 0.01])).status.tolist() == [0, 0]


@pytest.mark.parametrize("call, message", [
    (lambda: quenlite.mie(1.0, "1.5+0.01j"), r"m must be complex numbers, got '1\.5\+0\.01j': write m="),
    (lambda: quenlite.spheres([1.0], ["glass"]), "m must be complex numbers.*write m=1.5"),
    (lambda: quenlite.spheres([1.0], [object()]), "m must be complex numbers"),
    (lambda: quenlite.spheres([1.0, None], 1.5), r"x must be numbers, got None in \[1.0, None\]"),
    (lambda: quenlite.spheres([1.0], [1.5, None]), "m must be numbers, got None"),
    (lambda: quenlite.spheres(np.ma.masked_array([1.0, 2.0], [0, 1]), 1.5), "masked array with masked elements"),
    (lambda: quenlite.spheres(1.0, np.ma.masked_array([1.5, 2.0], [1, 0])), "m is a masked array"),
    (lambda: quenlite.status_text(2 ** 32 + 1), "not a status code"),
    (lambda: quenlite.status_text(1.7), "a status code is an integer"),
    (lambda: quenlite.status_text(True), "must be a number, got the boolean"),
])
def test_values_numpy_would_convert_silently_are_refused(call, message):
    with pytest.raises(ValueError, match=message):
        call()


def test_a_masked_array_without_masked_elements_is_computed():
    r = quenlite.spheres(np.ma.masked_array([1.0, 2.0], [0, 0]), 1.5)
    assert bits(r.qext) == bits(quenlite.spheres([1.0, 2.0], 1.5).qext)


def test_a_positive_size_parameter_that_rounds_to_zero_is_below_the_minimum():
    below = quenlite.status_text(3)
    with pytest.raises(ValueError, match=r"x = 1e-46, m = 1.5 was rejected: " + below):
        quenlite.mie(1e-46, 1.5, 2)
    with pytest.raises(ValueError, match=r"element 1 \(x = 1e-46, .*\) was rejected: " + below):
        quenlite.spheres([1.0, 1e-46], 1.5)
    r = quenlite.spheres([1e-46, -1e-46, 0.0], 1.5, errors="nan")
    assert r.status.tolist() == [3, 1, 1]
