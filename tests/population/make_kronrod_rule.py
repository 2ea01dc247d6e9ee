"""Derives the 15-point Gauss-Kronrod rule on [-1, 1] at 60 digits and
prints it as the hex-float literals of population/quadrature_rules.h.

The added nodes are the zeros of the Stieltjes polynomial E_8 = P_8 +
sum c_j P_j, orthogonal to every polynomial of degree 7 or less under the
weight P_7; they are bracketed by the Gauss nodes. The weights make the
15 nodes integrate P_0 ... P_14 exactly. Run by hand, once:
    /usr/bin/python3 tests/population/make_kronrod_rule.py
"""
import mpmath as mp

mp.mp.dps = 60
N = 7


def main():
    xs, ws = mp.gauss_quadrature(40, "legendre")

    def inner(*degrees):
        return mp.fsum(w * mp.fprod(mp.legendre(k, x) for k in degrees) for x, w in zip(xs, ws))

    a = mp.matrix(N + 1, N + 1)
    b = mp.matrix(N + 1, 1)
    for k in range(N + 1):
        for j in range(N + 1):
            a[k, j] = inner(N, j, k)
        b[k] = -inner(N, N + 1, k)
    c = mp.lu_solve(a, b)

    def stieltjes(x):
        return mp.legendre(N + 1, x) + mp.fsum(c[j] * mp.legendre(j, x) for j in range(N + 1))

    gauss, gauss_w = mp.gauss_quadrature(N, "legendre")
    edges = [mp.mpf(-1)] + sorted(gauss) + [mp.mpf(1)]
    added = [mp.findroot(stieltjes, (edges[i], edges[i + 1]), solver="anderson") for i in range(len(edges) - 1)]
    nodes = sorted(list(gauss) + added)
    v = mp.matrix(2 * N + 1, 2 * N + 1)
    moments = mp.matrix(2 * N + 1, 1)
    moments[0] = 2
    for k in range(2 * N + 1):
        for j, x in enumerate(nodes):
            v[k, j] = mp.legendre(k, x)
    kronrod = mp.lu_solve(v, moments)
    for x, wk in zip(nodes, kronrod):
        wg = next((w for g, w in zip(gauss, gauss_w) if abs(g - x) < mp.mpf(10) ** -40), mp.mpf(0))
        x = x if abs(x) > mp.mpf(10) ** -40 else mp.mpf(0)
        print(f"{float(x).hex():>22} {float(wk).hex():>22} {float(wg).hex():>22}  "
              f"// {mp.nstr(x, 20)} {mp.nstr(wk, 20)} {mp.nstr(wg, 20)}")


if __name__ == "__main__":
    main()
