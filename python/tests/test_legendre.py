"""The Gauss-Legendre rule built by Newton's method on the recurrence:
nodes and weights against the eigenvalue method and 40-digit roots,
exactness on polynomials, and memory linear in the number of nodes."""
import tracemalloc

import numpy as np
import pytest

from quenlite._legendre import gauss_legendre, legendre_table

EPS = np.finfo(float).eps


@pytest.mark.parametrize("n", [1, 2, 3, 4, 7, 16, 33, 100, 257])
def test_agrees_with_the_eigenvalue_method(n):
    mu, w = gauss_legendre(n)
    ref_mu, ref_w = np.polynomial.legendre.leggauss(n)
    # numpy polishes its eigenvalues with one Newton step: its nodes are
    # good to an ulp or two of 1. Its weights lose digits near the ends
    # (2e-10 relative at n = 257, where the 40-digit test below finds ours
    # within 2 eps), so they are compared more loosely.
    assert np.max(np.abs(mu - ref_mu)) <= 2 * EPS
    np.testing.assert_allclose(w, ref_w, rtol=1e-9, atol=0)
    assert np.all(np.diff(mu) > 0) and np.array_equal(mu, -mu[::-1]) and np.array_equal(w, w[::-1])
    assert not mu.flags.writeable and not w.flags.writeable


@pytest.mark.parametrize("n", [33, 400])
def test_nodes_and_weights_against_forty_digit_roots(n):
    mpmath = pytest.importorskip("mpmath")
    mpmath.mp.dps = 40
    mu, w = gauss_legendre(n)
    for i in (0, 1, 2, n // 8, n // 4, n // 2 - 1):
        root = mpmath.findroot(lambda t: mpmath.legendre(n, t), mpmath.mpf(mu[i]))
        slope = mpmath.diff(lambda t: mpmath.legendre(n, t), root)
        weight = 2 / ((1 - root ** 2) * slope ** 2)
        assert abs(float((mpmath.mpf(mu[i]) - root) / np.spacing(abs(mu[i])))) <= 1.0, i
        assert abs(float(mpmath.mpf(w[i]) - weight)) <= 2 * EPS, i


def test_integrates_polynomials_of_degree_up_to_2n_minus_1():
    n = 600
    mu, w = gauss_legendre(n)
    for degree in (0, 2, 10, 300, 1198):
        assert abs(np.sum(w * mu ** degree) - 2 / (degree + 1)) <= 8 * EPS, degree
    # Odd polynomials vanish by the exact symmetry of the rule, and
    # Legendre polynomials below degree 2n are orthogonal to P_0.
    p = legendre_table(2 * n, mu)
    assert np.max(np.abs(p[1:] @ w)) <= 64 * EPS


def test_memory_grows_linearly_with_the_nodes():
    # A companion matrix of 10^4 nodes would take 800 MB.
    n = 10_000
    gauss_legendre.cache_clear()
    tracemalloc.start()
    try:
        mu, w = gauss_legendre(n)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 40 * 8 * n
    assert abs(w.sum() - 2) <= 4 * EPS and np.all(np.diff(mu) > 0)


def test_a_rule_needs_a_node():
    with pytest.raises(ValueError, match="at least one node"):
        gauss_legendre(0)
