"""Command line: python3 -m quenlite table --wavelength 0.4:0.7:31 --m-real 1.33:1.6:28
--m-imag 0,1e-3,1e-2 --size 0.05:10:200log --kind lognormal --width 1.5 --out table.nc

Builds a lookup table into a netCDF-4 (.nc) or zarr (.zarr) store; a
store left by a stopped run of the same command is completed. With
--scheduler ADDRESS the chunks run on that dask.distributed cluster.
"""
import argparse
import math
import sys
import warnings
from typing import Optional, Sequence

from ._cli_common import (RANGE_HELP, RunError, UsageError, make_parser, range_values, run_cli, version_text,
                          write_text)

# No table axis could hold more: its coordinate alone would not fit in memory.
_MOST_VALUES = 1 << 53


class Values:
    """The values of a grid axis, made only when asked (np.asarray): the
    table's size is checked from the lengths first, so a range of 10^11
    values is refused without being made."""

    def __init__(self, count, make):
        self._count, self._make = count, make

    def __len__(self):
        return self._count

    def __array__(self, dtype=None):
        import numpy as np
        return np.asarray(self._make(), dtype=dtype)


def parse_values(option, text):
    """The values of a grid axis written as a range, a list or one number."""
    return Values(*range_values(option, text, _MOST_VALUES,
                                lambda count: f"asks for {count} values; a table axis holds at most 2^53"))


def _seconds(text):
    try:
        v = float(text)
    except ValueError:
        v = math.nan
    if not (math.isfinite(v) and v > 0):
        raise argparse.ArgumentTypeError(f"must be a positive number of seconds, not {text!r}")
    return v


def _parser():
    p = make_parser("python3 -m quenlite table",
                    "Build an optical-property lookup table into a netCDF (.nc) or zarr (.zarr) store.")
    p.add_argument("--version", action="store_true",
                   help="print the package version, the batch library's version and the code path in use")
    p.add_argument("--wavelength", metavar="RANGE",
                   help="vacuum wavelengths in the --length-unit, e.g. 0.4:0.7:31 (" + RANGE_HELP + ")")
    p.add_argument("--m-real", metavar="RANGE",
                   help="real part of the particle's refractive index, e.g. 1.33:1.6:28 (required)")
    p.add_argument("--m-imag", metavar="RANGE", default="0",
                   help="imaginary part (positive absorbs), e.g. 0,1e-3,1e-2 (default 0)")
    p.add_argument("--allow-gain", action="store_true",
                   help="accept a negative --m-imag (an amplifying medium; single spheres only)")
    p.add_argument("--size", metavar="RANGE",
                   help="radius (sphere), median radius (lognormal) or effective radius (gamma), "
                        "e.g. 0.05:10:200log, in the --length-unit")
    p.add_argument("--size-parameter", metavar="RANGE",
                   help="single spheres over x = 2 pi r n_medium / wavelength, in place of --wavelength and --size")
    p.add_argument("--kind", choices=("sphere", "lognormal", "gamma"), default="sphere",
                   help="single spheres or a size distribution (default sphere)")
    p.add_argument("--width", metavar="RANGE",
                   help="geometric standard deviation (lognormal) or effective variance (gamma)")
    p.add_argument("--medium", type=float, default=1.0, help="real refractive index of the medium; the spheres get m / medium (default 1)")
    p.add_argument("--angles", metavar="RANGE",
                   help="scattering angles in degrees, 0 to 180, for the phase matrix F11, F12, F33, F34 "
                        "(F11 integrates to 4 pi), e.g. 0:180:181")
    p.add_argument("--moments", type=int, help="number of Legendre moments of the phase function (chi_0 = 1, "
                                               "chi_1 = g), at most 6000")
    p.add_argument("--rtol", type=float, default=1e-4, help="tolerance of the size integrals, at least 1e-6 "
                                                            "(default 1e-4)")
    p.add_argument("--chunks", type=int, help="grid points per chunk (default: about 2^18 spheres, fewer with "
                                              "angles or moments, or 32 populations)")
    p.add_argument("--length-unit", default="um", help="unit of wavelength and sizes, UDUNITS spelling; cross sections in its square (default um)")
    p.add_argument("--out", metavar="PATH", help="the store: NAME.nc or NAME.zarr (required)")
    p.add_argument("--scheduler", metavar="ADDRESS", help="run on the dask.distributed scheduler at ADDRESS, "
                                                          "e.g. tcp://10.0.0.5:8786")
    p.add_argument("--connect-timeout", type=_seconds, default=10.0,
                   help="seconds to wait for the scheduler (default 10)")
    bar = p.add_mutually_exclusive_group()
    bar.add_argument("--progress", action="store_true", default=None, help="always show a progress bar")
    bar.add_argument("--no-progress", dest="progress", action="store_false",
                     help="never show a progress bar (default: only on a terminal)")
    return p


def _attach_negative_values(parser, argv):
    """--m-imag -0.01,0 as --m-imag=-0.01,0: argparse takes a value that
    starts with '-' and is not a plain negative number for an option."""
    takes_value = {s for a in parser._actions if a.option_strings and a.nargs is None and a.const is None
                   for s in a.option_strings}
    out, args = [], list(argv)
    i = 0
    while i < len(args):
        a = args[i]
        if (a in takes_value and i + 1 < len(args) and args[i + 1].startswith("-")
                and args[i + 1] not in parser._option_string_actions):
            out.append(f"{a}={args[i + 1]}")
            i += 2
        else:
            out.append(a)
            i += 1
    return out


def _client(address, timeout):
    try:
        from distributed import Client
        from distributed.comm import get_address_host_port
    except ImportError:
        raise RunError("--scheduler needs dask.distributed, which is not installed "
                       "(Debian: python3-distributed)") from None
    try:
        get_address_host_port(address)
    except ValueError as err:
        raise UsageError(f"--scheduler: {address!r} is not a scheduler address, e.g. tcp://HOST:8786 "
                         f"({err})") from None
    try:
        return Client(address, timeout=timeout, set_as_default=False)
    except (OSError, TimeoutError, ValueError) as err:
        _forget_client(err)
        reason = str(err).strip().splitlines()[0] if str(err).strip() else type(err).__name__
        raise RunError(f"cannot reach the dask scheduler at {address} within {timeout:g} s: {reason}") from None


def _forget_client(err):
    """Marks the Client whose construction raised err as closed: left as it
    is, its finaliser would try to close it at exit, wait for a scheduler
    that never answered and print a traceback of its own."""
    from distributed import Client
    tb = err.__traceback__
    while tb is not None:
        client = tb.tb_frame.f_locals.get("self")
        if isinstance(client, Client):
            client.status = "closed"
        tb = tb.tb_next


def _body(argv):
    parser = _parser()
    args = parser.parse_args(_attach_negative_values(parser, sys.argv[1:] if argv is None else argv))
    if args.version:
        write_text(version_text())
        return 0
    missing = [option for option, value in (("--m-real", args.m_real), ("--out", args.out)) if value is None]
    if missing:
        raise UsageError(f"the following arguments are required: {', '.join(missing)}")
    from ._library import LibraryNotFound
    from ._table_store import kind_of
    from .table import plan_table, run_table
    axes = {name: None if getattr(args, name) is None else parse_values("--" + name.replace("_", "-"),
                                                                        getattr(args, name))
            for name in ("wavelength", "m_real", "m_imag", "size", "size_parameter", "width", "angles")}
    try:
        kind_of(args.out)
    except ValueError as err:
        raise UsageError(f"--out: {err}") from None
    client = _client(args.scheduler, args.connect_timeout) if args.scheduler else None
    try:
        # A table's numerical warnings (an overflow for a sphere the library
        # then rejects, say) are in its status variable, not for the terminal.
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                request = plan_table(axes["wavelength"], axes["m_real"], axes["m_imag"], axes["size"],
                                     size_parameter=axes["size_parameter"], kind=args.kind, width=axes["width"],
                                     medium=args.medium, angles=axes["angles"], moments=args.moments,
                                     rtol=args.rtol, allow_gain=args.allow_gain, executor=client,
                                     chunks=args.chunks, progress=args.progress, store=args.out, lazy=False,
                                     length_unit=args.length_unit)
            except (ValueError, TypeError) as err:
                raise UsageError(str(err)) from None
            except ImportError as err:
                raise RunError(str(err)) from None
            try:
                ds, report = run_table(request)
            except ValueError as err:
                raise RunError(str(err)) from None
        shape = " x ".join(f"{d} {n}" for d, n in ds.dims.items())
        ds.close()
    except MemoryError as err:
        raise RunError(str(err) or "out of memory") from None
    except OSError as err:
        if isinstance(err, LibraryNotFound) or not isinstance(err.filename, str):
            raise
        raise RunError(f"{err.filename}: {err.strerror or err}") from None
    finally:
        if client is not None:
            client.close()
    write_text(f"{args.out}: {shape}\n{report}\n")
    return 0


def main(argv: Optional[Sequence[str]] = None) -> int:
    return run_cli(_body, argv)
