"""Adaptive Gauss-Kronrod quadrature of many quantities at once.

Every panel carries the 7-point Gauss rule and the 15-point Kronrod
extension on the same nodes. The Kronrod estimate is kept. Each panel also
carries the difference between its estimate and the previous one of the
same interval: for a panel of the initial grid, the Gauss estimate; for
the two halves of a bisected panel, their Kronrod sum against the
parent's Kronrod estimate (shared between the halves, 1/sqrt(2) each, so
the pair's root-sum-square stays the parent's difference and the sum is
over- rather than understated). A quantity is converged when two
successive estimates of the whole integral agree: the total error is
estimated as the larger of |sum of the panel differences| and sqrt(sum of
their squares).

The sum lets ripple errors cancel as they cancel in the integral itself
(a broad size distribution converges on a coarse grid), and the
root-sum-square keeps a coincidental cancellation from hiding a
systematic error. Each difference measures the coarser of two estimates,
so the kept, finer one is better than the estimate says wherever the
integrand is resolved.

Panels are kept sorted by position and every sum runs over them in that
order, in double precision, so the result is a function of the request
alone: the same bits on every run.
"""
from dataclasses import dataclass

import numpy as np
from numpy.polynomial import legendre as _leg

GAUSS_ORDER = 7


def _kronrod_rule(n):
    """Nodes and weights on [-1, 1] of the (2n+1)-point Kronrod extension
    of the n-point Gauss-Legendre rule, and the Gauss weights on the same
    nodes (zero at the added ones).

    The added nodes are the zeros of the Stieltjes polynomial E_{n+1}, the
    polynomial of degree n+1 orthogonal to every polynomial of degree n or
    less under the weight P_n(x). It is found in the Legendre basis from
    those orthogonality conditions, integrated exactly by a Gauss rule of
    high degree; the weights make the rule exact for P_0 ... P_2n."""
    xs, ws = _leg.leggauss(3 * n + 4)
    basis = np.array([_leg.legval(xs, np.eye(n + 2)[j]) for j in range(n + 2)])
    pn = basis[n]
    lhs = np.array([[np.sum(ws * pn * basis[j] * basis[k]) for j in range(n + 1)] for k in range(n + 1)])
    rhs = -np.array([np.sum(ws * pn * basis[n + 1] * basis[k]) for k in range(n + 1)])
    c = np.linalg.lstsq(lhs, rhs, rcond=None)[0]
    added = np.sort(_leg.legroots(np.append(c, 1.0)).real)
    gauss_x, gauss_w = _leg.leggauss(n)
    nodes = np.sort(np.concatenate([gauss_x, added]))
    vander = np.array([_leg.legval(nodes, np.eye(2 * n + 1)[k]) for k in range(2 * n + 1)])
    moments = np.zeros(2 * n + 1)
    moments[0] = 2.0
    weights = np.linalg.solve(vander, moments)
    gauss_on_nodes = np.zeros_like(nodes)
    for xg, wg in zip(gauss_x, gauss_w):
        gauss_on_nodes[np.argmin(abs(nodes - xg))] = wg
    return nodes, weights, gauss_on_nodes


NODES, KRONROD_WEIGHTS, GAUSS_WEIGHTS = _kronrod_rule(GAUSS_ORDER)


_TINY = np.finfo(float).tiny
_SQRT2 = np.sqrt(2.0)

# Rounds without progress before refinement is given up: a resolved
# integrand gains far more than a factor 2 per round, rounding noise none.
STALL_ROUNDS = 6


class NotConverged(ArithmeticError):
    """The requested tolerance was not met within the evaluation budget."""


@dataclass(frozen=True)
class Quadrature:
    """Totals and error estimates (one per quantity), the final panels'
    nodes (panels x 15) and integrand values (panels x 15 x quantities),
    and the number of integrand evaluations spent."""

    total: np.ndarray
    error: np.ndarray
    nodes: np.ndarray
    values: np.ndarray
    evaluations: int


def _evaluate(integrand, lo, hi):
    mid, half = (lo + hi) / 2, (hi - lo) / 2
    t = mid[:, None] + half[:, None] * NODES[None, :]
    f = np.asarray(integrand(t.ravel()), dtype=float).reshape(t.shape + (-1,))
    k = half[:, None] * np.einsum("j,pjq->pq", KRONROD_WEIGHTS, f)
    g = half[:, None] * np.einsum("j,pjq->pq", GAUSS_WEIGHTS, f)
    return t, f, k, k - g


def estimate_error(differences):
    """Total error from the panels' Gauss-Kronrod differences (panels x Q)."""
    return np.maximum(abs(differences.sum(axis=0)), np.sqrt((differences ** 2).sum(axis=0)))


def integrate(integrand, edges, tolerance, max_evaluations):
    """The integrals over [edges[0], edges[-1]] of every column of
    integrand(t), refined until the estimated error of each is at most
    tolerance(total) (same shape).

    integrand takes a 1-D array of points and returns (points, Q) values;
    it is called once per refinement round with every new node. Panels
    whose difference exceeds a fair share of a failing quantity's
    allowance are bisected. Raises NotConverged when max_evaluations
    would be exceeded, or when the worst ratio of error to allowance has
    not halved over the last STALL_ROUNDS rounds (the integrand's own
    noise, not its shape, then sets the error); the exception's args carry
    the last totals, errors, allowances and the evaluations spent."""
    edges = np.asarray(edges, dtype=float)
    lo, hi = edges[:-1], edges[1:]
    t, f, k, d = _evaluate(integrand, lo, hi)
    evaluations = t.size
    # Nodes and values are only read once refinement ends: each round's
    # are kept as they came, and `rows` names each panel's row in them.
    nodes, values = [t], [f]
    rows = np.arange(len(lo))
    stored = len(lo)
    worst = []
    while True:
        total = k.sum(axis=0)
        error = estimate_error(d)
        allowed = tolerance(total)
        failing = error > allowed
        if not failing.any():
            t, f = (np.concatenate(parts)[rows] if len(parts) > 1 else parts[0] for parts in (nodes, values))
            return Quadrature(total, error, t, f, evaluations)
        worst.append(float(np.max(error / np.maximum(allowed, _TINY))))
        if len(worst) > STALL_ROUNDS and worst[-1] > 0.5 * min(worst[:-STALL_ROUNDS]):
            raise NotConverged(total, error, allowed, evaluations)
        share = abs(d[:, failing]) / np.maximum(allowed[failing], _TINY)
        # Above 1/sqrt(P) of the allowance a panel alone can break the
        # root-sum-square; when only the signed sum fails, every panel may
        # lie below that, and the above-average ones are bisected.
        split = (share > 1 / np.sqrt(len(lo))).any(axis=1)
        if not split.any():
            split = (share >= share.mean(axis=0)).any(axis=1)
        parents = np.flatnonzero(split)
        half = parents.size
        if evaluations + 2 * half * NODES.size > max_evaluations:
            raise NotConverged(total, error, allowed, evaluations)
        mid = (lo[parents] + hi[parents]) / 2
        new_lo = np.concatenate([lo[parents], mid])
        new_hi = np.concatenate([mid, hi[parents]])
        nt, nf, nk, _ = _evaluate(integrand, new_lo, new_hi)
        evaluations += nt.size
        nodes.append(nt)
        values.append(nf)
        pair = (nk[:half] + nk[half:] - k[parents]) / _SQRT2
        keep = ~split
        # The halves take their parent's place: a stable sort by lower
        # edge puts each lower half where its parent was, its upper half
        # next.
        lo = np.concatenate([lo[keep], new_lo])
        order = np.argsort(lo, kind="stable")
        lo = lo[order]
        hi = np.concatenate([hi[keep], new_hi])[order]
        rows = np.concatenate([rows[keep], np.arange(stored, stored + 2 * half)])[order]
        stored += 2 * half
        k = np.concatenate([k[keep], nk])[order]
        d = np.concatenate([d[keep], pair, pair])[order]
