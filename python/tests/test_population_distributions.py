"""Size distributions: normalisation, moments in closed form, sums by
number, the diameter forms, sizer bins, pickling, and the arguments they
refuse."""
import math
import pickle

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
    (quenlite.lognormal(0.2, 1.8, diameter=True), 3, 0.1 ** 3 * math.exp(4.5 * S * S), "median diameter 0.2"),
    (quenlite.modified_gamma(1.0, 6.0, 1.5, 0.5), 3, _gamma_moment(6.0, 1.5, 0.5, 3), "Gamma-function ratio"),
    (quenlite.modified_gamma(1.0, 0.5, 2.0, 2.0), 1, _gamma_moment(0.5, 2.0, 2.0, 1), "Gamma-function ratio"),
    # Near alpha = -1 the density is r^-0.99 at 0: an integrable
    # singularity that quadrature of the density misses.
    (quenlite.modified_gamma(1.0, -0.99, 1.0, 1.0), 2, _gamma_moment(-0.99, 1.0, 1.0, 2), "alpha = -0.99"),
    (quenlite.modified_gamma(1.0, -0.9, 1.0, 5.0), 0.5, _gamma_moment(-0.9, 1.0, 5.0, 0.5), "alpha = -0.9, k 1/2"),
    # In diameter: n(D) = D^2 exp(-3 D), so <D> = 1 and <r> = 1/2.
    (quenlite.modified_gamma(1.0, 2.0, 3.0, 1.0, diameter=True), 1, 0.5, "Gamma ratio in D, halved"),
    (quenlite.power_law(-4.0, 0.1, 10.0), 1, (0.1 ** -2 - 10.0 ** -2) / 2 / ((0.1 ** -3 - 10.0 ** -3) / 3),
     "integral of r^-3 over that of r^-4"),
    (quenlite.power_law(-4.0, 0.2, 20.0, diameter=True), 1, (0.1 ** -2 - 10.0 ** -2) / 2 / ((0.1 ** -3 - 10.0 ** -3) / 3),
     "the same in diameter"),
    # Samples of a power law are interpolated exactly (linear in log n).
    (quenlite.tabulated([0.1, 0.3, 1.0, 10.0], [0.1 ** -4, 0.3 ** -4, 1.0, 1e-4]), 1,
     (0.1 ** -2 - 10.0 ** -2) / 2 / ((0.1 ** -3 - 10.0 ** -3) / 3), "sampled r^-4"),
    (quenlite.lognormal(1.0, 2.0, r_min=1.0), 0, 1.0, "truncated: one particle over the range"),
]


@pytest.mark.parametrize("dist,k,expected,source", MOMENTS, ids=[f"{m[3]}-{m[1]}" for m in MOMENTS])
def test_moments_match_closed_forms(dist, k, expected, source):
    assert dist.moment(k) == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("v_eff", [0.1, 0.3, 0.48, 0.499])
def test_gamma_has_the_effective_radius_and_variance_it_was_given(v_eff):
    # v_eff near 1/2 puts an r^(1/v - 3) singularity at r = 0.
    g = quenlite.gamma(10.0, v_eff)
    assert g.r_eff == pytest.approx(10.0, rel=1e-12)
    assert g.v_eff == pytest.approx(v_eff, rel=1e-10)
    assert quenlite.gamma(20.0, v_eff, diameter=True).r_eff == pytest.approx(10.0, rel=1e-12)


def test_densities_are_normalised_over_their_span():
    for dist in (quenlite.lognormal(0.1, 1.8, r_min=0.05, r_max=0.3), quenlite.power_law(-3.0, 0.1, 1.0),
                 quenlite.tabulated([0.1, 0.2, 0.5], [1.0, 3.0, 0.5]), quenlite.lognormal(0.1, 1.8),
                 quenlite.gamma(2.0, 0.2)):
        lo, hi = dist.span(1e-9)
        t = np.linspace(math.log(lo), math.log(hi), 400001)
        r = np.exp(t)
        assert np.trapz(dist.pdf(r) * r, t) == pytest.approx(1.0, rel=1e-6), repr(dist)
        if dist.r_max is not None:
            assert hi == dist.r_max and dist.pdf(hi * 1.01) == 0


def test_span_bounds_the_tails_and_stays_close_to_them():
    d = quenlite.lognormal(0.1, 1.8)
    lo, hi = d.span(1e-8)
    above = 0.5 * math.erfc(math.log(hi / 0.1) / S / math.sqrt(2))
    below = 0.5 * math.erfc(math.log(0.1 / lo) / S / math.sqrt(2))
    assert above <= 1e-8 and below <= 1e-8
    # The moment bound is safe and near: the exact quantile is 5.61 sigma out.
    assert 5.61 < math.log(hi / 0.1) / S < 1.15 * 5.61
    assert d.r_min is None and d.r_max is None
    # The r^2-weighted density of a lognormal is lognormal, its median
    # r_g exp(2 ln^2 sigma_g).
    assert d.cut_points(2, 0.5)[1] == pytest.approx(0.1 * math.exp(2 * S * S), rel=1e-3)


def test_a_sum_of_modes_is_weighted_by_number():
    a, b = quenlite.lognormal(0.1, 1.5), quenlite.lognormal(1.0, 1.5)
    mix = 3 * a + b
    assert mix.moment(2) == pytest.approx(0.75 * a.moment(2) + 0.25 * b.moment(2), rel=1e-12)
    r = np.array([0.05, 0.1, 1.0, 2.0])
    assert mix.pdf(r) == pytest.approx(0.75 * a.pdf(r) + 0.25 * b.pdf(r), rel=1e-12)
    assert sum([a, b]).moment(2) == pytest.approx((a + b).moment(2), rel=0)
    assert repr(0.3 * a) == "0.3 * lognormal(0.1, 1.5)"
    assert repr(0.3 * a + 0.7 * b) == "0.3 * lognormal(0.1, 1.5) + 0.7 * lognormal(1.0, 1.5)"
    # A modified gamma mode weighs its own number of particles.
    mg = quenlite.modified_gamma(2.0, 2.0, 0.5, 1.0)
    assert mg.number == pytest.approx(2.0 * math.gamma(3.0) / 0.5 ** 3, rel=1e-12)
    assert (mg + a).fractions[0] == pytest.approx(mg.number / (mg.number + 1), rel=1e-12)


def test_distributions_are_immutable_and_pickle_to_the_same_density():
    d = 0.3 * quenlite.lognormal(0.1, 1.8, r_max=2.0) + 0.7 * quenlite.gamma(1.0, 0.1, diameter=True)
    with pytest.raises(AttributeError):
        d.weights = (1.0, 1.0)
    again = pickle.loads(pickle.dumps(d))
    assert repr(again) == repr(d)
    r = np.geomspace(0.01, 3.0, 50)
    assert np.array_equal(again.pdf(r), d.pdf(r)) and again.moment(3) == d.moment(3)
    a = quenlite.population(d, 0.55, 1.5 + 0.01j)
    b = quenlite.population(again, 0.55, 1.5 + 0.01j)
    assert (a.c_ext, a.g, a.error.c_ext) == (b.c_ext, b.g, b.error.c_ext)


# Bins of a sizer: the same 4 bins written every way the function reads.
EDGES_D = np.array([0.02, 0.04, 0.08, 0.16, 0.32])   # diameters, a factor 2 apart
COUNTS = np.array([100.0, 400.0, 250.0, 20.0])        # particles per bin
PER_DECADE = COUNTS / math.log10(2.0)


@pytest.mark.parametrize("sizes,values,kwargs", [
    (EDGES_D, COUNTS, dict(size="diameter", values_are="dN")),
    (EDGES_D, PER_DECADE, dict(size="diameter")),
    (EDGES_D / 2, COUNTS / math.log(2.0), dict(values_are="dN/dlnD")),
    (np.sqrt(EDGES_D[1:] * EDGES_D[:-1]), PER_DECADE, dict(size="diameter", sizes_are="midpoints")),
], ids=["dN", "dN/dlogD", "radius dN/dlnD", "midpoints"])
def test_binned_sizer_data_hold_their_counts_spread_in_log_size(sizes, values, kwargs):
    d = quenlite.binned(sizes, values, **kwargs)
    assert d.number == pytest.approx(COUNTS.sum(), rel=1e-12)
    # Uniform in ln r within each bin: <r> per bin is r_low (2 - 1)/ln 2.
    edges = EDGES_D / 2
    per_bin = (edges[1:] - edges[:-1]) / math.log(2.0)
    assert d.moment(1) == pytest.approx((COUNTS * per_bin).sum() / COUNTS.sum(), rel=1e-12)
    assert d.span() == pytest.approx((0.01, 0.16), rel=1e-12)


@pytest.mark.parametrize("make,error,message", [
    (lambda: quenlite.lognormal(0.1, 1.0), ValueError, "sigma_g must be finite and greater than 1"),
    (lambda: quenlite.lognormal(-0.1, 1.5), ValueError, "r_median must be positive"),
    (lambda: quenlite.lognormal(True, 1.5), ValueError, "r_median must be a number, got the boolean"),
    (lambda: quenlite.lognormal("0.1", 1.5), ValueError, "r_median must be real numbers"),
    (lambda: quenlite.lognormal(0.1, 1.5, r_min=0.2, r_max=0.1), ValueError, "0 <= r_min < r_max"),
    (lambda: quenlite.lognormal(0.1, 1.5, r_max=1e-8), ValueError, "holds less than 1e-300 of the mode's particles"),
    (lambda: quenlite.lognormal(0.1, 1.5, diameter=1), TypeError, "diameter must be True or False"),
    (lambda: quenlite.gamma(1.0, 0.6), ValueError, "v_eff must be at least 1e-6 and below 1/2"),
    (lambda: quenlite.modified_gamma(1.0, -2.0, 1.0, 1.0), ValueError, "alpha must be greater than -1"),
    (lambda: quenlite.power_law(-3.0, 1.0, None), ValueError, "needs both r_min and r_max"),
    (lambda: quenlite.tabulated([1.0, 0.5], [1.0, 1.0]), ValueError, "positive, finite and increasing"),
    (lambda: quenlite.tabulated([1.0, 2.0], [0.0, 0.0]), ValueError, "not all 0"),
    (lambda: quenlite.tabulated([1.0, 2.0], [1.0]), ValueError, "the same length"),
    (lambda: quenlite.binned([1.0, 2.0], [1.0, 2.0]), ValueError, "edges of 2 bins are 3 sizes"),
    (lambda: quenlite.binned([1.0, 2.0, 3.0], [1.0, 2.0], values_are="dN/dD"), ValueError, "values_are must be one of"),
    (lambda: 0 * quenlite.lognormal(0.1, 1.5), ValueError, "the weight must be positive and finite"),
    (lambda: quenlite.lognormal(1e-300, 1.5).r_eff, ValueError, "under- or overflow the doubles"),
    (lambda: quenlite.gamma(1.0, 0.2).moment(-30), ValueError, "infinite or undefined"),
])
def test_bad_distributions_are_refused_with_the_parameter_and_its_limit(make, error, message):
    with pytest.raises(error) as caught:
        make()
    assert message in str(caught.value)


def test_a_distribution_added_to_something_else_is_a_type_error():
    with pytest.raises(TypeError):
        quenlite.lognormal(0.1, 1.5) + 3
