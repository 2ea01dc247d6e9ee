#!/usr/bin/python3
"""Measures quenlite over the small-size, index-near-1 map.

    /usr/bin/python3 tests/reference/accuracy_map_report.py LIBRARY [--plot FILE.png] [--bounds]

prints a table of the largest relative error of qext and qsca and the
largest absolute error of g (itself of order x^2 here) for each size and
|m - 1| of tests/reference/accuracy_map.txt (the worst of both signs of
m - 1, lossless or with Im m = 1e-3). With
--plot it draws the map of qsca and g for lossless spheres; with --bounds
it prints the grid of qsca bounds that python/quenlite/_accuracy.py carries.
"""
import argparse
import math
import os
from collections import defaultdict

from accuracy_report import load

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = ("qext", "qsca", "g")


def read_map(path):
    rows = []
    for line in open(path):
        f = line.split()
        if not f or f[0].startswith("#"):
            continue
        x, m_re, m_im = map(float, f[:3])
        rows.append({"x": x, "m": complex(m_re, m_im), **dict(zip(KEYS, map(float, f[3:6])))})
    return rows


def decade(v):
    """The half-decade grid point of a float on the map, as a label."""
    return round(2 * math.log10(v)) / 2


def ceil_2_digits(v):
    """v rounded up to two significant digits, so a printed bound still bounds."""
    scale = 10.0 ** (math.floor(math.log10(v)) - 1)
    return math.ceil(v / scale * (1 - 1e-12)) * scale


def measure(library, path):
    mie = load(library)
    out = []
    for r in read_map(path):
        got = mie(r["x"], r["m"], 2)
        # g is itself of order x^2 here, so its error is absolute.
        err = {k: abs(got[k] - r[k]) / (1.0 if k == "g" else abs(r[k])) for k in KEYS}
        out.append({**r, "err": err, "lx": decade(r["x"]), "ld": decade(abs(r["m"].real - 1))})
    return out


def worst_by_cell(rows, key):
    cells = defaultdict(float)
    for r in rows:
        cells[(r["lx"], r["ld"])] = max(cells[(r["lx"], r["ld"])], r["err"][key])
    return cells


def print_table(rows, key):
    cells = worst_by_cell(rows, key)
    lxs = sorted({c[0] for c in cells})
    lds = sorted({c[1] for c in cells})
    print(f"{key}: largest {'absolute' if key == 'g' else 'relative'} error")
    print("| x \\ \\|m − 1\\| | " + " | ".join(f"1e{d:g}" if d == int(d) else f"3e{math.floor(d):g}"
                                           for d in lds) + " |")
    print("|---|" + "---|" * len(lds))
    for lx in lxs:
        label = f"1e{lx:g}" if lx == int(lx) else f"3e{math.floor(lx):g}"
        print(f"| {label} | " + " | ".join(f"{cells[(lx, d)]:.1e}" for d in lds) + " |")
    print()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("--map", default=os.path.join(HERE, "accuracy_map.txt"))
    ap.add_argument("--plot")
    ap.add_argument("--bounds", action="store_true")
    args = ap.parse_args()
    rows = measure(args.library, args.map)
    for key in KEYS:
        print_table(rows, key)
    if args.bounds:
        cells = worst_by_cell(rows, "qsca")
        lxs = sorted({c[0] for c in cells})
        lds = sorted({c[1] for c in cells})
        print(f"LOG10_SIZES = {lxs}")
        print(f"LOG10_DISTANCES = {lds}")
        print("QSCA_BOUNDS = [")
        for lx in lxs:
            print("    [" + ", ".join(f"{ceil_2_digits(cells[(lx, d)]):.2g}" for d in lds) + "],")
        print("]")
    if args.plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        import numpy as np
        from matplotlib.colors import LogNorm

        fig, axes = plt.subplots(2, 2, figsize=(10, 8), sharex=True, sharey=True)
        for col, (sign, name) in enumerate(((1, "m = 1 + d"), (-1, "m = 1 − d"))):
            for row, key in enumerate(("qsca", "g")):
                sel = [r for r in rows if r["m"].imag == 0 and (r["m"].real - 1) * sign > 0]
                lxs = sorted({r["lx"] for r in sel})
                lds = sorted({r["ld"] for r in sel})
                grid = np.full((len(lds), len(lxs)), np.nan)
                for r in sel:
                    grid[lds.index(r["ld"]), lxs.index(r["lx"])] = max(r["err"][key], 1e-8)
                ax = axes[row][col]
                mesh = ax.pcolormesh(10.0 ** np.array(lxs), 10.0 ** np.array(lds), grid, shading="nearest",
                                     norm=LogNorm(1e-8, 1e2), cmap="viridis")
                ax.contour(10.0 ** np.array(lxs), 10.0 ** np.array(lds), grid, levels=[1e-3], colors="white",
                           linewidths=1.2)
                ax.set_xscale("log")
                ax.set_yscale("log")
                kind = "absolute" if key == "g" else "relative"
                ax.set_title(f"{kind} error of {key}, {name}, lossless", fontsize=10)
                if row == 1:
                    ax.set_xlabel("size parameter x")
                if col == 0:
                    ax.set_ylabel("d = |m − 1|")
        fig.colorbar(mesh, ax=axes, label="error (relative for qsca, absolute for g); white line: 1e-3", shrink=0.8)
        fig.savefig(args.plot, dpi=100)


if __name__ == "__main__":
    main()
