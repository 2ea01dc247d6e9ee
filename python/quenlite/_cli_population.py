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
gives the number fraction of each mode. --binned FILE reads the bins of a
particle sizer from a CSV file; --coated with --m-core and one of
--core-fraction or --shell-thickness makes every particle a core in a
shell of index --m.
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
    rows = _csv_rows("--tabulated", path, ("RADIUS", "DN/DR"))
    return tabulated([r[0] for r in rows], [r[1] for r in rows])


# --bin-layout: the columns each row of a --binned file holds.
_BIN_COLUMNS = {"edges": ("LOWER", "UPPER", "VALUE"), "midpoints": ("SIZE", "VALUE")}


def _csv_rows(option: str, path: str, columns: Tuple[str, ...]) -> List[List[float]]:
    """The numeric rows of a CSV file with the given columns: a first line
    that is not numbers is a header, lines starting with # are comments."""
    rows: List[List[float]] = []
    first = True
    try:
        with open(path, newline="") as f:
            for k, row in enumerate(csv.reader(f)):
                if not row or row[0].lstrip().startswith("#"):
                    continue
                cells = [c for c in row if c.strip()]
                try:
                    numbers = [float(c) for c in cells]
                except ValueError:
                    numbers = None
                if numbers is None and first:
                    first = False
                    continue  # a header line
                first = False
                if numbers is None or len(numbers) != len(columns):
                    raise UsageError(f"{option} {path}: line {k + 1} is not {len(columns)} numbers "
                                     f"({', '.join(columns)}): {','.join(row)!r}")
                rows.append(numbers)
    except OSError as err:
        raise RunError(f"cannot read {option} {path}: {err.strerror or err}") from None
    if not rows:
        raise UsageError(f"{option} {path}: no rows of {len(columns)} numbers ({', '.join(columns)})")
    return rows


def _binned(path: str, args: argparse.Namespace) -> Any:
    """Sizer bins from a CSV file: rows of LOWER,UPPER,VALUE (contiguous
    bins, --bin-layout edges) or SIZE,VALUE (--bin-layout midpoints)."""
    from . import binned
    rows = _csv_rows("--binned", path, _BIN_COLUMNS[args.bin_layout])
    if args.bin_layout == "edges":
        for k in range(1, len(rows)):
            if rows[k][0] != rows[k - 1][1]:
                raise UsageError(f"--binned {path}: bin {k + 1} starts at {rows[k][0]:g}, not where bin {k} ends "
                                 f"({rows[k - 1][1]:g}): the bins must be contiguous and in increasing order")
        sizes = [r[0] for r in rows] + [rows[-1][1]]
    else:
        sizes = [r[0] for r in rows]
    return binned(sizes, [r[-1] for r in rows], sizes_are=args.bin_layout, size=args.bin_size,
                  values_are=args.bin_values)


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
                   help="dN/dr tabulated in a CSV file of two columns, radius and dN/dr (a power law between rows)")
    p.add_argument("--binned", action=_Mode, dest="modes", const="binned", metavar="FILE.csv",
                   help="the bins of a particle sizer in a CSV file: rows LOWER,UPPER,VALUE (--bin-layout edges) or "
                        "SIZE,VALUE (--bin-layout midpoints); a header line is allowed")
    p.add_argument("--bin-layout", choices=tuple(_BIN_COLUMNS), default="edges",
                   help="what the sizes of --binned rows are: the bin's edges, or its geometric midpoint "
                        "(default edges)")
    p.add_argument("--bin-size", choices=("radius", "diameter"), default="radius",
                   help="whether the --binned sizes are radii or diameters (default radius)")
    p.add_argument("--bin-values", choices=("dN/dlogD", "dN/dlnD", "dN"), default="dN/dlogD",
                   help="what the --binned values are: per decade of size, per e-fold, or the number in each bin "
                        "(default dN/dlogD)")
    p.add_argument("--fractions", metavar="F1,F2,...",
                   help="number fraction of each mode, in order (required for more than one mode)")
    p.add_argument("--wavelength", type=float, help="vacuum wavelength, in --length-unit (required)")
    p.add_argument("--m", type=parse_complex, action="append",
                   help="refractive index n+ki of the particles, e.g. 1.5+0.01j (required; a positive imaginary "
                        "part absorbs); once for all modes, or once per mode for an external mixture")
    p.add_argument("--medium", type=float, default=1.0, help="real refractive index of the medium (default 1)")
    p.add_argument("--coated", action="store_true",
                   help="coated particles: a core of index --m-core in a shell of index --m, the distribution that "
                        "of the outer radius; needs --core-fraction or --shell-thickness")
    p.add_argument("--m-core", type=parse_complex, metavar="N+Ki", help="refractive index of the core (--coated)")
    coating = p.add_mutually_exclusive_group()
    coating.add_argument("--core-fraction", type=float, metavar="F",
                         help="the core's share of each particle's volume, 0 ... 1 (--coated)")
    coating.add_argument("--shell-thickness", type=float, metavar="T",
                         help="the shell's thickness in --length-unit; particles no larger are all shell (--coated)")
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
            raise UsageError("a distribution is required: --lognormal, --gamma, --modified-gamma, --power-law, "
                             "--tabulated or --binned")
        self.dists: List[Any] = []
        self.described: List[str] = []
        for option, text in modes:
            if option in ("tabulated", "binned"):
                try:
                    self.dists.append(_tabulated(text) if option == "tabulated" else _binned(text, args))
                except ValueError as err:
                    raise UsageError(f"--{option} {text}: {err}") from None
                self.described.append(f"{option} {text}")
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
        self.coating = self._coating(args)

    def _coating(self, args: argparse.Namespace) -> Optional[Dict[str, Any]]:
        """coated_population's keywords, or None for homogeneous spheres."""
        given = [o for o, v in (("--m-core", args.m_core), ("--core-fraction", args.core_fraction),
                                ("--shell-thickness", args.shell_thickness)) if v is not None]
        if not args.coated:
            if given:
                raise UsageError(f"{given[0]} goes with --coated")
            return None
        if args.m_core is None:
            raise UsageError("--coated needs --m-core (the core's refractive index, e.g. --m-core 1.95+0.79i)")
        if args.core_fraction is None and args.shell_thickness is None:
            raise UsageError("--coated needs --core-fraction F or --shell-thickness T")
        if self.external:
            raise UsageError("--coated takes one --m (the shell's index) for every mode")
        if args.core_fraction is not None:
            return {"m_core": args.m_core, "core_volume_fraction": args.core_fraction}
        return {"m_core": args.m_core, "shell_thickness": args.shell_thickness}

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
    if request.external:
        return "m per mode"
    if r.coating is not None:
        return f"shell m {_index(r.m)}, core m {_index(r.m_core)}, {r.coating}"
    return f"m {_index(r.m)}"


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
           "status": r.status, "c_abs_floor": r.c_abs_floor, "library_error": r.library_error,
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
    if r.coating is not None:
        obj["m_core"], obj["coating"] = [r.m_core.real, r.m_core.imag], r.coating
    return dumps_json(obj) + "\n"


def _figure(r: Any, request: _Request, unit: str) -> Any:
    import numpy as np
    from . import mie, phase_function
    plt = pyplot()
    radius, which = request.size_of_first_mode()
    fig, ax = plt.subplots(figsize=(7, 4.2), dpi=110)
    ax.semilogy(r.angles, r.F11, "k", lw=1.4, label="population")
    if r.coating is None:
        single = mie(m=request.indices[0], radius=radius, wavelength=r.wavelength, medium=r.medium, nang=91,
                     length_unit=unit)
        angles, f11, x = single.angles, 4 * np.pi * phase_function(single), single.x
    else:
        from . import coated
        c = request.coating
        core = (radius * c["core_volume_fraction"] ** (1 / 3) if "core_volume_fraction" in c
                else max(radius - c["shell_thickness"], 0.0))
        single = coated(max(core, radius * 1e-6), radius, c["m_core"], request.indices[0], 91,
                        wavelength=r.wavelength, medium=r.medium)
        x = float(single.x[-1])
        s11 = (np.abs(single.S1.astype(complex)) ** 2 + np.abs(single.S2.astype(complex)) ** 2) / 2
        angles, f11 = single.angles, 4 * s11 / (x * x * float(single.qsca))
    ax.semilogy(angles, f11, lw=0.9, alpha=0.8,
                label=f"single {'coated ' if r.coating else ''}sphere of the {which} radius {radius:g} {unit} "
                      f"(x = {x:.3g})")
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
    from . import coated_population, population
    angles = _angles(args)
    distribution, m = request.arguments()
    options = dict(medium=args.medium, angles=angles, moments=args.moments, rtol=args.rtol,
                   moment_convention=args.moment_convention, length_unit=args.length_unit)
    try:
        if request.coating is None:
            r = population(distribution, args.wavelength, m, **options)
        else:
            coating = dict(request.coating)
            r = coated_population(distribution, args.wavelength, coating.pop("m_core"), m, **coating, **options)
    except (ValueError, TypeError) as err:
        raise UsageError(str(err)) from None
    except (ArithmeticError, MemoryError) as err:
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
