"""Bad input to the population layer: each case an exception at once with
the parameter and its limit, never a memory blow-up, a hang or a confident
wrong answer; and the distributions that used to give wrong answers,
against references made for them."""
import math
import pathlib
import sys
import time
import warnings

import numpy as np
import pytest

import quenlite

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from mie_double import mie_double  # noqa: E402

LIBRARY_FLOAT_ERROR = 5e-6
L = quenlite.lognormal


def sulfate(**kwargs):
    return quenlite.population(L(0.1, 1.8), 0.55, 1.43 + 0.01j, **kwargs)


# Each: the call, the exception, a fragment of its message. Those that
# once exhausted memory, hung or ran for minutes come first.
BAD_INPUT = [
    ("sigma_g 10", lambda: quenlite.population(L(0.1, 10), 0.55, 1.43 + 0.01j), ValueError,
     "the library computes size parameters up to"),
    ("sigma_g 8", lambda: quenlite.population(L(0.1, 8), 0.55, 1.43 + 0.01j), ValueError,
     "needs spheres up to radius"),
    ("wavelength in metres", lambda: quenlite.population(L(0.1, 1.8), 5.5e-7, 1.43 + 0.01j), ValueError,
     "needs spheres up to radius"),
    ("wavelength 5.5e-9", lambda: quenlite.population(L(0.1, 1.8), 5.5e-9, 1.43 + 0.01j), ValueError,
     "but the library computes size parameters up to"),
    ("wavelength 1e-300", lambda: quenlite.population(L(0.1, 1.8), 1e-300, 1.43 + 0.01j), ValueError,
     "needs spheres up to radius"),
    ("wavelength 1e300", lambda: quenlite.population(L(0.1, 1.8), 1e300, 1.43 + 0.01j), ValueError,
     "below the smallest size parameter the library computes (1e-6"),
    ("radii far below the wavelength", lambda: quenlite.population(L(1e-9, 1.5), 0.55, 1.43 + 0.01j), ValueError,
     "below the smallest size parameter the library computes"),
    ("r_max below every radius", lambda: quenlite.population(L(0.1, 1.5, r_max=1e-8), 0.55, 1.43), ValueError,
     "holds less than 1e-300 of the mode's particles"),
    ("modified gamma alpha 1e6", lambda: quenlite.population(quenlite.modified_gamma(1, 1e6, 1, 1), 0.55, 1.5),
     ValueError, "needs spheres up to radius"),
    ("modified gamma alpha beyond 1e6", lambda: quenlite.modified_gamma(1, 2e6, 1, 1), ValueError,
     "alpha must be greater than -1 (at least -0.999999) and at most 1e6"),
    ("an infinite fraction", lambda: quenlite.population([(L(0.1, 1.5), 1.5, math.inf), (L(1, 1.5), 1.5, 1)], 0.55,
                                                         None), ValueError, "fractions must be finite"),
    ("fractions all zero", lambda: quenlite.population([(L(0.1, 1.5), 1.5, 0)], 0.55, None), ValueError,
     "not all 0"),
    ("a fraction that is a string", lambda: quenlite.population([(L(0.1, 1.5), 1.5, "1")], 0.55, None), ValueError,
     "the number fraction of part 0 must be real numbers"),
    ("an external mixture with m", lambda: quenlite.population([(L(0.1, 1.5), 1.5, 1)], 0.55, 1.5), ValueError,
     "m must be None for an external mixture"),
    ("a part that is not a triple", lambda: quenlite.population([(L(0.1, 1.5), 1.5)], 0.55, None), TypeError,
     "(distribution, m, number fraction)"),
    ("moments 200000", lambda: sulfate(moments=200000), ValueError, "between 0 and 100000"),
    ("moments 2.5", lambda: sulfate(moments=2.5), ValueError, "moments must be an integer"),
    ("rtol 10", lambda: sulfate(rtol=10), ValueError, "rtol must be at least 1e-6 and below 1"),
    ("rtol 1e300", lambda: sulfate(rtol=1e300), ValueError, "rtol must be at least 1e-6 and below 1"),
    ("rtol 1e-9", lambda: sulfate(rtol=1e-9), ValueError, "rtol must be at least 1e-6 and below 1"),
    ("rtol_back below rtol", lambda: sulfate(rtol=1e-3, rtol_back=1e-4), ValueError, "between rtol and 1"),
    ("max_spheres 10", lambda: sulfate(max_spheres=10), ValueError, "max_spheres must be between 1000 and 1e8"),
    ("medium -1", lambda: sulfate(medium=-1.0), ValueError, "medium's refractive index must be positive"),
    ("angles 190", lambda: sulfate(angles=[190.0]), ValueError, "between 0 and 180 degrees"),
    ("no angles", lambda: sulfate(angles=[]), ValueError, "non-empty"),
    ("expansion without moments", lambda: sulfate(expansion=True), ValueError, "1 needs moments"),
    ("moment convention", lambda: sulfate(moment_convention="unit"), ValueError, "moment_convention must be one of"),
    ("errors", lambda: sulfate(errors="ignore"), ValueError, "errors must be one of"),
    ("threads 0", lambda: sulfate(threads=0), ValueError, "threads must be None or a positive integer"),
    ("wavelength 0", lambda: quenlite.population(L(0.1, 1.8), 0.0, 1.43), ValueError,
     "wavelengths must be positive and finite"),
    ("wavelength NaN", lambda: quenlite.population(L(0.1, 1.8), math.nan, 1.43), ValueError,
     "wavelengths must be positive and finite"),
    ("wavelength a string", lambda: quenlite.population(L(0.1, 1.8), "0.55", "1.43"), ValueError,
     "wavelength must be real numbers"),
    ("wavelength a boolean", lambda: quenlite.population(L(0.1, 1.8), True, 1.43), ValueError,
     "wavelength must be numbers, got booleans"),
    ("m a string", lambda: quenlite.population(L(0.1, 1.8), 0.55, "1.43"), ValueError,
     "m must be complex numbers, got '1.43'"),
    ("m two reals", lambda: quenlite.population(L(0.1, 1.8), 0.55, (1.43, 0.01)), ValueError,
     "is two real numbers, not one complex index"),
    ("m a matrix", lambda: quenlite.population(L(0.1, 1.8), 0.55, [[1.43]]), ValueError,
     "one-dimensional array of them (one per wavelength)"),
    ("m NaN", lambda: quenlite.population(L(0.1, 1.8), 0.55, complex(math.nan, 0)), ValueError,
     "refractive index m must be finite"),
    ("m missing", lambda: quenlite.population(L(0.1, 1.8), 0.55, None), ValueError, "m is needed"),
    ("gain", lambda: quenlite.population(L(0.1, 1.8), 0.55, 1.43 - 0.01j), ValueError, "allow_gain=True"),
    ("spectra of different lengths", lambda: quenlite.population(L(0.1, 1.8), [0.5, 0.6], [1.4, 1.4, 1.4]),
     ValueError, "do not broadcast"),
    ("a distribution that is not one", lambda: quenlite.population("lognormal", 0.55, 1.43), TypeError,
     "distribution must be a Distribution"),
    ("r_median a boolean", lambda: L(True, 1.5), ValueError, "r_median must be a number, got the boolean True"),
    ("radii as strings", lambda: quenlite.tabulated(["0.1", "0.2"], [1, 1]), ValueError,
     "r must be real numbers"),
    ("gamma v_eff 1/2", lambda: quenlite.gamma(1, 0.5), ValueError, "v_eff must be at least 1e-6 and below 1/2"),
    ("r_eff of radii near 1e-300", lambda: L(1e-300, 1.5).r_eff, ValueError, "under- or overflow the doubles"),
    ("bulk with an unknown unit", lambda: sulfate().bulk(100.0, "per cc"), ValueError, "the unit is unknown"),
    ("coating twice", lambda: quenlite.coated_population(L(0.1, 1.5), 0.55, 2 + 1j, 1.5, core_volume_fraction=0.2,
                                                        shell_thickness=0.01), ValueError, "exactly one of"),
    ("core fraction 2", lambda: quenlite.coated_population(L(0.1, 1.5), 0.55, 2 + 1j, 1.5, core_volume_fraction=2),
     ValueError, "core_volume_fraction must be between 0 and 1"),
]


@pytest.mark.parametrize("call,error,fragment", [c[1:] for c in BAD_INPUT], ids=[c[0] for c in BAD_INPUT])
def test_bad_input_is_refused_at_once_naming_the_parameter_and_its_limit(call, error, fragment):
    start = time.perf_counter()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")   # the units warning of the unit mix-ups
        with pytest.raises(error) as caught:
            call()
    # Once minutes and gigabytes; a hang guard, not a speed goal.
    assert time.perf_counter() - start < 1.0
    assert fragment in str(caught.value)


def test_moments_far_beyond_the_phase_function_s_degree_are_exact_zeros_at_once():
    # The phase function of spheres up to N terms is a polynomial of degree
    # 2N: moments from there on are 0, and cost nothing.
    start = time.perf_counter()
    r = sulfate(moments=20000)
    assert time.perf_counter() - start < 1.0
    assert r.moments.shape == (20000,) and np.all(r.moments[1000:] == 0)
    assert r.moments[1] == pytest.approx(r.g, abs=2e-4)


def test_a_modified_gamma_near_alpha_minus_one_against_an_integral_made_for_its_singularity():
    # n(r) ~ r^-0.9 exp(-r^5): with t = r^0.1 the density is 10 exp(-t^50)
    # dt, smooth, and dense Gauss-Legendre in t integrates it.
    m, k = 1.43 + 0.01j, 2 * math.pi / 0.55
    edges = np.linspace(0.0, 2.3 ** 0.1, 4001)
    nodes, weights = np.polynomial.legendre.leggauss(8)
    mid, half = (edges[1:] + edges[:-1]) / 2, (edges[1:] - edges[:-1]) / 2
    t, w = (mid[:, None] + half[:, None] * nodes).ravel(), (half[:, None] * weights).ravel()
    r = t ** 10
    density = w * np.exp(-r ** 5)
    reach = k * r > 1e-7   # below, qext r^2 is far below the tolerance
    qext = np.zeros_like(r)
    qext[reach] = mie_double(k * r[reach], m).qext
    reference = (density * math.pi * r * r * qext).sum() / density.sum()
    p = quenlite.population(quenlite.modified_gamma(1, -0.9, 1, 5), 0.55, m)
    assert abs(p.c_ext - reference) <= p.error.c_ext + LIBRARY_FLOAT_ERROR * reference
    assert p.error.c_ext <= 1e-4 * p.c_ext


def test_gamma_with_v_eff_near_one_half_keeps_its_effective_radius():
    g = quenlite.gamma(1.0, 0.499)
    assert g.r_eff == pytest.approx(1.0, rel=1e-12) and g.v_eff == pytest.approx(0.499, rel=1e-10)
    p = quenlite.population(g, 0.55, 1.43 + 0.01j)
    # Large spheres dominate the area: q_ext near its large-sphere limit.
    assert 2.0 < p.q_ext < 2.6 and p.status == 0


def test_a_lossless_tabulated_population_s_backscatter_against_a_dense_integration():
    d = quenlite.tabulated([0.2, 0.5, 1, 2, 3], [0, 2, 1, 0.3, 0])
    m, k = 1.45, 2 * math.pi / 0.55
    # Steps of 0.001 in x resolve the lossless resonances that matter to
    # 3e-5 of c_back (halving the step moves it no more).
    edges = np.append(np.arange(k * 0.2, k * 3.0, 0.001), k * 3.0)
    nodes, weights = np.polynomial.legendre.leggauss(4)
    mid, half = (edges[1:] + edges[:-1]) / 2, (edges[1:] - edges[:-1]) / 2
    x, w = (mid[:, None] + half[:, None] * nodes).ravel(), (half[:, None] * weights).ravel() / k
    r = x / k
    weight = w * d.pdf(r) * math.pi * r * r
    qback = np.concatenate([mie_double(x[i:i + 20000], m).qback for i in range(0, x.size, 20000)])
    reference = (weight * qback).sum()
    p = quenlite.population(d, 0.55, m)
    assert abs(p.c_back - reference) <= p.error.c_back + 1e-4 * reference
    assert p.error.c_back <= p.rtol_back * p.c_back
