"""Populations of spheres: physics the integration cannot restate, and an
independent double-precision integration to agree with."""
import math
import pathlib
import sys

import numpy as np
import pytest

import quenlite

# The module of that name, not the function quenlite.population.
population_module = sys.modules["quenlite.population"]

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from mie_double import mie_double  # noqa: E402


def _double_spheres(x, m, mu, threads=None):
    x = np.asarray(x, dtype=float)
    m = np.broadcast_to(m, x.shape)
    eff = [np.empty(x.shape) for _ in range(4)]
    s1 = s2 = None
    if mu is not None:
        s1 = np.empty(x.shape + (len(mu),), dtype=complex)
        s2 = np.empty_like(s1)
    for j in range(x.shape[0]):
        r = mie_double(x[j], m[j, 0], [] if mu is None else mu)
        eff[0][j], eff[1][j], eff[2][j], eff[3][j] = r.qext, r.qsca, r.qback, r.g
        if mu is not None:
            s1[j], s2[j] = r.S1, r.S2
    return (*eff, s1, s2, np.zeros(x.shape, dtype=int))


def _library_available():
    try:
        from quenlite import _batch
        _batch.spheres(1.0, 1.5, 2, amplitudes=False)
        return True
    except Exception:
        return False


LIBRARY = _library_available()
needs_library = pytest.mark.skipif(not LIBRARY, reason="the batch library is not available")


@pytest.fixture(autouse=True)
def spheres(monkeypatch):
    """The batch library where it is built; otherwise the double-precision
    evaluator stands in, so that the integration itself is still tested."""
    if not LIBRARY:
        monkeypatch.setattr(population_module, "_spheres", _double_spheres)


def reference(dist, wavelength, m, medium=1.0):
    """Brute-force double-precision means over dist: composite 4-point
    Gauss-Legendre on panels 0.01 wide in size parameter up to x = 20 and
    0.0005 x beyond (far finer than the ripple, which absorption damps at
    large x), over radii holding all but 1e-12 of <r^2>."""
    k = 2 * math.pi * medium / wavelength
    lo, hi = dist.cut_points(2, 1e-12)
    if dist.r_min is not None:
        lo = max(lo, dist.r_min)
    if dist.r_max is not None:
        hi = min(hi, dist.r_max)
    x_lo, x_hi = k * lo, k * hi
    fine = np.arange(x_lo, min(x_hi, 20.0), 0.01)
    coarse = np.exp(np.arange(math.log(max(x_lo, 20.0)), math.log(x_hi), 0.0005)) if x_hi > 20 else []
    edges = np.unique(np.concatenate([fine, coarse, [x_hi]]))
    nodes, weights = np.polynomial.legendre.leggauss(4)
    mid, half = (edges[1:] + edges[:-1]) / 2, (edges[1:] - edges[:-1]) / 2
    x = (mid[:, None] + half[:, None] * nodes).ravel()
    w = (half[:, None] * weights).ravel() / k
    q = np.empty((4, x.size))
    for i in range(0, x.size, 20000):
        s = mie_double(x[i:i + 20000], m / medium)
        q[:, i:i + 20000] = s.qext, s.qsca, s.qback, s.g
    r = x / k
    wt = w * dist.pdf(r) * math.pi * r * r
    c_ext, c_sca, c_back, g_sca = (wt * q[0]).sum(), (wt * q[1]).sum(), (wt * q[2]).sum(), (wt * q[1] * q[3]).sum()
    return dict(c_ext=c_ext, c_sca=c_sca, c_abs=c_ext - c_sca, c_back=c_back, g=g_sca / c_sca, ssa=c_sca / c_ext)


# name, distribution, wavelength (um), index. Indices with a little
# absorption, as the real materials have; the brute-force reference would
# need resolving every resonance of a lossless sphere.
REALISTIC = [
    ("sulfate", quenlite.lognormal(0.07, 1.8), 0.55, 1.43 + 1e-8j),
    ("dust", quenlite.lognormal(0.4, 1.8), 0.55, 1.53 + 0.003j),
    ("cloud drop", quenlite.gamma(10.0, 0.1), 3.7, 1.40 + 0.0071j),
    ("soot", quenlite.lognormal(0.05, 1.5), 0.55, 1.75 + 0.44j),
    # So narrow that the mean follows the ripple of the efficiencies.
    ("narrow droplets", quenlite.lognormal(2.0, 1.02), 0.55, 1.33 + 1e-4j),
]


@pytest.mark.parametrize("name,dist,wavelength,m", REALISTIC, ids=[c[0] for c in REALISTIC])
def test_agrees_with_an_independent_double_precision_integration(name, dist, wavelength, m):
    rtol = 1e-4
    r = quenlite.population(dist, wavelength, m, rtol=rtol)
    ref = reference(dist, wavelength, m)
    # The library's single-precision efficiencies add about 2e-6.
    for field in ("c_ext", "c_sca", "ssa"):
        assert getattr(r, field) == pytest.approx(ref[field], rel=rtol + 5e-6), field
    assert r.g == pytest.approx(ref["g"], abs=rtol * max(ref["g"], 0.01) + 5e-6)
    assert r.c_abs == pytest.approx(ref["c_abs"], rel=rtol, abs=rtol * 1e-3 * ref["c_ext"] + 5e-6 * ref["c_ext"])
    assert r.c_back == pytest.approx(ref["c_back"], rel=r.rtol_back + 1e-4)
    # Energy: what is not scattered is absorbed, to rounding.
    assert r.c_ext == pytest.approx(r.c_sca + r.c_abs, rel=1e-12)
    # The error estimate is honest and within the tolerance.
    assert abs(r.c_ext - ref["c_ext"]) <= max(3 * r.error.c_ext, 5e-6 * ref["c_ext"])
    assert r.error.c_ext <= rtol * r.c_ext
    assert r.lidar_ratio == pytest.approx(4 * math.pi * r.c_ext / r.c_back, rel=1e-12)
    assert r.area == pytest.approx(math.pi * dist.moment(2), rel=1e-12)
    assert r.volume == pytest.approx(4 / 3 * math.pi * dist.moment(3), rel=1e-12)


def test_a_narrow_lognormal_gives_the_single_sphere():
    r_median, wavelength, m = 0.5, 0.55, 1.5 + 0.01j
    angles = [0.0, 45.0, 90.0, 180.0]
    pop = quenlite.population(quenlite.lognormal(r_median, 1.0001), wavelength, m, angles=angles)
    x = 2 * math.pi * r_median / wavelength
    one = mie_double(x, m, np.cos(np.radians(angles)))
    area = math.pi * r_median ** 2
    # ln(1.0001)^2 = 1e-8: the width moves nothing at the 1e-5 level.
    assert pop.c_ext == pytest.approx(area * one.qext[0], rel=1e-5)
    assert pop.c_sca == pytest.approx(area * one.qsca[0], rel=1e-5)
    assert pop.c_back == pytest.approx(area * one.qback[0], rel=1e-4)
    assert pop.g == pytest.approx(one.g[0], rel=1e-5)
    s11 = (abs(one.S1[0]) ** 2 + abs(one.S2[0]) ** 2) / 2
    assert pop.F11 == pytest.approx(4 * s11 / (x * x * one.qsca[0]), rel=1e-4)


def test_small_particles_follow_the_closed_forms():
    # C_sca = 8/3 pi k^4 |K|^2 <r^6>, C_abs = 4 pi k Im K <r^3>, with
    # K = (m^2 - 1)/(m^2 + 2), <r^k> = r_g^k exp(k^2 ln^2 sigma_g / 2);
    # x stays below 1e-2, where the next order is below 1e-4.
    r_g, sigma_g, wavelength, m = 2e-4, 1.5, 1.0, 1.5 + 0.1j
    pop = quenlite.population(quenlite.lognormal(r_g, sigma_g), wavelength, m)
    k = 2 * math.pi / wavelength
    big_k = (m * m - 1) / (m * m + 2)
    s2 = math.log(sigma_g) ** 2
    r6, r3 = r_g ** 6 * math.exp(18 * s2), r_g ** 3 * math.exp(4.5 * s2)
    assert pop.c_sca == pytest.approx(8 / 3 * math.pi * k ** 4 * abs(big_k) ** 2 * r6, rel=3e-4)
    assert pop.c_abs == pytest.approx(4 * math.pi * k * big_k.imag * r3, rel=3e-4)


def test_extinction_per_area_approaches_two_for_large_spheres():
    # For a large absorbing sphere the edge term gives
    # Q_ext = 2 + 1.992 x^(-2/3) + O(1/x).
    m, wavelength = 1.5 + 0.1j, 0.55
    departures = []
    for r_median in (2.0, 10.0, 40.0):
        pop = quenlite.population(quenlite.lognormal(r_median, 1.05), wavelength, m)
        x = 2 * math.pi * r_median / wavelength
        departures.append(pop.q_ext - 2)
        assert pop.q_ext - 2 == pytest.approx(1.992 * x ** (-2 / 3), rel=0.1)
    assert departures[0] > departures[1] > departures[2] > 0


def test_moments_reproduce_g_and_the_phase_matrix_at_other_angles():
    # x stays below 8, so 60 coefficients hold the whole polynomial.
    dist, wavelength, m = quenlite.lognormal(0.1, 1.4), 0.55, 1.45 + 0.02j
    angles = np.array([0.0, 17.0, 45.0, 90.0, 133.0, 180.0])
    pop = quenlite.population(dist, wavelength, m, angles=angles, moments=60, expansion=True, rtol=1e-5)
    assert pop.moments[0] == 1.0
    assert pop.moments[1] == pytest.approx(pop.g, abs=2e-5)
    mu = np.cos(np.radians(angles))
    p = quenlite._legendre.legendre_table(60, mu)
    two_l = 2 * np.arange(60) + 1
    assert two_l * pop.moments @ p == pytest.approx(pop.F11, rel=5e-5)
    e = pop.expansion
    np.testing.assert_allclose(e.alpha1, two_l * pop.moments, rtol=1e-12)
    d22, d2m2 = (quenlite._legendre.wigner_d_table(60, 2, n, mu) for n in (2, -2))
    d02 = quenlite._legendre.wigner_d_table(60, 0, 2, mu)
    scale = pop.F11
    assert np.allclose(e.alpha4 @ p, pop.F33, atol=5e-5 * scale.max())
    assert np.allclose((e.alpha2 + e.alpha3) @ d22, pop.F11 + pop.F33, atol=5e-5 * scale.max())
    assert np.allclose((e.alpha2 - e.alpha3) @ d2m2, pop.F11 - pop.F33, atol=5e-5 * scale.max())
    assert np.allclose(e.beta1 @ d02, pop.F12, atol=5e-5 * scale.max())
    assert np.allclose(e.beta2 @ d02, pop.F34, atol=5e-5 * scale.max())
    other = quenlite.population(dist, wavelength, m, moments=60, rtol=1e-5, moment_convention="with_2l+1")
    assert other.moment_convention == "with_2l+1"
    np.testing.assert_allclose(other.moments / two_l, pop.moments, rtol=1e-4, atol=1e-5)


def test_f11_integrates_to_four_pi_and_dies_off_backward_for_a_broad_population():
    angles = np.linspace(0, 180, 721)
    pop = quenlite.population(quenlite.lognormal(0.2, 1.6), 0.55, 1.5 + 0.01j, angles=angles)
    integral = 2 * math.pi * np.trapz(pop.F11 * np.sin(np.radians(angles)), np.radians(angles))
    assert integral == pytest.approx(4 * math.pi, rel=2e-3)
    assert pop.phase_normalisation == "4pi"
    assert np.all(pop.F11 > 0) and np.all(abs(pop.F12) <= pop.F11 * (1 + 1e-6))


def test_modes_combine_by_number_and_cross_sections_by_area():
    fine, coarse = quenlite.lognormal(0.05, 1.5), quenlite.lognormal(0.5, 1.6)
    wavelength, m = 0.55, 1.5 + 0.01j
    a = quenlite.population(fine, wavelength, m)
    b = quenlite.population(coarse, wavelength, m)
    mix = quenlite.population(0.9 * fine + 0.1 * coarse, wavelength, m)
    assert mix.c_ext == pytest.approx(0.9 * a.c_ext + 0.1 * b.c_ext, rel=2e-4)
    # Per area, the modes weigh by their area, not their number.
    area_weighted = (0.9 * a.area * a.q_ext + 0.1 * b.area * b.q_ext) / (0.9 * a.area + 0.1 * b.area)
    assert mix.q_ext == pytest.approx(area_weighted, rel=2e-4)
    assert mix.q_ext != pytest.approx(0.9 * a.q_ext + 0.1 * b.q_ext, rel=0.1)
    assert mix.g == pytest.approx((0.9 * a.c_sca * a.g + 0.1 * b.c_sca * b.g) / (0.9 * a.c_sca + 0.1 * b.c_sca),
                                  rel=2e-4)
    # An external mixture: each part with its own index.
    soot = quenlite.population(fine, wavelength, 1.75 + 0.44j)
    ext = quenlite.population([(fine, 1.75 + 0.44j, 3), (coarse, m, 1)], wavelength, None)
    assert ext.c_abs == pytest.approx(0.75 * soot.c_abs + 0.25 * b.c_abs, rel=2e-4)
    assert ext.m is None


def test_a_spectrum_has_a_wavelength_axis_and_matches_single_wavelengths(monkeypatch):
    dist = quenlite.lognormal(0.1, 1.8)
    wavelengths = np.array([0.35, 0.55, 1.0])
    m = np.array([1.45 + 0.01j, 1.44 + 0.01j, 1.42 + 0.02j])
    computed = []
    evaluate = population_module._spheres
    monkeypatch.setattr(population_module, "_spheres",
                        lambda x, *rest: computed.append(np.size(x)) or evaluate(x, *rest))
    spectrum = quenlite.population(dist, wavelengths, m, angles=[0, 90], moments=4)
    assert spectrum.c_ext.shape == (3,) and spectrum.F11.shape == (3, 2) and spectrum.moments.shape == (3, 4)
    assert spectrum.spheres_evaluated == sum(computed)
    for j in range(3):
        one = quenlite.population(dist, wavelengths[j], m[j])
        assert spectrum.c_ext[j] == pytest.approx(one.c_ext, rel=2e-4)
        assert spectrum.g[j] == pytest.approx(one.g, rel=2e-4)


def test_results_are_the_same_bits_on_every_run_and_thread_count():
    args = (quenlite.lognormal(0.3, 1.6), 0.55, 1.5 + 0.01j)
    a = quenlite.population(*args, angles=[10.0, 170.0], moments=8, threads=1)
    b = quenlite.population(*args, angles=[10.0, 170.0], moments=8, threads=None)
    for field in ("c_ext", "c_sca", "c_abs", "c_back", "g", "F11", "moments"):
        assert np.array_equal(getattr(a, field), getattr(b, field)), field
        assert np.array_equal(getattr(a.error, field), getattr(b.error, field)), field


def test_truncated_and_tabulated_distributions_integrate_over_exactly_their_range():
    truncated = quenlite.lognormal(0.2, 2.0, r_min=0.1, r_max=0.4)
    pop = quenlite.population(truncated, 0.55, 1.5 + 0.01j)
    assert pop.r_range == (0.1, 0.4)
    assert pop.c_ext == pytest.approx(reference(truncated, 0.55, 1.5 + 0.01j)["c_ext"], rel=1e-4)
    r = np.linspace(0.1, 0.4, 7)
    table = quenlite.tabulated(r, truncated.pdf(r))
    tab = quenlite.population(table, 0.55, 1.5 + 0.01j)
    assert tab.r_range == (0.1, 0.4)
    # Linear interpolation between 7 samples moves the mean by percents at most.
    assert tab.c_ext == pytest.approx(pop.c_ext, rel=0.05)
    assert tab.c_ext == pytest.approx(reference(table, 0.55, 1.5 + 0.01j)["c_ext"], rel=1e-4)


@pytest.mark.parametrize("kwargs,message", [
    (dict(rtol=1e-9), "rtol must be at least"),
    (dict(moments=0), "moments must be a positive integer"),
    (dict(expansion=True), "expansion=True needs moments"),
    (dict(angles=[190.0]), "angles must be"),
    (dict(angles=[]), "angles must be a non-empty"),
    (dict(medium=-1.0), "medium must be"),
    (dict(moment_convention="unit"), "moment_convention must be"),
    (dict(rtol=1e-3, rtol_back=1e-4), "rtol_back must be at least rtol"),
])
def test_bad_requests_are_refused_with_a_reason(kwargs, message):
    with pytest.raises(ValueError, match=message):
        quenlite.population(quenlite.lognormal(0.1, 1.5), 0.55, 1.5, **kwargs)


def test_an_unreachable_tolerance_is_an_error_not_a_silent_answer(monkeypatch):
    monkeypatch.setattr(population_module, "_MAX_EVALUATIONS", 200)
    with pytest.raises(ArithmeticError, match="cannot be met"):
        quenlite.population(quenlite.lognormal(1.0, 1.5), 0.55, 1.43)


@needs_library
def test_spheres_beyond_the_library_limits_are_named():
    with pytest.raises(ValueError, match="outside what the library computes"):
        quenlite.population(quenlite.lognormal(200.0, 1.3), 0.55, 1.5)


def test_the_library_s_own_error_is_reported_once_where_weighted_radii_reach_it(monkeypatch):
    # A stand-in accuracy map: 1 % below x = 0.1, exact above.
    monkeypatch.setattr(population_module, "_expected_relative_error",
                        lambda x, m: np.where(np.asarray(x) < 0.1, 1e-2, 0.0))
    with pytest.warns(RuntimeWarning, match="reaches 0.01") as caught:
        small = quenlite.population(quenlite.lognormal(0.005, 1.5), 0.55, 1.01)
    assert len(caught) == 1 and small.library_error == 1e-2
    large = quenlite.population(quenlite.lognormal(0.5, 1.5), 0.55, 1.01)
    assert large.library_error == 0.0


def test_a_medium_scales_the_wavelength_and_the_index_together():
    # In water the same particle sees the wavelength lambda/n and the
    # relative index m/n: cross sections and the normalised phase matrix
    # depend on those alone.
    dist, n_water = quenlite.power_law(-4.0, 0.05, 2.0), 1.33
    wet = quenlite.population(dist, 0.55, 1.59 + 0.01j, medium=n_water, angles=[30.0, 150.0])
    dry = quenlite.population(dist, 0.55 / n_water, (1.59 + 0.01j) / n_water, angles=[30.0, 150.0])
    assert wet.c_ext == pytest.approx(dry.c_ext, rel=1e-12)
    assert wet.g == pytest.approx(dry.g, rel=1e-12)
    np.testing.assert_allclose(wet.F11, dry.F11, rtol=1e-12)
