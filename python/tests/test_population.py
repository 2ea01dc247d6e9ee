"""Populations of spheres: physics the engine cannot restate, an
independent double-precision integration to agree with, and the Python
layer's own part (spectra, mixtures, statuses, bulk coefficients, units)."""
import math
import pathlib
import pickle
import sys
import warnings

import numpy as np
import pytest

import quenlite

# The module of that name, not the function quenlite.population.
population_module = sys.modules["quenlite.population"]

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from mie_double import mie_double  # noqa: E402

# The library's single-precision spheres against exact ones, relative: what
# the engine's estimate (the integration's against the library's own
# spheres) leaves out.
LIBRARY_FLOAT_ERROR = 5e-6


def weighted_range(dist, fraction):
    """Radii beyond which at most fraction of <r^2> lies on either side,
    from the closed-form moments by the Markov bound on the r^2-weighted
    density, <r^(2+k)> / (<r^2> R^k), at the best of a few orders k."""
    m2 = dist.moment(2)
    ks = [0.5, 1, 2, 4, 8, 16, 32]
    hi = dist.r_max or min((dist.moment(2 + k) / (m2 * fraction)) ** (1 / k) for k in ks)
    lows = [(fraction * m2 / dist.moment(2 - k)) ** (1 / k) for k in ks if k < 2]
    return dist.r_min or max(lows), hi


def reference(dist, wavelength, m, medium=1.0):
    """Brute-force double-precision means over dist: composite 4-point
    Gauss-Legendre on panels 0.01 wide in size parameter up to x = 20 and
    0.0005 x beyond (far finer than the ripple, which absorption damps at
    large x), over radii holding all but 1e-12 of <r^2>."""
    k = 2 * math.pi * medium / wavelength
    lo, hi = weighted_range(dist, 1e-12)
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
    # Truncated: the range is exactly the truncation.
    ("truncated", quenlite.lognormal(0.2, 2.0, r_min=0.1, r_max=0.4), 0.55, 1.5 + 0.01j),
]


@pytest.mark.parametrize("name,dist,wavelength,m", REALISTIC, ids=[c[0] for c in REALISTIC])
def test_agrees_with_an_independent_double_precision_integration(name, dist, wavelength, m):
    rtol = 1e-4
    r = quenlite.population(dist, wavelength, m, rtol=rtol)
    ref = reference(dist, wavelength, m)
    assert r.status == 0
    # Within the error estimate plus the library's own float error.
    for field in ("c_ext", "c_sca", "c_back"):
        value, error = getattr(r, field), getattr(r.error, field)
        assert abs(value - ref[field]) <= error + LIBRARY_FLOAT_ERROR * ref[field], field
        assert error <= (r.rtol_back if field == "c_back" else rtol) * value, field
    assert abs(r.g - ref["g"]) <= r.error.g + LIBRARY_FLOAT_ERROR
    assert abs(r.c_abs - ref["c_abs"]) <= r.error.c_abs + LIBRARY_FLOAT_ERROR * ref["c_ext"]
    # Energy: what is not scattered is absorbed, to rounding.
    assert r.c_ext == pytest.approx(r.c_sca + r.c_abs, rel=1e-12)
    assert 0 <= r.c_abs and r.ssa <= 1
    assert r.lidar_ratio == pytest.approx(4 * math.pi * r.c_ext / r.c_back, rel=1e-12)
    assert r.area == pytest.approx(math.pi * dist.moment(2), rel=1e-12)
    assert r.volume == pytest.approx(4 / 3 * math.pi * dist.moment(3), rel=1e-12)
    if dist.r_max is not None:
        # The engine cuts where the tails hold nothing the tolerance sees.
        assert r.r_range == pytest.approx((dist.r_min, dist.r_max), rel=1e-5)


def test_a_lossless_population_absorbs_nothing_exactly():
    r = quenlite.population(quenlite.lognormal(0.3, 1.6), 0.55, 1.43, angles=[0.0, 180.0])
    assert r.c_abs == 0 and r.ssa == 1 and r.c_sca == r.c_ext
    assert r.c_abs_floor == pytest.approx(1e-6 * r.c_ext, rel=1e-12)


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
    assert pop.moments[0] == pytest.approx(1.0, rel=1e-12)
    assert pop.moments[1] == pytest.approx(pop.g, abs=2e-5)
    mu = np.cos(np.radians(angles))
    p = quenlite._legendre.legendre_table(60, mu)
    two_l = 2 * np.arange(60) + 1
    assert two_l * pop.moments @ p == pytest.approx(pop.F11, rel=5e-5)
    e = pop.expansion
    np.testing.assert_allclose(e.alpha1, two_l * pop.moments, rtol=1e-12)
    d22, d2m2 = (quenlite._legendre.wigner_d_table(60, 2, n, mu) for n in (2, -2))
    d02 = quenlite._legendre.wigner_d_table(60, 0, 2, mu)
    scale = pop.F11.max()
    assert np.allclose(e.alpha4 @ p, pop.F33, atol=5e-5 * scale)
    assert np.allclose((e.alpha2 + e.alpha3) @ d22, pop.F11 + pop.F33, atol=5e-5 * scale)
    assert np.allclose((e.alpha2 - e.alpha3) @ d2m2, pop.F11 - pop.F33, atol=5e-5 * scale)
    assert np.allclose(e.beta1 @ d02, pop.F12, atol=5e-5 * scale)
    assert np.allclose(e.beta2 @ d02, pop.F34, atol=5e-5 * scale)
    other = quenlite.population(dist, wavelength, m, angles=angles, moments=60, expansion=True, rtol=1e-5,
                                moment_convention="with_2l+1")
    assert other.moment_convention == "with_2l+1"
    assert np.array_equal(other.moments, two_l * pop.moments)
    assert np.array_equal(other.error.moments, two_l * pop.error.moments)


def test_f11_integrates_to_four_pi_for_a_broad_population():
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
    assert ext.area == pytest.approx(0.75 * soot.area + 0.25 * b.area, rel=1e-12)
    assert ext.m is None


def test_a_spectrum_has_a_wavelength_axis_and_each_wavelength_the_bits_it_has_alone():
    dist = quenlite.lognormal(0.1, 1.8)
    wavelengths = np.array([0.35, 0.55, 1.0])
    m = np.array([1.45 + 0.01j, 1.44 + 0.01j, 1.42 + 0.02j])
    spectrum = quenlite.population(dist, wavelengths, m, angles=[0, 90], moments=4)
    assert spectrum.c_ext.shape == (3,) and spectrum.F11.shape == (3, 2) and spectrum.moments.shape == (3, 4)
    assert spectrum.status.tolist() == [0, 0, 0] and spectrum.m.shape == (3,)
    spheres = 0
    for j in range(3):
        one = quenlite.population(dist, wavelengths[j], m[j], angles=[0, 90], moments=4)
        for field in ("c_ext", "c_back", "g", "F11", "moments", "c_abs_floor"):
            assert np.array_equal(getattr(spectrum, field)[j], getattr(one, field)), field
        assert np.array_equal(spectrum.error.F11[j], one.error.F11)
        spheres += one.spheres_evaluated
    assert spectrum.spheres_evaluated == spheres
    # One index for every wavelength is the same as it repeated.
    same = quenlite.population(dist, wavelengths, 1.45 + 0.01j)
    assert same.c_ext[0] == spectrum.c_ext[0] and same.m.tolist() == [1.45 + 0.01j] * 3


def test_results_are_the_same_bits_on_every_run_and_thread_count():
    args = (quenlite.lognormal(0.3, 1.6), 0.55, 1.5 + 0.01j)
    a = quenlite.population(*args, angles=[10.0, 170.0], moments=8, threads=1)
    for threads in (2, 3, None):
        b = quenlite.population(*args, angles=[10.0, 170.0], moments=8, threads=threads)
        for field in ("c_ext", "c_sca", "c_abs", "c_back", "g", "F11", "moments"):
            assert np.array_equal(getattr(a, field), getattr(b, field)), field
            assert np.array_equal(getattr(a.error, field), getattr(b.error, field)), field


def test_a_medium_scales_the_wavelength_and_the_index_together():
    # In water the same particle sees the wavelength lambda/n and the
    # relative index m/n: cross sections and the normalised phase matrix
    # depend on those alone (up to the rounding of x and m on the way).
    dist, n_water = quenlite.power_law(-4.0, 0.05, 2.0), 1.33
    wet = quenlite.population(dist, 0.55, 1.59 + 0.01j, medium=n_water, angles=[30.0, 150.0])
    dry = quenlite.population(dist, 0.55 / n_water, (1.59 + 0.01j) / n_water, angles=[30.0, 150.0])
    assert wet.c_ext == pytest.approx(dry.c_ext, abs=wet.error.c_ext + dry.error.c_ext)
    assert wet.g == pytest.approx(dry.g, abs=wet.error.g + dry.error.g)
    np.testing.assert_allclose(wet.F11, dry.F11, atol=(wet.error.F11 + dry.error.F11).max())
    assert wet.medium == n_water


def test_a_tabulated_lognormal_is_interpolated_in_log_r_and_log_n():
    # 50 log-spaced samples over +-6 sigma, h = 0.14 in ln r: each segment
    # of the interpolant is low by about h^2 / (12 ln^2 sigma) = 5e-3, a
    # shape error that normalisation almost cancels.
    exact = quenlite.lognormal(0.1, 1.8)
    r = np.geomspace(0.1 / 1.8 ** 6, 0.1 * 1.8 ** 6, 50)
    table = quenlite.tabulated(r, exact.pdf(r))
    a = quenlite.population(exact, 0.55, 1.43 + 0.001j)
    b = quenlite.population(table, 0.55, 1.43 + 0.001j)
    assert r[0] <= b.r_range[0] < b.r_range[1] <= r[-1]
    assert b.c_ext == pytest.approx(a.c_ext, rel=1e-4)


def test_an_unmet_tolerance_raises_or_returns_the_best_estimates_with_their_status():
    d = quenlite.lognormal(0.3, 1.5)
    with pytest.raises(ArithmeticError, match="after .* sphere evaluations the error estimate of .* stays"):
        quenlite.population(d, 0.55, 1.43, max_spheres=1000)
    r = quenlite.population(d, 0.55, 1.43, max_spheres=1000, errors="nan")
    assert r.status == 20 and math.isfinite(r.c_back) and math.isfinite(r.error.g)
    # With angles the phase matrix gets what the efficiencies left of the
    # budget, too little for its first panels: no estimate, NaN (this once
    # read totals never integrated).
    r = quenlite.population(d, 0.55, 1.43, angles=[0.0, 90.0], max_spheres=1000, errors="nan")
    assert r.status == 20 and math.isfinite(r.c_ext) and np.isnan(r.F11).all()
    assert "max_spheres" in quenlite.status_text(r.status)


def test_a_failed_wavelength_of_a_spectrum_gets_nan_and_its_status():
    # At 5e-7 um the same particles are beyond every size parameter the
    # library computes.
    d = quenlite.lognormal(0.1, 1.5)
    with pytest.raises(ValueError, match=r"size parameter .*1 of 2 wavelengths failed"), \
            pytest.warns(quenlite.UnitsWarning):
        quenlite.population(d, [0.55, 5e-7], 1.5 + 0.01j)
    r = quenlite.population(d, [0.55, 5e-7], 1.5 + 0.01j, errors="nan")
    assert r.status.tolist() == [0, 21]
    assert np.isnan(r.c_ext[1]) and np.isnan(r.error.g[1])
    assert r.c_ext[0] == quenlite.population(d, 0.55, 1.5 + 0.01j).c_ext
    assert r.r_range == quenlite.population(d, 0.55, 1.5 + 0.01j).r_range


def test_bulk_coefficients_are_the_cross_sections_times_the_concentration():
    r = quenlite.population(quenlite.lognormal(0.1, 1.8), [0.44, 0.55], 1.43 + 0.001j)
    b = r.bulk(1000.0)   # cm^-3 and um^2 give Mm^-1 at the scale 1
    assert np.array_equal(b.b_ext, 1000.0 * r.c_ext) and np.array_equal(b.error.b_back, 1000.0 * r.error.c_back)
    assert (b.concentration_unit, b.coefficient_unit, b.length_unit) == ("cm-3", "Mm-1", "um")
    # 1e9 m^-3 of the same particles: 1e-12 m^2 per um^2.
    si = r.bulk(1e9, "m-3", "m-1")
    np.testing.assert_allclose(si.b_abs, 1e9 * r.c_abs * 1e-12, rtol=1e-15)
    # A result sent to another process has lost the engine's result: the
    # same arithmetic gives the same bits.
    again = pickle.loads(pickle.dumps(r))
    assert np.array_equal(again.bulk(1000.0).b_sca, b.b_sca)
    nm = quenlite.population(quenlite.lognormal(100.0, 1.8), 550.0, 1.43 + 0.001j, length_unit="nm")
    assert nm.bulk(1000.0).b_ext == pytest.approx(b.b_ext[1], rel=2e-4)
    with pytest.raises(ValueError, match="the unit is unknown"):
        r.bulk(1000.0, "cm3")
    with pytest.raises(ValueError, match="must be non-negative and finite"):
        r.bulk(-1.0)


def test_units_that_look_mixed_are_warned_about():
    d = quenlite.lognormal(0.1, 1.8)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        quenlite.population(d, 0.55, 1.43 + 0.001j)
    # Radii in metres against a wavelength in micrometres (the library's
    # single-precision absorption cannot meet rtol there), and the other
    # way round (beyond every size parameter it computes).
    with pytest.warns(quenlite.UnitsWarning, match="same length unit") as caught:
        r = quenlite.population(quenlite.lognormal(1e-7, 1.8), 0.55, 1.43 + 0.001j, errors="nan")
    assert caught[0].filename == __file__ and r.status == 20
    with pytest.warns(quenlite.UnitsWarning, match="above 3000"), pytest.raises(ValueError, match="size parameter"):
        quenlite.population(d, 5.5e-7, 1.43 + 0.001j)
