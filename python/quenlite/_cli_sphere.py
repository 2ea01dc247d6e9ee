"""The single-sphere command line: quenlite --x 1 --m 1.5+0.01j --nang 91

One sphere prints its efficiencies and a table of the scattering angle in
degrees, |S1|^2, |S2|^2 (dimensionless; the differential cross section of
each polarisation is |S|^2 / k^2) and the degree of linear polarisation.
Several sizes (--x or --radius as a list or a range) print one row of
efficiencies per sphere. --csv and --json write the same values for
machines; --plot FILE draws the phase function of one sphere, or the
efficiencies over a sweep.
"""
import argparse
import csv
import io
from typing import TYPE_CHECKING, Any, Dict, List, Optional, Sequence

from ._checks import gain_message
from ._cli_common import (RANGE_HELP, UsageError, dumps_json, invocation, make_parser, parse_complex, parse_range,
                          parse_or_version, pyplot, run_cli, save_figure, write_text)

if TYPE_CHECKING:
    from ._batch import Spheres
    from ._mie import MieResult


def _usage() -> str:
    q = invocation()
    return (f"{q} (--x X | --radius R --wavelength W | --diameter D --wavelength W) --m M [options]\n"
            f"       {q} population (--lognormal R,S | --gamma R,V | ...) --wavelength W --m M [options]\n"
            f"       {q} table --wavelength RANGE --m-real RANGE --size RANGE --out FILE [options]\n"
            f"       {q} --version")


def _parser() -> argparse.ArgumentParser:
    p = make_parser("quenlite", "Mie scattering by a homogeneous sphere, or by a sweep of sizes. The other tools: "
                    "'population' (a size distribution) and 'table' (a lookup table); "
                    f"'{invocation()} population --help' and '{invocation()} table --help' describe them.",
                    usage=_usage())
    p.add_argument("--version", action="store_true",
                   help="print the package version, the batch library's version and the code path in use")
    size = p.add_mutually_exclusive_group()
    size.add_argument("--x", metavar="X", help="size parameter 2 pi r medium / wavelength; then --m is relative to "
                      f"the medium. One value or a sweep: {RANGE_HELP} (required, or --radius or --diameter)")
    size.add_argument("--radius", metavar="R", help="sphere radius in --length-unit, with --wavelength; one value "
                      "or a sweep, written as for --x")
    size.add_argument("--diameter", metavar="D", help="sphere diameter, in place of --radius")
    p.add_argument("--wavelength", type=float, metavar="W",
                   help="vacuum wavelength in --length-unit (required with --radius or --diameter)")
    p.add_argument("--medium", type=float, metavar="N",
                   help="real refractive index around the sphere, with --radius or --diameter (default 1)")
    p.add_argument("--length-unit", default="um", metavar="UNIT",
                   help="unit of radius and wavelength, recorded in the output (default um)")
    p.add_argument("--m", type=parse_complex,
                   help="refractive index n+ki, e.g. 1.5+0.01j (required; a positive imaginary part absorbs; "
                        "relative to the medium with --x, the particle's own with --radius)")
    p.add_argument("--allow-gain", action="store_true",
                   help="accept a negative imaginary part of m (an amplifying medium)")
    p.add_argument("--nang", type=int, help="angles from 0 to 90 degrees (default 91 for one sphere; a sweep "
                                            "prints amplitudes with --csv or --json only when --nang is given)")
    out = p.add_mutually_exclusive_group()
    out.add_argument("--csv", action="store_true", help="print CSV: one row per angle, or per sphere of a sweep")
    out.add_argument("--json", action="store_true", help="print JSON")
    p.add_argument("--plot", metavar="FILE.png", help="draw the phase function (one sphere) or the efficiencies "
                                                      "(a sweep) into FILE (.png, .pdf, .svg, ...), and print "
                                                      "only the efficiencies unless --csv or --json is given")
    return p


def _index(m: complex) -> str:
    return f"{m.real:g}{m.imag:+g}i"


def _angle_rows(r: Any) -> List[List[float]]:
    """angle, |S1|^2, |S2|^2, polarisation and the parts of S1 and S2, one
    list per angle of a result for one sphere (or one row of many)."""
    from . import degree_of_polarisation, parallel_intensity, perpendicular_intensity
    i1, i2, pol = perpendicular_intensity(r), parallel_intensity(r), degree_of_polarisation(r)
    # + 0.0 shows an exactly unpolarised direction as 0, not -0.
    return [[float(a), float(p), float(q), float(d) + 0.0, float(s1.real), float(s1.imag), float(s2.real),
             float(s2.imag)] for a, p, q, d, s1, s2 in zip(r.angles, i1, i2, pol, r.S1, r.S2)]


_ANGLE_COLUMNS = ["angle_deg", "s1_sq", "s2_sq", "polarisation", "s1_real", "s1_imag", "s2_real", "s2_imag"]
_EFFICIENCIES = ["qext", "qsca", "qback", "g", "qabs", "albedo"]
_CROSS_SECTIONS = ["c_ext", "c_sca", "c_abs", "c_back"]


def _sphere_fields(r: Any, physical: bool) -> Dict[str, Any]:
    """The request and the efficiencies of one sphere (a MieResult, or one
    element of a sweep), as plain numbers in column order."""
    fields: Dict[str, Any] = {"x": float(r.x), "m_real": float(r.m.real), "m_imag": float(r.m.imag)}
    if physical:
        fields.update(radius=float(r.radius), wavelength=float(r.wavelength), medium=float(r.medium),
                      length_unit=r.length_unit)
    for name in _EFFICIENCIES + (_CROSS_SECTIONS if physical else []):
        fields[name] = float(getattr(r, name))
    return fields


class _One:
    """Element i of a sweep, with the attributes of a single result."""

    def __init__(self, s: "Spheres", i: int) -> None:
        for name in ("x", "m", "qext", "qsca", "qback", "g", "qabs", "albedo", "radius", "wavelength", "c_ext",
                     "c_sca", "c_abs", "c_back", "S1", "S2"):
            value = getattr(s, name)
            setattr(self, name, value if value is None else value[i])
        self.angles, self.medium, self.length_unit, self.status = s.angles, s.medium, s.length_unit, s.status[i]


def _one_text(r: "MieResult") -> str:
    lines = [f"x {r.x:g}  m {_index(r.m)}  nang {r.nang}",
             f"qext {r.qext:.6g}  qsca {r.qsca:.6g}  qback {r.qback:.6g}  g {r.g:.6g}"]
    if r.radius is not None:
        u = r.length_unit
        lines[0] = (f"radius {r.radius:g} {u}  wavelength {r.wavelength:g} {u}  medium {r.medium:g}  "
                    f"x {r.x:g}  relative m {_index(r.m)}  nang {r.nang}")
        lines.append(f"c_ext {r.c_ext:.6g}  c_sca {r.c_sca:.6g}  c_abs {r.c_abs:.6g}  c_back {r.c_back:.6g}  {u}^2")
    return "\n".join(lines) + "\n"


def _angle_text(r: "MieResult") -> str:
    lines = [f"{'angle':>7} {'|S1|^2':>13} {'|S2|^2':>13} {'polarisation':>13}"]
    lines += [f"{a:7.2f} {i1:13.6e} {i2:13.6e} {pol:13.6f}" for a, i1, i2, pol, *_ in _angle_rows(r)]
    return "\n".join(lines) + "\n"


def _sweep_text(s: "Spheres") -> str:
    physical = s.radius is not None
    head = f"m {_index(complex(s.m.reshape(-1)[0]))}" if s.m.size else "m"
    if physical:
        u = s.length_unit
        head = (f"wavelength {float(s.wavelength.reshape(-1)[0]):g} {u}  medium {s.medium:g}  relative " + head
                + f"  ({s.x.size} spheres; radius in {u}, c_ext in {u}^2)")
    else:
        head += f"  ({s.x.size} spheres)"
    columns = (["radius"] if physical else []) + ["x"] + _EFFICIENCIES[:4] + (["c_ext"] if physical else [])
    lines = [head, " ".join(f"{c:>13}" for c in columns)]
    for i in range(s.x.size):
        one = _One(s, i)
        lines.append(" ".join(f"{float(getattr(one, c)):13.6g}" for c in columns))
    return "\n".join(lines) + "\n"


def _csv(results: List[Any], physical: bool, angles: bool) -> str:
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    header = list(_sphere_fields(results[0], physical)) if results else ["x", "m_real", "m_imag"] + _EFFICIENCIES
    w.writerow(header + (["status"] if results and hasattr(results[0], "status") else []) +
               (_ANGLE_COLUMNS if angles else []))
    for r in results:
        row = list(_sphere_fields(r, physical).values()) + ([int(r.status)] if hasattr(r, "status") else [])
        if angles:
            w.writerows(row + a for a in _angle_rows(r))
        else:
            w.writerow(row)
    return buf.getvalue()


def _amplitudes(r: Any) -> Dict[str, Any]:
    rows = _angle_rows(r)
    return {"angles_deg": [a[0] for a in rows],
            "s1": [[a[4], a[5]] for a in rows], "s2": [[a[6], a[7]] for a in rows],
            "polarisation": [a[3] for a in rows]}


def _one_json(r: "MieResult") -> str:
    obj = _sphere_fields(r, r.radius is not None)
    obj.update(m=[obj.pop("m_real"), obj.pop("m_imag")], nang=r.nang, **_amplitudes(r))
    return dumps_json(obj) + "\n"


def _sweep_json(s: "Spheres", angles: bool) -> str:
    physical = s.radius is not None
    ones = [_One(s, i) for i in range(s.x.size)]
    columns = [_sphere_fields(one, physical) for one in ones]
    obj: Dict[str, Any] = {"count": len(ones)}
    if physical:
        obj.update(length_unit=s.length_unit, medium=s.medium)
    names = list(columns[0]) if columns else ["x", "m_real", "m_imag"] + _EFFICIENCIES
    for name in names:
        if name not in ("length_unit", "medium"):
            obj[name] = [c[name] for c in columns]
    obj["status"] = s.status
    if angles:
        obj["angles_deg"] = s.angles
        obj["spheres"] = [{k: v for k, v in _amplitudes(one).items() if k != "angles_deg"} for one in ones]
    return dumps_json(obj) + "\n"


def _compute_one(args: argparse.Namespace, size: Dict[str, Any], nang: int) -> "MieResult":
    from . import mie
    return mie(m=args.m, nang=nang, allow_gain=args.allow_gain, **size)


def _compute_sweep(args: argparse.Namespace, size: Dict[str, Any], nang: Optional[int]) -> "Spheres":
    import warnings
    from . import spheres, status_text
    s = spheres(m=args.m, nang=nang or 2, amplitudes=nang is not None, errors="nan", allow_gain=args.allow_gain,
                threads=None, **size)
    rejected = int((s.status != 0).sum())
    if rejected:
        first = int((s.status != 0).argmax())
        warnings.warn(f"{rejected} of {s.status.size} spheres rejected (NaN in the output), the first at "
                      f"x = {float(s.x[first]):g}: {status_text(int(s.status[first]))}", stacklevel=2)
    return s


def _size(args: argparse.Namespace) -> Dict[str, Any]:
    """The size keywords for mie and spheres, from --x, --radius or --diameter."""
    given = [(name, getattr(args, name)) for name in ("x", "radius", "diameter") if getattr(args, name) is not None]
    if not given:
        raise UsageError("one of --x, --radius or --diameter is required (with --m)")
    name, text = given[0]
    values = parse_range("--" + name, text)
    size: Dict[str, Any] = {name: values}
    if name == "x":
        for option, value in (("--wavelength", args.wavelength), ("--medium", args.medium)):
            if value is not None:
                raise UsageError(f"{option} goes with --radius or --diameter: with --x, --m is relative to the medium")
    else:
        if args.wavelength is None:
            raise UsageError(f"--{name} needs --wavelength (the vacuum wavelength, in --length-unit)")
        size.update(wavelength=args.wavelength, medium=args.medium, length_unit=args.length_unit)
    return size


def _body(argv: Optional[Sequence[str]]) -> int:
    args = parse_or_version(_parser(), argv)
    if args is None:
        return 0
    size = _size(args)
    if args.m is None:
        raise UsageError("the argument --m is required (the refractive index, e.g. --m 1.5+0.01j)")
    if args.m.imag < 0 and not args.allow_gain:
        raise UsageError(gain_message("--allow-gain"))
    key = next(k for k in ("x", "radius", "diameter") if k in size)
    values = size[key]
    one = values.size == 1
    if one:
        size[key] = float(values[0])
    try:
        result: Any = _compute_one(args, size, args.nang or 91) if one else _compute_sweep(args, size, args.nang)
    except ValueError as err:
        raise UsageError(str(err)) from None
    if args.plot is not None:
        # The figure is written first, so that a refused file name leaves
        # no half-finished output behind.
        from .plotting import plot_efficiencies, plot_phase_function
        plt = pyplot()
        fig, ax = plt.subplots(figsize=(7, 4.2), dpi=110)
        try:
            (plot_phase_function if one else plot_efficiencies)(result, ax)
            fig.tight_layout()
            save_figure(fig, args.plot)
        finally:
            plt.close(fig)
    physical = key != "x"
    if args.csv:
        rows = [result] if one else [_One(result, i) for i in range(result.x.size)]
        write_text(_csv(rows, physical, one or args.nang is not None))
    elif args.json:
        write_text(_one_json(result) if one else _sweep_json(result, args.nang is not None))
    elif one:
        write_text(_one_text(result) + ("" if args.plot is not None else _angle_text(result)))
    elif args.plot is None:
        write_text(_sweep_text(result))
    else:
        write_text(f"{result.x.size} spheres, x {float(result.x.min()):g} to {float(result.x.max()):g}: "
                   f"efficiencies drawn into {args.plot}\n")
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    return run_cli(_body, argv)
