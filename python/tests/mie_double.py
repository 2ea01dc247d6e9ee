"""Mie scattering by homogeneous spheres in double precision, numpy only.

An evaluator independent of the library (a different precision, a
different code, vectorised over spheres instead of over angles), used as
the reference the population tests integrate against.

Method, for size parameter x and relative index m (positive imaginary part
absorbs; time dependence exp(-i omega t)):
- the logarithmic derivative D_n(mx) = psi_n'(mx)/psi_n(mx) by downward
  recurrence D_{n-1} = n/(mx) - 1/(D_n + n/(mx)) from D = 0 at an order well
  above both the last term and |mx|: the recurrence is stable downward, and
  the starting error is damped by the time it reaches the orders used;
- the Riccati-Bessel functions psi_n(x) and chi_n(x) by upward recurrence
  f_n = (2n-1)/x f_{n-1} - f_{n-2}, stable upward up to the last order used
  (n_stop = x + 4 x^(1/3) + 2, where psi_n starts to decay);
- a_n, b_n from D_n and the psi, xi = psi - i chi of two consecutive orders;
- the angular functions pi_n, tau_n at any cosine by the upward recurrence
  pi_n = ((2n-1) mu pi_{n-1} - n pi_{n-2})/(n-1), tau_n = n mu pi_n - (n+1) pi_{n-1}.
"""
from dataclasses import dataclass

import numpy as np


@dataclass(frozen=True)
class MieDouble:
    """Efficiencies (shape of x) and amplitudes S1, S2 (that shape plus the
    cosine axis) of spheres of size parameters x and index m."""

    qext: np.ndarray
    qsca: np.ndarray
    qback: np.ndarray
    g: np.ndarray
    S1: np.ndarray
    S2: np.ndarray


def _stop_order(x):
    return np.floor(x + 4.0 * np.cbrt(x) + 2.0).astype(int)


def coefficients(x, m):
    """a_n, b_n for n = 1 ... N_max, shape (len(x), N_max); zero beyond each
    sphere's own last order."""
    x = np.atleast_1d(np.asarray(x, dtype=float))
    m = np.broadcast_to(np.asarray(m, dtype=complex), x.shape)
    nstop = _stop_order(x)
    nmax = int(nstop.max())
    y = m * x
    # The downward recurrence converges from D = 0 only once it has run
    # through the transition region around order |mx|, a few |mx|^(1/3)
    # wide; ten widths put the starting error far below double rounding.
    ymax = np.abs(y).max()
    nmx = int(max(nmax, ymax + 10 * np.cbrt(ymax))) + 20
    d = np.zeros((x.size, nmx + 1), dtype=complex)
    for n in range(nmx, 0, -1):
        d[:, n - 1] = n / y - 1.0 / (d[:, n] + n / y)
    a = np.zeros((x.size, nmax), dtype=complex)
    b = np.zeros((x.size, nmax), dtype=complex)
    psi0, psi1 = np.cos(x), np.sin(x)
    chi0, chi1 = -np.sin(x), np.cos(x)
    with np.errstate(over="ignore", invalid="ignore", divide="ignore"):
        for n in range(1, nmax + 1):
            psi = (2 * n - 1) / x * psi1 - psi0
            chi = (2 * n - 1) / x * chi1 - chi0
            xi, xi1 = psi - 1j * chi, psi1 - 1j * chi1
            da = d[:, n] / m + n / x
            db = m * d[:, n] + n / x
            live = n <= nstop
            a[:, n - 1] = np.where(live, (da * psi - psi1) / (da * xi - xi1), 0)
            b[:, n - 1] = np.where(live, (db * psi - psi1) / (db * xi - xi1), 0)
            psi0, psi1, chi0, chi1 = psi1, psi, chi1, chi
    return a, b


def mie_double(x, m, mu=()):
    """Spheres of size parameters x (1-D) and index m at cosines mu."""
    x = np.atleast_1d(np.asarray(x, dtype=float))
    mu = np.atleast_1d(np.asarray(mu, dtype=float))
    a, b = coefficients(x, m)
    n = np.arange(1, a.shape[1] + 1)
    x2 = x * x
    qext = 2 / x2 * ((2 * n + 1) * (a + b).real).sum(axis=1)
    qsca = 2 / x2 * ((2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2)).sum(axis=1)
    sign = (-1.0) ** n
    qback = abs(((2 * n + 1) * sign * (a - b)).sum(axis=1)) ** 2 / x2
    a1 = np.concatenate([a[:, 1:], np.zeros((x.size, 1))], axis=1)
    b1 = np.concatenate([b[:, 1:], np.zeros((x.size, 1))], axis=1)
    gq = (n * (n + 2) / (n + 1) * (a * a1.conj() + b * b1.conj()).real
          + (2 * n + 1) / (n * (n + 1)) * (a * b.conj()).real).sum(axis=1)
    g = 4 / (x2 * qsca) * gq
    s1 = np.zeros((x.size, mu.size), dtype=complex)
    s2 = np.zeros((x.size, mu.size), dtype=complex)
    pi0, pi1 = np.zeros_like(mu), np.ones_like(mu)
    for k in range(1, a.shape[1] + 1):
        tau = k * mu * pi1 - (k + 1) * pi0
        f = (2 * k + 1) / (k * (k + 1))
        ak, bk = a[:, k - 1:k], b[:, k - 1:k]
        s1 += f * (ak * pi1 + bk * tau)
        s2 += f * (ak * tau + bk * pi1)
        pi0, pi1 = pi1, ((2 * k + 1) * mu * pi1 - (k + 1) * pi0) / k
    return MieDouble(qext, qsca, qback, g, s1, s2)
