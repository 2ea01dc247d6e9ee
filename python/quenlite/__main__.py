"""Command line: python3 -m quenlite --x 1 --m 1.5+0.01j --nang 91

Prints the efficiencies and a table of angle, |S1|^2, |S2|^2 and degree of
linear polarisation; --csv or --json for machine-readable output; --plot
FILE.png draws the phase function for both polarisations.
"""
import argparse
import csv
import json
import sys

from . import degree_of_polarisation, mie, parallel_intensity, perpendicular_intensity, phase_function
from ._library import LibraryNotFound


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise _UsageError(message)


class _UsageError(Exception):
    pass


def _complex(text):
    try:
        return complex(text.replace(" ", "").replace("i", "j"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a complex number: {text!r} (write it like 1.5+0.01j)") from None


def _parser():
    p = _Parser(prog="python3 -m quenlite", description="Mie scattering by a homogeneous sphere.")
    p.add_argument("--x", type=float, required=True, help="size parameter 2 pi r / wavelength")
    p.add_argument("--m", type=_complex, required=True,
                   help="relative refractive index, e.g. 1.5+0.01j (positive imaginary part absorbs)")
    p.add_argument("--nang", type=int, default=91, help="angles from 0 to 90 degrees (default 91)")
    out = p.add_mutually_exclusive_group()
    out.add_argument("--csv", action="store_true", help="print CSV")
    out.add_argument("--json", action="store_true", help="print JSON")
    p.add_argument("--plot", metavar="FILE.png", help="draw the phase function into FILE.png")
    return p


def _rows(r):
    i1, i2, pol = perpendicular_intensity(r), parallel_intensity(r), degree_of_polarisation(r)
    # + 0.0 shows an exactly unpolarised direction as 0, not -0.
    return [(float(a), float(p), float(q), float(d) + 0.0) for a, p, q, d in zip(r.angles, i1, i2, pol)]


def _print_text(r, stream):
    print(f"x {r.x:g}  m {r.m.real:g}{r.m.imag:+g}i  nang {r.nang}", file=stream)
    print(f"qext {r.qext:.6g}  qsca {r.qsca:.6g}  qback {r.qback:.6g}  g {r.g:.6g}", file=stream)
    print(f"{'angle':>7} {'|S1|^2':>13} {'|S2|^2':>13} {'polarisation':>13}", file=stream)
    for a, i1, i2, pol in _rows(r):
        print(f"{a:7.2f} {i1:13.6e} {i2:13.6e} {pol:13.6f}", file=stream)


def _print_csv(r, stream):
    w = csv.writer(stream)
    w.writerow(["angle_deg", "s1_sq", "s2_sq", "polarisation"])
    w.writerows(_rows(r))


def _print_json(r, stream):
    json.dump({"x": r.x, "m": [r.m.real, r.m.imag], "nang": r.nang, "qext": r.qext, "qsca": r.qsca,
               "qback": r.qback, "g": r.g,
               "angles_deg": [row[0] for row in _rows(r)],
               "s1": [[float(v.real), float(v.imag)] for v in r.S1],
               "s2": [[float(v.real), float(v.imag)] for v in r.S2],
               "polarisation": [row[3] for row in _rows(r)]}, stream)
    stream.write("\n")


def _plot(r, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    import numpy as np
    norm = np.pi * r.x ** 2 * r.qsca
    fig, ax = plt.subplots(figsize=(7, 4.2))
    ax.semilogy(r.angles, perpendicular_intensity(r) / norm, label="perpendicular, |S1|²/(πx²Qsca)")
    ax.semilogy(r.angles, parallel_intensity(r) / norm, label="parallel, |S2|²/(πx²Qsca)")
    ax.semilogy(r.angles, phase_function(r), "k", lw=1.2, label="phase function (unpolarised)")
    ax.set_xlim(0, 180)
    ax.set_xlabel("scattering angle (degrees)")
    ax.set_ylabel("per steradian")
    ax.set_title(f"x = {r.x:g}, m = {r.m.real:g}{r.m.imag:+g}i: Qext {r.qext:.4g}, Qsca {r.qsca:.4g}, g {r.g:.3g}")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def main(argv=None):
    try:
        args = _parser().parse_args(argv)
        r = mie(args.x, args.m, args.nang)
    except (_UsageError, ValueError, LibraryNotFound, RuntimeError) as err:
        first = str(err).splitlines()[0] if str(err) else type(err).__name__
        print(f"quenlite: {first}", file=sys.stderr)
        return 2
    if args.csv:
        _print_csv(r, sys.stdout)
    elif args.json:
        _print_json(r, sys.stdout)
    else:
        _print_text(r, sys.stdout)
    if args.plot:
        _plot(r, args.plot)
    return 0


if __name__ == "__main__":
    sys.exit(main())
