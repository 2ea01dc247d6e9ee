"""Size distributions: normalisation, moments in closed form, mixtures,
and the arguments they refuse."""
import math

import numpy as np
import pytest

import quenlite

S = math.log(1.8)


def _gamma_moment(alpha, b, gamma, k):
    return math.gamma((alpha + 1 + k) / gamma) / math.gamma((alpha + 1) / gamma) * b ** (-k / gamma)


# distribution, k, closed-form <r^k>, where it comes from
MOMENTS = [
    (quenlite.lognormal(0.1, 1.8), 2, 0.1 ** 2 * math.exp(2 * S * S), "r_g^k exp(k^2 ln^2 sigma / 2)"),
    (quenlite.lognormal(0.1, 1.8), 6, 0.1 ** 6 * math.exp(18 * S * S), "r_g^k exp(k^2 ln^2 sigma / 2)"),
    (quenlite.lognormal(3.0, 1.01), 3, 27 * math.exp(4.5 * math.log(1.01) ** 2), "narrow lognormal"),
    (quenlite.modified_gamma(1.0, 6.0, 1.5, 0.5), 3, _gamma_moment(6.0, 1.5, 0.5, 3), "Gamma-function ratio"),
    (quenlite.modified_gamma(1.0, 0.5, 2.0, 2.0), 1, _gamma_moment(0.5, 2.0, 2.0, 1), "Gamma-function ratio"),
    (quenlite.power_law(-4.0, 0.1, 10.0), 1, (0.1 ** -2 - 10.0 ** -2) / 2 / ((0.1 ** -3 - 10.0 ** -3) / 3),
     "integral of r^-3 over that of r^-4"),
    (quenlite.tabulated([1.0, 2.0, 3.0], [0.0, 1.0, 0.0]), 2, 25 / 6, "triangle: mean 2, variance 1/6"),
    (quenlite.lognormal(1.0, 2.0, r_min=1.0), 0, 1.0, "truncated: one particle over the range"),
]


@pytest.mark.parametrize("dist,k,expected,source", MOMENTS, ids=[f"{m[3]}-{m[1]}" for m in MOMENTS])
def test_moments_match_closed_forms(dist, k, expected, source):
    assert dist.moment(k) == pytest.approx(expected, rel=1e-12)


def test_gamma_has_the_effective_radius_and_variance_it_was_given():
    g = quenlite.gamma(10.0, 0.1)
    assert g.r_eff == pytest.approx(10.0, rel=1e-12)
    assert g.v_eff == pytest.approx(0.1, rel=1e-10)


def test_densities_are_normalised_over_their_range():
    for dist in (quenlite.lognormal(0.1, 1.8, r_min=0.05, r_max=0.3), quenlite.power_law(-3.0, 0.1, 1.0),
                 quenlite.tabulated([0.1, 0.2, 0.5], [1.0, 3.0, 0.5])):
        r = np.linspace(dist.span()[0], dist.span()[1], 200001)
        assert np.trapz(dist.pdf(r), r) == pytest.approx(1.0, rel=1e-6), repr(dist)
        assert dist.pdf(dist.span()[1] * 1.01) == 0


def test_a_sum_of_modes_is_weighted_by_number():
    a, b = quenlite.lognormal(0.1, 1.5), quenlite.lognormal(1.0, 1.5)
    mix = 3 * a + b
    assert mix.moment(2) == pytest.approx(0.75 * a.moment(2) + 0.25 * b.moment(2), rel=1e-12)
    r = np.array([0.05, 0.1, 1.0, 2.0])
    assert mix.pdf(r) == pytest.approx(0.75 * a.pdf(r) + 0.25 * b.pdf(r), rel=1e-12)
    # A modified gamma mode weighs its own number of particles.
    mg = quenlite.modified_gamma(2.0, 2.0, 0.5, 1.0)
    assert mg.number == pytest.approx(2.0 * math.gamma(3.0) / 0.5 ** 3, rel=1e-12)
    assert (mg + a).fractions[0] == pytest.approx(mg.number / (mg.number + 1), rel=1e-12)


def test_tails_are_cut_where_the_weighted_mass_is_below_the_fraction():
    d = quenlite.lognormal(0.1, 1.8)
    lo, hi = d.cut_points(2, 1e-8)
    below, above = d.tail_fractions(2, lo, hi)
    assert 0 < below <= 1e-8 and 0 < above <= 1e-8
    # Exact for a lognormal: the r^2-weighted density is lognormal too,
    # with median r_g exp(2 ln^2 sigma).
    z = (math.log(hi) - math.log(0.1) - 2 * S * S) / S
    assert above == pytest.approx(0.5 * math.erfc(z / math.sqrt(2)), rel=1e-6)


@pytest.mark.parametrize("make,message", [
    (lambda: quenlite.lognormal(0.1, 1.0), "sigma_g must be greater than 1"),
    (lambda: quenlite.lognormal(-0.1, 1.5), "r_median must be positive"),
    (lambda: quenlite.lognormal(0.1, 1.5, r_min=0.2, r_max=0.1), "r_min must be below r_max"),
    (lambda: quenlite.gamma(1.0, 0.6), "v_eff must be below 1/2"),
    (lambda: quenlite.modified_gamma(1.0, -2.0, 1.0, 1.0), "alpha must be greater than -1"),
    (lambda: quenlite.power_law(-3.0, 1.0, None), "needs both r_min and r_max"),
    (lambda: quenlite.tabulated([1.0, 0.5], [1.0, 1.0]), "strictly increasing"),
    (lambda: quenlite.tabulated([1.0, 2.0], [0.0, 0.0]), "not all zero"),
])
def test_bad_distributions_are_refused(make, message):
    with pytest.raises(ValueError, match=message):
        make()
