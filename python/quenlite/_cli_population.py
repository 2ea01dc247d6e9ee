"""The population command line:
quenlite population --lognormal 0.1,1.8 --wavelength 0.55 --m 1.43+0j [--moments 32] [--json|--csv] [--plot FILE]

Prints the per-particle mean cross sections, albedo, asymmetry parameter
and lidar ratio with their error estimates, the scattering-matrix elements
at the chosen angles and, when asked, the Legendre moments of F11; --csv
prints one row per value, --json one object; --plot FILE draws F11 of the
population beside that of the single sphere of the first mode's size.

Several distribution options make a mixture by number: with one --m the
modes share it (an internal mixture), with one --m per mode, in the same
order, each mode is its own material (an external mixture); --fractions
gives the number fraction of each mode.
"""
import argparse
import csv
import io
import math
from typing import Any, Dict, List, Optional, Sequence, Tuple

from ._cli_common import (RANGE_HELP, RunError, UsageError, dumps_json, make_parser, parse_complex, parse_range,
                          parse_or_version, pyplot, run_cli, save_figure, write_text)

# option: (keyword of the distribution function, its parameters)
_FAMILIES: Dict[str, Tuple[str, Tuple[str, ...]]] = {
    "lognormal": ("lognormal", ("R_MEDIAN", "SIGMA_G")),
    "gamma": ("gamma", ("R_EFF", "V_EFF")),
    "modified-gamma": ("modified_gamma", ("A", "ALPHA", "B", "GAMMA")),
    "power-law": ("power_law", ("EXPONENT", "R_MIN", "R_MAX")),
}
_HELP = {
    "lognormal": "lognormal number distribution: median radius and geometric standard deviation",
    "gamma": "gamma distribution: effective radius and effective variance",
    "modified-gamma": "modified gamma distribution n(r) = A r^ALPHA exp(-B r^GAMMA)",
    "power-law": "power law n(r) proportional to r^EXPONENT between R_MIN and R_MAX",
}


class _Mode(argparse.Action):
    """Keeps every distribution option, in command-line order, in one list
    of (family, text)."""

    def __call__(self, parser: Any, namespace: Any, values: Any, option_string: Optional[str] = None) -> None:
        setattr(namespace, self.dest, list(getattr(namespace, self.dest, None) or []) + [(self.const, values)])


def _numbers(option: str, text: str, count: int, names: Tuple[str, ...]) -> List[float]:
    parts = text.split(",")
    try:
        if len(parts) != count:
            raise ValueError
        return [float(p) for p in parts]
    except ValueError:
        raise UsageError(f"--{option} expects {count} numbers separated by commas ({','.join(names)}), "
                         f"got {text!r}") from None


def _tabulated(path: str) -> Any:
    """A tabulated distribution from a CSV file of two columns, the radius
    and dN/dr, with an optional header line."""
    from . import tabulated
    r: List[float] = []
    n: List[float] = []
    try:
        with open(path, newline="") as f:
            for k, row in enumerate(csv.reader(f)):
                if not row or row[0].lstrip().startswith("#"):
                    continue
                try:
                    if len(row) < 2:
                        raise ValueError
                    values = float(row[0]), float(row[1])
                except ValueError:
                    if k == 0 and not r:
                        continue  # a header line
                    raise UsageError(f"--tabulated {path}: line {k + 1} is not two numbers (radius, dN/dr): "
                                     f"{','.join(row)!r}") from None
                r.append(values[0])
                n.append(values[1])
    except OSError as err:
        raise RunError(f"cannot read --tabulated {path}: {err.strerror or err}") from None
    return tabulated(r, n)


def _parser() -> argparse.ArgumentParser:
    p = make_parser("quenlite population",
                    "Mean optical properties of a population of spheres with a size distribution. Radii and "
                    "wavelength share one length unit (--length-unit, default um); cross sections come out in that "
                    "unit squared, angles in degrees. One distribution option at least is required; repeat them for a "
                    "mixture by number.")
    p.add_argument("--version", action="store_true",
                   help="print the package version, the batch library's version and the code path in use")
    for option, (_, names) in _FAMILIES.items():
        p.add_argument(f"--{option}", action=_Mode, dest="modes", const=option, metavar=",".join(names),
                       help=_HELP[option])
    p.add_argument("--tabulated", action=_Mode, dest="modes", const="tabulated", metavar="FILE.csv",
                   help="dN/dr tabulated in a CSV file of two columns, radius and dN/dr (linear between rows)")
    p.add_argument("--fractions", metavar="F1,F2,...",
                   help="number fraction of each mode, in order (required for more than one mode)")
    p.add_argument("--wavelength", type=float, help="vacuum wavelength, in --length-unit (required)")
    p.add_argument("--m", type=parse_complex, action="append",
                   help="refractive index n+ki of the particles, e.g. 1.5+0.01j (required; a positive imaginary "
                        "part absorbs); once for all modes, or once per mode for an external mixture")
    p.add_argument("--medium", type=float, default=1.0, help="real refractive index of the medium (default 1)")
    p.add_argument("--length-unit", default="um", metavar="UNIT",
                   help="unit of radii and wavelength, recorded in the output (default um)")
    p.add_argument("--rtol", type=float, default=1e-4, help="relative tolerance (default 1e-4)")
    angles = p.add_mutually_exclusive_group()
    angles.add_argument("--nang", type=int,
                        help="scattering angles evenly from 0 to 180 degrees (default 19, or 181 with --plot)")
    angles.add_argument("--angles", metavar="RANGE", help=f"scattering angles in degrees: {RANGE_HELP}")
    p.add_argument("--moments", type=int, help="number of Legendre moments of F11 to print")
    p.add_argument("--moment-convention", choices=("discrete_ordinate", "with_2l+1"), default="discrete_ordinate",
                   help="chi_l with F11 = sum (2l+1) chi_l P_l (default), or the coefficients (2l+1) chi_l")
    out = p.add_mutually_exclusive_group()
    out.add_argument("--csv", action="store_true", help="print CSV, one row per value")
    out.add_argument("--json", action="store_true", help="print JSON")
    p.add_argument("--plot", metavar="FILE.png", help="draw F11 into FILE (.png, .pdf, .svg, ...)")
    return p


_SCALARS = (("c_ext", 2), ("c_sca", 2), ("c_abs", 2), ("c_back", 2), ("ssa", 0), ("g", 0), ("lidar_ratio", -1))


def _unit(unit: str, power: int) -> str:
    return "sr" if power < 0 else "" if power == 0 else unit if power == 1 else f"{unit}^{power}"


class _Request:
    """The distribution options as quenlite objects: the modes, their
    description, and the distribution and m to pass to population."""

    def __init__(self, args: argparse.Namespace) -> None:
        from . import distributions
        modes = getattr(args, "modes", None) or []
        if not modes:
            raise UsageError("a distribution is required: --lognormal, --gamma, --modified-gamma, --power-law or "
                             "--tabulated")
        self.dists: List[Any] = []
        self.described: List[str] = []
        for option, text in modes:
            if option == "tabulated":
                self.dists.append(_tabulated(text))
                self.described.append(f"tabulated {text}")
                continue
            function, names = _FAMILIES[option]
            values = _numbers(option, text, len(names), names)
            try:
                self.dists.append(getattr(distributions, function)(*values))
            except (TypeError, ValueError) as err:
                raise UsageError(f"--{option} {text}: {err}") from None
            self.described.append(f"{option} " + " ".join(f"{n.lower()} {v:g}" for n, v in zip(names, values)))
        self.fractions = self._fractions(args.fractions, len(self.dists))
        indices = args.m or []
        if not indices:
            raise UsageError("the argument --m is required (the refractive index, e.g. --m 1.5+0.01j)")
        if len(indices) not in (1, len(self.dists)):
            raise UsageError(f"give --m once for every mode, or once per mode ({len(self.dists)} modes), "
                             f"got {len(indices)}")
        self.indices = indices
        self.external = len(indices) > 1

    @staticmethod
    def _fractions(text: Optional[str], count: int) -> List[float]:
        if text is None:
            if count > 1:
                raise UsageError(f"--fractions is required for a mixture of {count} modes")
            return [1.0]
        values = _numbers("fractions", text, count, tuple(f"F{i + 1}" for i in range(count)))
        if any(not (math.isfinite(v) and v >= 0) for v in values) or not sum(values) > 0:
            raise UsageError(f"--fractions must be non-negative and not all zero, got {text!r}")
        return values

    def arguments(self) -> Tuple[Any, Any]:
        """(distribution, m) for population()."""
        if self.external:
            return [(d, m, f) for d, m, f in zip(self.dists, self.indices, self.fractions)], None
        if len(self.dists) == 1:
            return self.dists[0], self.indices[0]
        mixture = None
        for d, f in zip(self.dists, self.fractions):
            if f > 0:
                mixture = f * d if mixture is None else mixture + f * d
        return mixture, self.indices[0]

    def describe(self) -> str:
        if len(self.dists) == 1:
            return self.described[0]
        kind = "external" if self.external else "internal"
        indices = self.indices if self.external else [None] * len(self.dists)
        parts = [f"{f:g} x {d}" + ("" if m is None else f" (m {_index(m)})")
                 for d, f, m in zip(self.described, self.fractions, indices)]
        return f"{kind} mixture by number: " + " + ".join(parts)

    def size_of_first_mode(self) -> Tuple[float, str]:
        """A radius for the comparison sphere of the plot."""
        d = self.dists[0]
        for attribute, which in (("r_median", "median"), ("r_eff", "effective")):
            value = getattr(d, attribute, None)
            if isinstance(value, (int, float)) and value > 0:
                return float(value), which
        return float(d.r_eff), "effective"


def _index(m: complex) -> str:
    return f"{m.real:g}{m.imag:+g}i"


def _rows(r: Any, unit: str) -> List[tuple]:
    """(quantity, index, value, error, unit) for every value of the result."""
    rows = [(name, "", getattr(r, name), getattr(r.error, name), _unit(unit, p)) for name, p in _SCALARS]
    rows += [("area", "", r.area, 0.0, _unit(unit, 2)), ("volume", "", r.volume, 0.0, _unit(unit, 3))]
    for name in ("F11", "F12", "F33", "F34"):
        rows += [(name, float(a), float(v), float(e), "") for a, v, e in
                 zip(r.angles, getattr(r, name), getattr(r.error, name))]
    if r.moments is not None:
        rows += [("moment", l, float(v), float(e), "") for l, (v, e) in enumerate(zip(r.moments, r.error.moments))]
    return rows


def _m_text(r: Any, request: _Request) -> str:
    return "m per mode" if request.external else f"m {_index(r.m)}"


def _text(r: Any, request: _Request, unit: str) -> str:
    lines = [f"{request.describe()}  wavelength {r.wavelength:g} {unit}  {_m_text(r, request)}  medium {r.medium:g}  "
             f"rtol {r.rtol:g}",
             f"{r.spheres_evaluated} spheres, radii {r.r_range[0]:.4g} to {r.r_range[1]:.4g} {unit}",
             f"{'quantity':<12} {'value':>14} {'error':>10}  unit"]
    for name, _, value, err, u in _rows(r, unit)[:9]:
        lines.append(f"{name:<12} {value:14.7g} {err:10.2g}  {u}")
    lines.append(f"{'angle':>7} {'F11':>13} {'F12':>13} {'F33':>13} {'F34':>13}")
    for i, a in enumerate(r.angles):
        lines.append(f"{a:7.2f} " + " ".join(f"{getattr(r, n)[i]:13.6e}" for n in ("F11", "F12", "F33", "F34")))
    if r.moments is not None:
        lines.append(f"moments of F11 ({r.moment_convention})")
        lines += [f"{l:5d} {v: .9e}" for l, v in enumerate(r.moments)]
    return "\n".join(lines) + "\n"


def _csv(r: Any, unit: str) -> str:
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(["quantity", "index", "value", "error", "unit"])
    w.writerows(_rows(r, unit))
    return buf.getvalue()


def _json(r: Any, request: _Request, unit: str) -> str:
    obj = {"distribution": request.describe(), "wavelength": r.wavelength,
           "m": [[m.real, m.imag] for m in request.indices] if request.external else [r.m.real, r.m.imag],
           "medium": r.medium, "rtol": r.rtol, "rtol_back": r.rtol_back, "length_unit": unit,
           "units": f"radius and wavelength in {unit}; cross sections in {unit}^2; volume in {unit}^3; "
                    "angles in degrees; lidar ratio in sr",
           "phase_normalisation": r.phase_normalisation, "moment_convention": r.moment_convention,
           "index_convention": r.index_convention, "spheres_evaluated": r.spheres_evaluated,
           "r_range": list(r.r_range), "area": r.area, "volume": r.volume}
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


def _figure(r: Any, request: _Request, unit: str) -> Any:
    import numpy as np
    from . import mie, phase_function
    plt = pyplot()
    radius, which = request.size_of_first_mode()
    single = mie(m=request.indices[0], radius=radius, wavelength=r.wavelength, medium=r.medium, nang=91,
                 length_unit=unit)
    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=110)
    ax.semilogy(r.angles, r.F11, "k", lw=1.4, label="population")
    ax.semilogy(single.angles, 4 * np.pi * phase_function(single), lw=0.9, alpha=0.8,
                label=f"single sphere of the {which} radius {radius:g} {unit} (x = {single.x:.3g})")
    ax.set_xlim(0, 180)
    ax.set_xlabel("scattering angle (degrees)")
    ax.set_ylabel("F11 (integrates to 4π)")
    ax.set_title(f"{_m_text(r, request)}, λ = {r.wavelength:g} {unit}: c_ext {r.c_ext:.4g} {unit}², "
                 f"ssa {r.ssa:.4g}, g {r.g:.4g}", fontsize=10)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8)
    fig.tight_layout()
    return fig


def _angles(args: argparse.Namespace) -> List[float]:
    if args.angles is not None:
        values = parse_range("--angles", args.angles)
        if not all(0 <= a <= 180 for a in values):
            raise UsageError(f"--angles must lie between 0 and 180 degrees, got {args.angles!r}")
        return [float(a) for a in values]
    nang = args.nang if args.nang is not None else (181 if args.plot else 19)
    if not 2 <= nang <= 20001:
        raise UsageError(f"--nang must be between 2 and 20001, got {nang}")
    return [180.0 * i / (nang - 1) for i in range(nang)]


def _body(argv: Optional[Sequence[str]]) -> int:
    args = parse_or_version(_parser(), argv)
    if args is None:
        return 0
    request = _Request(args)
    if args.wavelength is None:
        raise UsageError("the argument --wavelength is required (the vacuum wavelength, in --length-unit)")
    from . import population
    angles = _angles(args)
    distribution, m = request.arguments()
    try:
        r = population(distribution, args.wavelength, m, medium=args.medium, angles=angles, moments=args.moments,
                       rtol=args.rtol, moment_convention=args.moment_convention)
    except (ValueError, TypeError) as err:
        raise UsageError(str(err)) from None
    except ArithmeticError as err:
        raise RunError(str(err)) from None
    unit = args.length_unit
    if args.plot is not None:
        # The figure is written first, so that a refused file name leaves
        # no half-finished output behind.
        fig = _figure(r, request, unit)
        try:
            save_figure(fig, args.plot)
        finally:
            pyplot().close(fig)
    if args.csv:
        write_text(_csv(r, unit))
    elif args.json:
        write_text(_json(r, request, unit))
    else:
        write_text(_text(r, request, unit))
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    return run_cli(_body, argv)
