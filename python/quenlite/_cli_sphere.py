"""The single-sphere command line: quenlite --x 1 --m 1.5+0.01j --nang 91

Prints the efficiencies and a table of the scattering angle in degrees,
|S1|^2, |S2|^2 (dimensionless; the differential cross section of each
polarisation is |S|^2 / k^2) and the degree of linear polarisation; --csv or --json for
machine-readable output; --plot FILE.png draws the phase function for
both polarisations, per steradian.
"""
import argparse
import csv
import io
from typing import TYPE_CHECKING, Any, List, Optional, Sequence, Tuple

from ._checks import gain_message
from ._cli_common import (UsageError, dumps_json, make_parser, pyplot, run_cli, save_figure, version_text,
                          write_text)

if TYPE_CHECKING:
    from ._mie import MieResult


def _complex(text: str) -> complex:
    try:
        return complex(text.replace(" ", "").replace("i", "j"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a complex number: {text!r} (write it like 1.5+0.01j)") from None


def _parser() -> argparse.ArgumentParser:
    p = make_parser("quenlite", "Mie scattering by a homogeneous sphere. "
                    "'quenlite population --help' and 'quenlite table --help' describe the other tools.")
    p.add_argument("--version", action="store_true",
                   help="print the package version, the batch library's version and the code path in use")
    p.add_argument("--x", type=float, help="size parameter 2 pi r / wavelength, the wavelength in the medium (required)")
    p.add_argument("--m", type=_complex,
                   help="relative refractive index, e.g. 1.5+0.01j (required; positive imaginary part absorbs)")
    p.add_argument("--allow-gain", action="store_true",
                   help="accept a negative imaginary part of m (an amplifying medium)")
    p.add_argument("--nang", type=int, default=91, help="angles from 0 to 90 degrees (default 91)")
    out = p.add_mutually_exclusive_group()
    out.add_argument("--csv", action="store_true", help="print CSV")
    out.add_argument("--json", action="store_true", help="print JSON")
    p.add_argument("--plot", metavar="FILE.png", help="draw the phase function into FILE (.png, .pdf, .svg, ...)")
    return p


def _rows(r: "MieResult") -> List[Tuple[float, float, float, float]]:
    from . import degree_of_polarisation, parallel_intensity, perpendicular_intensity
    i1, i2, pol = perpendicular_intensity(r), parallel_intensity(r), degree_of_polarisation(r)
    # + 0.0 shows an exactly unpolarised direction as 0, not -0.
    return [(float(a), float(p), float(q), float(d) + 0.0) for a, p, q, d in zip(r.angles, i1, i2, pol)]


def _text(r: "MieResult") -> str:
    lines = [f"x {r.x:g}  m {r.m.real:g}{r.m.imag:+g}i  nang {r.nang}",
             f"qext {r.qext:.6g}  qsca {r.qsca:.6g}  qback {r.qback:.6g}  g {r.g:.6g}",
             f"{'angle':>7} {'|S1|^2':>13} {'|S2|^2':>13} {'polarisation':>13}"]
    lines += [f"{a:7.2f} {i1:13.6e} {i2:13.6e} {pol:13.6f}" for a, i1, i2, pol in _rows(r)]
    return "\n".join(lines) + "\n"


def _csv(r: "MieResult") -> str:
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(["angle_deg", "s1_sq", "s2_sq", "polarisation"])
    w.writerows(_rows(r))
    return buf.getvalue()


def _json(r: "MieResult") -> str:
    rows = _rows(r)
    return dumps_json({"x": r.x, "m": [r.m.real, r.m.imag], "nang": r.nang, "qext": r.qext, "qsca": r.qsca,
                       "qback": r.qback, "g": r.g,
                       "angles_deg": [row[0] for row in rows],
                       "s1": [[float(v.real), float(v.imag)] for v in r.S1],
                       "s2": [[float(v.real), float(v.imag)] for v in r.S2],
                       "polarisation": [row[3] for row in rows]}) + "\n"


def _figure(r: "MieResult") -> Tuple[Any, Any]:
    from . import parallel_intensity, perpendicular_intensity, phase_function
    plt = pyplot()
    norm = float(r.x) ** 2 * 3.141592653589793 * r.qsca
    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=110)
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
    return plt, fig


def _body(argv: Optional[Sequence[str]]) -> int:
    args = _parser().parse_args(argv)
    if args.version:
        write_text(version_text())
        return 0
    if args.x is None or args.m is None:
        raise UsageError("the arguments --x and --m are required")
    from . import mie
    if args.m.imag < 0 and not args.allow_gain:
        raise UsageError(gain_message("--allow-gain"))
    try:
        r = mie(args.x, args.m, args.nang, allow_gain=args.allow_gain)
    except ValueError as err:
        raise UsageError(str(err)) from None
    if args.plot is not None:
        # The figure is written first, so that a refused file name leaves
        # no half-finished output behind.
        plt, fig = _figure(r)
        try:
            save_figure(fig, args.plot)
        finally:
            plt.close(fig)
    write_text(_csv(r) if args.csv else _json(r) if args.json else _text(r))
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    return run_cli(_body, argv)
