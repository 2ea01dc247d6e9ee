#!/usr/bin/python3
"""Measures quenlite against the high-precision reference table.

    /usr/bin/python3 tests/reference/accuracy_report.py LIBRARY [--plot FILE.png]

prints, for each regime of the table, the largest relative error of qext,
qsca, qback and g, and of S1 and S2 (the largest |S - S_ref| over the grid,
relative to the largest |S_ref|). With --plot it draws the relative error of
qext and qback against x for the table's sweeps (needs matplotlib).
"""
import argparse
import ctypes
import os
from collections import defaultdict

HERE = os.path.dirname(os.path.abspath(__file__))
KEYS = ("qext", "qsca", "qback", "g")


def read_table(path):
    cases = []
    for line in open(path):
        f = line.split()
        if not f or f[0] == "#":
            continue
        if f[0] == "case":
            x, m_re, m_im = map(float, f[1:4])
            cases.append({"x": x, "m": complex(m_re, m_im), "nang": int(f[4]), "regime": f[5],
                          **dict(zip(KEYS, map(float, f[6:10]))), "s1": [], "s2": []})
        elif f[0] == "amp":
            v = list(map(float, f[2:6]))
            cases[-1]["s1"].append(complex(v[0], v[1]))
            cases[-1]["s2"].append(complex(v[2], v[3]))
    return cases


def load(path):
    lib = ctypes.CDLL(path)
    f32p = ctypes.POINTER(ctypes.c_float)
    lib.mie.argtypes = [ctypes.c_int] + [ctypes.c_float] * 3 + [f32p] * 8
    lib.mie.restype = None

    def mie(x, m, nang):
        n = 2 * nang - 1
        eff = [ctypes.c_float() for _ in range(4)]
        arr = [(ctypes.c_float * n)() for _ in range(4)]
        lib.mie(nang, x, m.real, m.imag, *eff, *arr)
        qsca, qext, qback, g = (e.value for e in eff)
        s1 = [complex(arr[0][k], arr[1][k]) for k in range(n)]
        s2 = [complex(arr[2][k], arr[3][k]) for k in range(n)]
        return {"qext": qext, "qsca": qsca, "qback": qback, "g": g, "s1": s1, "s2": s2}

    return mie


def errors(got, ref):
    e = {k: abs(got[k] - ref[k]) / abs(ref[k]) for k in KEYS}
    scale = max(abs(v) for v in ref["s1"] + ref["s2"])
    e["S"] = max(abs(a - b) for a, b in zip(got["s1"] + got["s2"], ref["s1"] + ref["s2"])) / scale
    return e


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("library")
    ap.add_argument("--table", default=os.path.join(HERE, "mie_reference.txt"))
    ap.add_argument("--plot")
    ap.add_argument("--cases", action="store_true", help="print every case's errors")
    args = ap.parse_args()
    mie = load(args.library)
    worst = defaultdict(lambda: defaultdict(float))
    sweeps = defaultdict(list)
    for c in read_table(args.table):
        e = errors(mie(c["x"], c["m"], c["nang"]), c)
        for k, v in e.items():
            worst[c["regime"]][k] = max(worst[c["regime"]][k], v)
        if args.cases:
            print(f"{c['x']:10.4g} {c['m']!s:>22} " + " ".join(f"{k} {v:8.1e}" for k, v in e.items()))
        if c["regime"] == "sweep":
            sweeps[c["m"]].append((c["x"], e["qext"], e["qback"]))
    print(f"| regime | {' | '.join(KEYS)} | S1, S2 |")
    print("|---|" + "---|" * (len(KEYS) + 1))
    for regime, w in worst.items():
        print(f"| {regime} | " + " | ".join(f"{w[k]:.1e}" for k in (*KEYS, "S")) + " |")
    if args.plot:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
        fig, axes = plt.subplots(1, 2, figsize=(10, 4), sharey=True)
        for m, rows in sweeps.items():
            xs, eq, eb = zip(*rows)
            label = f"m = {m.real:g}" + (f" + {m.imag:g}i" if m.imag else "")
            axes[0].loglog(xs, [max(v, 1e-9) for v in eq], "o-", ms=3, label=label)
            axes[1].loglog(xs, [max(v, 1e-9) for v in eb], "o-", ms=3, label=label)
        for ax, name in zip(axes, ("qext", "qback")):
            ax.set_xlabel("size parameter x")
            ax.set_title(f"relative error of {name}")
            ax.axhline(2.0 ** -24, color="grey", lw=0.8, ls="--")
            ax.grid(True, which="both", alpha=0.3)
        axes[0].set_ylabel("|quenlite - exact| / exact  (floored at 1e-9)")
        axes[1].legend(fontsize=8)
        fig.tight_layout()
        fig.savefig(args.plot, dpi=110)


if __name__ == "__main__":
    main()
