"""The population command line:
quenlite population --lognormal 0.1,1.8 --wavelength 0.55 --m 1.43+0i [--moments 32] [--json|--csv] [--plot FILE]

Prints the per-particle mean cross sections, albedo, asymmetry parameter
and lidar ratio with their error estimates, the scattering-matrix elements
at evenly spaced angles and, when asked, the Legendre moments of F11;
--csv prints one row per value, --json one object; --plot FILE draws F11
of the population beside that of the single sphere of the median radius.
"""
import argparse
import io
import csv
import math
from typing import List, Optional, Sequence

from ._cli_common import RunError, UsageError, dumps_json, make_parser, pyplot, run_cli, save_figure, write_text


def _complex(text: str) -> complex:
    try:
        return complex(text.replace(" ", "").replace("i", "j"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a complex number: {text!r} (write it like 1.43+0.01i)") from None


def _pair(text: str):
    parts = text.split(",")
    try:
        if len(parts) != 2:
            raise ValueError
        return float(parts[0]), float(parts[1])
    except ValueError:
        raise argparse.ArgumentTypeError(f"expected two numbers separated by a comma, got {text!r}") from None


def _parser() -> argparse.ArgumentParser:
    p = make_parser("quenlite population",
                    "Mean optical properties of a population of spheres with a size distribution. Radii and "
                    "wavelength share one length unit of your choosing; cross sections come out in that unit "
                    "squared, angles in degrees.")
    dist = p.add_mutually_exclusive_group(required=True)
    dist.add_argument("--lognormal", type=_pair, metavar="R_MEDIAN,SIGMA_G",
                      help="lognormal number distribution: median radius and geometric standard deviation")
    dist.add_argument("--gamma", type=_pair, metavar="R_EFF,V_EFF",
                      help="gamma distribution: effective radius and effective variance")
    p.add_argument("--wavelength", type=float, required=True, help="vacuum wavelength, in the unit of the radii")
    p.add_argument("--m", type=_complex, required=True,
                   help="complex refractive index of the particles, e.g. 1.43+0.01i (positive imaginary part "
                        "absorbs)")
    p.add_argument("--medium", type=float, default=1.0, help="real refractive index of the medium (default 1)")
    p.add_argument("--rtol", type=float, default=1e-4, help="relative tolerance (default 1e-4)")
    p.add_argument("--nang", type=int,
                   help="scattering angles evenly from 0 to 180 degrees (default 19, or 181 with --plot)")
    p.add_argument("--moments", type=int, help="number of Legendre moments of F11 to print")
    p.add_argument("--moment-convention", choices=("discrete_ordinate", "with_2l+1"), default="discrete_ordinate",
                   help="chi_l with F11 = sum (2l+1) chi_l P_l (default), or the coefficients (2l+1) chi_l")
    out = p.add_mutually_exclusive_group()
    out.add_argument("--csv", action="store_true", help="print CSV, one row per value")
    out.add_argument("--json", action="store_true", help="print JSON")
    p.add_argument("--plot", metavar="FILE.png", help="draw F11 into FILE (.png, .pdf, .svg, ...)")
    return p


_SCALARS = (("c_ext", "unit^2"), ("c_sca", "unit^2"), ("c_abs", "unit^2"), ("c_back", "unit^2"), ("ssa", ""),
            ("g", ""), ("lidar_ratio", "sr"))


def _rows(r) -> List[tuple]:
    """(quantity, index, value, error, unit) for every value of the result."""
    rows = [(name, "", getattr(r, name), getattr(r.error, name), unit) for name, unit in _SCALARS]
    rows += [("area", "", r.area, 0.0, "unit^2"), ("volume", "", r.volume, 0.0, "unit^3")]
    for name in ("F11", "F12", "F33", "F34"):
        rows += [(name, float(a), float(v), float(e), "") for a, v, e in
                 zip(r.angles, getattr(r, name), getattr(r.error, name))]
    if r.moments is not None:
        rows += [("moment", l, float(v), float(e), "") for l, (v, e) in enumerate(zip(r.moments, r.error.moments))]
    return rows


def _describe(args) -> str:
    if args.lognormal:
        return f"lognormal r_median {args.lognormal[0]:g} sigma_g {args.lognormal[1]:g}"
    return f"gamma r_eff {args.gamma[0]:g} v_eff {args.gamma[1]:g}"


def _text(r, args) -> str:
    lines = [f"{_describe(args)}  wavelength {r.wavelength:g}  m {r.m.real:g}{r.m.imag:+g}i  medium {r.medium:g}  "
             f"rtol {r.rtol:g}",
             f"{r.spheres_evaluated} spheres, radii {r.r_range[0]:.4g} to {r.r_range[1]:.4g}",
             f"{'quantity':<12} {'value':>14} {'error':>10}  unit"]
    for name, _, value, err, unit in _rows(r)[:9]:
        lines.append(f"{name:<12} {value:14.7g} {err:10.2g}  {unit}")
    lines.append(f"{'angle':>7} {'F11':>13} {'F12':>13} {'F33':>13} {'F34':>13}")
    for i, a in enumerate(r.angles):
        lines.append(f"{a:7.2f} " + " ".join(f"{getattr(r, n)[i]:13.6e}" for n in ("F11", "F12", "F33", "F34")))
    if r.moments is not None:
        lines.append(f"moments of F11 ({r.moment_convention})")
        lines += [f"{l:5d} {v: .9e}" for l, v in enumerate(r.moments)]
    return "\n".join(lines) + "\n"


def _csv(r) -> str:
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(["quantity", "index", "value", "error", "unit"])
    w.writerows(_rows(r))
    return buf.getvalue()


def _json(r, args) -> str:
    obj = {"distribution": _describe(args), "wavelength": r.wavelength, "m": [r.m.real, r.m.imag],
           "medium": r.medium, "rtol": r.rtol, "rtol_back": r.rtol_back, "units": "radius and wavelength in one "
           "unit; cross sections in unit^2; angles in degrees", "phase_normalisation": r.phase_normalisation,
           "moment_convention": r.moment_convention, "index_convention": r.index_convention,
           "spheres_evaluated": r.spheres_evaluated, "r_range": list(r.r_range), "area": r.area, "volume": r.volume}
    for name, _ in _SCALARS:
        obj[name] = getattr(r, name)
        obj[name + "_error"] = getattr(r.error, name)
    obj["angles_deg"] = r.angles
    for name in ("F11", "F12", "F33", "F34"):
        obj[name] = getattr(r, name)
        obj[name + "_error"] = getattr(r.error, name)
    if r.moments is not None:
        obj["moments"], obj["moments_error"] = r.moments, r.error.moments
    return dumps_json(obj) + "\n"


def _figure(r, r_median, which):
    import numpy as np
    from . import mie, phase_function
    plt = pyplot()
    x = 2 * math.pi * r_median * r.medium / r.wavelength
    single = mie(x, r.m / r.medium, 91)
    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=110)
    ax.semilogy(r.angles, r.F11, "k", lw=1.4, label="population")
    ax.semilogy(single.angles, 4 * np.pi * phase_function(single), lw=0.9, alpha=0.8,
                label=f"single sphere of the {which} radius {r_median:g} (x = {x:.3g})")
    ax.set_xlim(0, 180)
    ax.set_xlabel("scattering angle (degrees)")
    ax.set_ylabel("F11 (integrates to 4π)")
    ax.set_title(f"m = {r.m.real:g}{r.m.imag:+g}i, λ = {r.wavelength:g}: c_ext {r.c_ext:.4g} unit², "
                 f"ssa {r.ssa:.4g}, g {r.g:.4g}", fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    return fig


def _body(argv: Optional[Sequence[str]]) -> int:
    args = _parser().parse_args(argv)
    from . import gamma, lognormal, population
    nang = args.nang if args.nang is not None else (181 if args.plot else 19)
    if not 2 <= nang <= 20001:
        raise UsageError(f"--nang must be between 2 and 20001, got {nang}")
    try:
        dist = lognormal(*args.lognormal) if args.lognormal else gamma(*args.gamma)
        angles = [180.0 * i / (nang - 1) for i in range(nang)]
        r = population(dist, args.wavelength, args.m, medium=args.medium, angles=angles, moments=args.moments,
                       rtol=args.rtol, moment_convention=args.moment_convention)
    except ValueError as err:
        raise UsageError(str(err)) from None
    except ArithmeticError as err:
        raise RunError(str(err)) from None
    if args.csv:
        write_text(_csv(r))
    elif args.json:
        write_text(_json(r, args))
    else:
        write_text(_text(r, args))
    if args.plot is not None:
        radius, which = (args.lognormal[0], "median") if args.lognormal else (args.gamma[0], "effective")
        save_figure(_figure(r, radius, which), args.plot)
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    return run_cli(_body, argv)
