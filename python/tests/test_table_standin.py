"""An independent evaluator for the table machinery's tests: Mie series in
double precision per sphere (logarithmic derivative by downward
recurrence, Riccati-Bessel functions upward), results rounded to float32
like the batch library's. Slow and simple; deterministic per sphere.

It is importable by name from worker processes (the tests' directory is on
their sys.path), so a table run on a process pool or a dask cluster uses it
too.
"""
from types import SimpleNamespace

import numpy as np


def _coefficients(x, m):
    nstop = int(x + 4.05 * x ** (1.0 / 3.0) + 2.0)
    mx = m * x
    nmx = int(max(nstop, abs(mx))) + 16
    d = np.zeros(nmx + 1, dtype=complex)
    for n in range(nmx, 0, -1):
        d[n - 1] = n / mx - 1.0 / (d[n] + n / mx)
    psi0, psi1 = np.cos(x), np.sin(x)
    chi0, chi1 = -np.sin(x), np.cos(x)
    a, b = [], []
    for n in range(1, nstop + 1):
        psi = (2 * n - 1) / x * psi1 - psi0
        chi = (2 * n - 1) / x * chi1 - chi0
        xi, xi1 = psi - 1j * chi, psi1 - 1j * chi1
        da = d[n] / m + n / x
        db = d[n] * m + n / x
        a.append((da * psi - psi1) / (da * xi - xi1))
        b.append((db * psi - psi1) / (db * xi - xi1))
        psi0, psi1, chi0, chi1 = psi1, psi, chi1, chi
    return np.array(a), np.array(b)


def _sphere(x, m, mu):
    a, b = _coefficients(float(x), complex(m))
    n = np.arange(1, a.size + 1)
    qext = 2 / x ** 2 * np.sum((2 * n + 1) * (a + b).real)
    qsca = 2 / x ** 2 * np.sum((2 * n + 1) * (abs(a) ** 2 + abs(b) ** 2))
    gq = np.sum(n[:-1] * (n[:-1] + 2) / (n[:-1] + 1) * (a[:-1] * a[1:].conj() + b[:-1] * b[1:].conj()).real)
    gq += np.sum((2 * n + 1) / (n * (n + 1)) * (a * b.conj()).real)
    g = 4 / (x ** 2 * qsca) * gq
    qback = abs(np.sum((2 * n + 1) * (-1.0) ** n * (a - b))) ** 2 / x ** 2
    if mu is None:
        return qext, qsca, qback, g, None, None
    mu = np.asarray(mu, dtype=float)
    s1 = np.zeros(mu.size, dtype=complex)
    s2 = np.zeros(mu.size, dtype=complex)
    p0, p1 = np.zeros_like(mu), np.ones_like(mu)
    for k in range(1, a.size + 1):
        tau = k * mu * p1 - (k + 1) * p0
        f = (2 * k + 1) / (k * (k + 1))
        s1 += f * (a[k - 1] * p1 + b[k - 1] * tau)
        s2 += f * (a[k - 1] * tau + b[k - 1] * p1)
        p0, p1 = p1, ((2 * k + 1) * mu * p1 - (k + 1) * p0) / k
    return qext, qsca, qback, g, s1, s2


def spheres(x, m, mu, threads):
    """The evaluator interface of the table: float32 x, complex64 m,
    cosines mu (or None)."""
    rows = [_sphere(xi, mi, mu) for xi, mi in zip(np.asarray(x, dtype=np.float64), np.asarray(m))]
    eff = np.array([r[:4] for r in rows], dtype=np.float32).reshape(-1, 4)
    out = SimpleNamespace(qext=eff[:, 0], qsca=eff[:, 1], qback=eff[:, 2], g=eff[:, 3],
                          status=np.zeros(len(rows), dtype=np.int32), S1=None, S2=None)
    if mu is not None:
        out.S1 = np.array([r[4] for r in rows], dtype=np.complex64).reshape(len(rows), -1)
        out.S2 = np.array([r[5] for r in rows], dtype=np.complex64).reshape(len(rows), -1)
    return out


class Interrupt(Exception):
    """Raised by `stopping_spheres` to stop a run part-way."""


_calls = {"left": None}


def stop_after(n):
    """Make `stopping_spheres` raise Interrupt after n more chunks (None: never)."""
    _calls["left"] = n


def stopping_spheres(x, m, mu, threads):
    if _calls["left"] is not None:
        if _calls["left"] == 0:
            raise Interrupt("stopped on purpose")
        _calls["left"] -= 1
    return spheres(x, m, mu, threads)
