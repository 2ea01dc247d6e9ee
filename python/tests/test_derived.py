"""Derived quantities against closed forms and normalisations."""
import numpy as np
import pytest

import quenlite
from quenlite import derived


def rayleigh(nang=91):
    return quenlite.mie(0.001, 1.5, nang)


def test_small_sphere_phase_function_is_the_rayleigh_form():
    r = rayleigh()
    mu = np.cos(np.radians(r.angles))
    expected = 3 / (16 * np.pi) * (1 + mu ** 2)
    assert np.allclose(quenlite.phase_function(r), expected, rtol=1e-4)


def test_small_sphere_polarisation_is_the_rayleigh_form():
    r = rayleigh()
    mu = np.cos(np.radians(r.angles))
    expected = (1 - mu ** 2) / (1 + mu ** 2)
    assert np.allclose(quenlite.degree_of_polarisation(r), expected, atol=1e-5)
    assert quenlite.degree_of_polarisation(r)[90] == pytest.approx(1.0, abs=1e-6)


@pytest.mark.parametrize("x, m", [(0.5, 1.33), (3.0, 1.5 + 0.01j), (10.0, 2.0 + 1.0j)])
def test_phase_function_integrates_to_one_and_to_the_albedo(x, m):
    r = quenlite.mie(x, m, 1801)
    unit = quenlite.integrate_over_sphere(r, quenlite.phase_function(r))
    albedo = quenlite.integrate_over_sphere(r, quenlite.phase_function(r, "albedo"))
    assert unit == pytest.approx(1.0, abs=2e-4)
    assert albedo == pytest.approx(r.qsca / r.qext, abs=2e-4)


def test_asymmetry_parameter_is_the_mean_cosine_of_the_phase_function():
    r = quenlite.mie(3.0, 1.5, 1801)
    mean_cos = quenlite.integrate_over_sphere(r, quenlite.phase_function(r) * np.cos(np.radians(r.angles)))
    assert mean_cos == pytest.approx(r.g, abs=2e-4)


def test_mueller_elements_satisfy_their_identity():
    # For a single sphere S11^2 = S12^2 + S33^2 + S34^2 at every angle.
    r = quenlite.mie(7.0, 1.5 + 0.02j, 31)
    s11, s12, s33, s34 = quenlite.mueller(r)
    assert np.allclose(s11 ** 2, s12 ** 2 + s33 ** 2 + s34 ** 2, rtol=1e-6)
    assert np.allclose(s11, (quenlite.perpendicular_intensity(r) + quenlite.parallel_intensity(r)) / 2)


def test_unknown_normalisation_is_rejected():
    with pytest.raises(ValueError):
        quenlite.phase_function(rayleigh(), "per radian")


def test_module_exports_the_derived_functions():
    assert quenlite.mueller is derived.mueller


def test_derived_quantities_of_many_spheres_are_those_of_each():
    many = quenlite.spheres([[0.5], [3.0]], [1.33, 1.5 + 0.01j], nang=31)
    p = quenlite.phase_function(many)
    assert p.shape == many.S1.shape
    one = quenlite.mie(3.0, 1.5 + 0.01j, 31)
    assert np.allclose(p[1, 1], quenlite.phase_function(one), rtol=1e-12)
    assert np.allclose(quenlite.integrate_over_sphere(many, p), 1.0, atol=2e-3)
