"""What every quenlite command line shares: its two kinds of failure, the
parser that reports through them, the --version text, and output that
ends cleanly.

Exit status 0 is success, 2 a usage error (the command line itself is
wrong), 1 a run-time failure (no library, an unwritable file, a missing
optional package). A failure is one line "quenlite: MESSAGE" on standard
error, never a traceback. A reader that closes the pipe early ends the run
quietly with status 1.
"""
import argparse
import contextlib
import errno
import json
import math
import os
import re
import sys
from typing import Any, Callable, Iterator, List, NoReturn, Optional, Sequence

from ._library import LibraryNotFound, load_batch


class UsageError(Exception):
    """The command line is wrong; exit status 2."""


class RunError(Exception):
    """The command line is right but the run failed; exit status 1."""


# How the command was started, for usage lines: "quenlite" for the
# console script, "python3 -m quenlite" through the interpreter.
_invocation = "quenlite"


def set_invocation(argv0: str) -> None:
    """Records how the command was started, from sys.argv[0]."""
    global _invocation
    name = os.path.basename(argv0 or "")
    if name in ("__main__.py", "-m", "-c", ""):
        _invocation = f"{os.path.basename(sys.executable) or 'python3'} -m quenlite"
    else:
        _invocation = name


def invocation() -> str:
    return _invocation


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)

    def parse_known_args(self, args: Any = None, namespace: Any = None) -> Any:
        return super().parse_known_args(self._join_negative_values(args), namespace)

    def _join_negative_values(self, args: Any) -> Any:
        """--lognormal -0.1,1.5 as --lognormal=-0.1,1.5: argparse takes a
        value that starts with "-" for an option unless it is a plain
        negative number, and would answer "expected one argument" instead
        of letting the value reach its own check."""
        if args is None:
            args = sys.argv[1:]
        args = list(args)
        out: List[str] = []
        i = 0
        while i < len(args):
            token = args[i]
            action = self._option_string_actions.get(token) if token.startswith("--") else None
            if (action is not None and action.nargs is None and i + 1 < len(args)
                    and args[i + 1][:1] == "-" and args[i + 1][1:2] in set("0123456789.")):
                out.append(f"{token}={args[i + 1]}")
                i += 2
                continue
            out.append(token)
            i += 1
        return out


def make_parser(prog: str, description: str, **kwargs: Any) -> argparse.ArgumentParser:
    """An argparse parser whose errors raise UsageError instead of exiting.
    A prog of "quenlite ..." or "python3 -m quenlite ..." is shown as the
    command was actually started."""
    for prefix in ("python3 -m quenlite", "quenlite"):
        if prog == prefix or prog.startswith(prefix + " "):
            prog = _invocation + prog[len(prefix):]
            break
    return _Parser(prog=prog, description=description, **kwargs)


_RANGE = re.compile(r"^(?P<start>[^:]+):(?P<stop>[^:]+):(?P<count>\d+)(?P<log>log)?$")
RANGE_HELP = "START:STOP:COUNT (even steps), START:STOP:COUNTlog (even ratios), a comma-separated list or one value"


def range_values(option: str, text: str, most: int,
                 too_many: Callable[[int], str]) -> "tuple[int, Callable[[], Any]]":
    """How many values an option written as a range, a list or one number
    holds, and a function that makes them as a float64 array, so that a
    caller can refuse a size before any memory is spent on it. A range of
    more than `most` values is refused with too_many(count); UsageError
    names the option and the way to write it."""
    import numpy as np

    def number(t: str) -> float:
        try:
            v = float(t)
        except ValueError:
            raise UsageError(f"{option}: {t.strip()!r} is not a number ({RANGE_HELP})") from None
        if not math.isfinite(v):
            raise UsageError(f"{option}: {t.strip()!r} is not a finite number")
        return v

    text = text.strip()
    match = _RANGE.match(text)
    if match:
        start, stop, count = number(match["start"]), number(match["stop"]), int(match["count"])
        if count < 1 or (count == 1 and start != stop):
            raise UsageError(f"{option}: {text!r} needs a count of at least 2 between two different ends")
        if count > most:
            raise UsageError(f"{option}: {text!r} {too_many(count)}")
        if match["log"]:
            if start <= 0 or stop <= 0:
                raise UsageError(f"{option}: {text!r}: a logarithmic range needs positive ends")
            return count, lambda: np.geomspace(start, stop, count)
        return count, lambda: np.linspace(start, stop, count)
    if ":" in text:
        raise UsageError(f"{option}: cannot read the range {text!r}; write {RANGE_HELP}")
    values = np.array([number(t) for t in text.split(",")])
    return values.size, lambda: values


def parse_range(option: str, text: str) -> Any:
    """The values of an option written as a range, a list or one number,
    as a float64 array; UsageError names the option and the way to write it."""
    _, make = range_values(option, text, MAX_VALUES, lambda count: f"asks for more than {MAX_VALUES} values")
    return make()


# A range longer than this is a typing slip, not a sweep: refused before
# any memory is spent on it.
MAX_VALUES = 10 ** 6


def parse_complex(text: str) -> complex:
    """A refractive index from the command line, n+ki written with i or j."""
    try:
        return complex(text.replace(" ", "").replace("i", "j"))
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a complex number: {text!r} (write n + ik as 1.5+0.01j)") from None


@contextlib.contextmanager
def warnings_as_lines() -> Iterator[None]:
    """Within it a warning is one line "quenlite: warning: MESSAGE" on
    standard error, and numpy's floating-point warnings are off: an
    overflow on the way to a rejected request is that rejection's
    business, told in its own message."""
    import warnings
    try:
        import numpy as np
        errstate: Any = np.errstate(all="ignore")
    except ImportError:
        errstate = contextlib.nullcontext()

    def show(message: Any, category: Any, filename: Any, lineno: Any, file: Any = None, line: Any = None) -> None:
        if issubclass(category, (DeprecationWarning, PendingDeprecationWarning, ImportWarning, ResourceWarning)):
            return  # about the code, not about the request
        text = str(message).strip()
        _say(f"warning: {text.splitlines()[0] if text else category.__name__}")
    with warnings.catch_warnings(), errstate:
        warnings.showwarning = show
        yield


def _first_line(err: BaseException) -> str:
    if isinstance(err, OSError) and not isinstance(err, LibraryNotFound) and err.strerror:
        where = f": {err.filename}" if err.filename is not None else ""
        return f"{err.strerror}{where}"
    text = str(err).strip()
    return text.splitlines()[0] if text else type(err).__name__


def _say(message: str) -> None:
    try:
        sys.stderr.write(f"quenlite: {message}\n")
        sys.stderr.flush()
    except (OSError, ValueError):
        pass


def _silence_stdout() -> None:
    # The interpreter flushes standard output again at exit; once writing
    # has failed, point the descriptor at /dev/null so that last flush
    # cannot fail a second time and print a traceback of its own.
    try:
        fd = os.open(os.devnull, os.O_WRONLY)
        os.dup2(fd, sys.stdout.fileno())
        os.close(fd)
    except (OSError, ValueError, AttributeError):
        pass


def run_cli(body: Callable[[Optional[Sequence[str]]], Optional[int]], argv: Optional[Sequence[str]] = None) -> int:
    """Runs body(argv) and turns its failures into an exit status and one
    line on standard error: UsageError gives 2; RunError, LibraryNotFound
    and OSError give 1; a closed standard output gives 1 silently."""
    try:
        with warnings_as_lines():
            status = body(argv)
        sys.stdout.flush()
        return 0 if status is None else int(status)
    except UsageError as err:
        _say(_first_line(err))
        return 2
    except BrokenPipeError:
        _silence_stdout()
        return 1
    except (RunError, LibraryNotFound, OSError) as err:
        if isinstance(err, OSError) and err.errno == errno.ENOSPC:
            _silence_stdout()
            _say(f"cannot write the output: {os.strerror(errno.ENOSPC)}")
            return 1
        _say(_first_line(err))
        return 1
    except KeyboardInterrupt:
        _say("interrupted")
        return 130


def version_text() -> str:
    """Package version, and the batch library's version and code path."""
    from . import __version__
    lines = [f"quenlite {__version__} (Python package)"]
    try:
        lib, path = load_batch()
        lines.append(f"batch library {lib.quenlite_version().decode()} ({path}), "
                     f"code path {lib.quenlite_code_path().decode()}")
    except LibraryNotFound:
        lines.append("batch library not found (set QUENLITE_BATCH_LIBRARY to the path of libquenlite_batch.so)")
    return "\n".join(lines) + "\n"


def parse_or_version(parser: argparse.ArgumentParser, argv: Optional[Sequence[str]]) -> Optional[argparse.Namespace]:
    """The parsed command line, or None once --version has been answered:
    every tool answers it with nothing else given."""
    args = parser.parse_args(argv)
    if getattr(args, "version", False):
        write_text(version_text())
        return None
    return args


def write_text(text: str) -> None:
    """Writes a result to standard output (failures reach run_cli)."""
    sys.stdout.write(text)


def _json_safe(obj: Any) -> Any:
    if isinstance(obj, dict):
        return {str(k): _json_safe(v) for k, v in obj.items()}
    if isinstance(obj, (list, tuple)):
        return [_json_safe(v) for v in obj]
    if hasattr(obj, "tolist") and not isinstance(obj, (str, bytes)):
        # numpy arrays and scalars become Python lists and numbers.
        return _json_safe(obj.tolist())
    if isinstance(obj, bool) or obj is None or isinstance(obj, (int, str)):
        return obj
    if isinstance(obj, float):
        return obj if math.isfinite(obj) else None
    if isinstance(obj, complex):
        return [_json_safe(obj.real), _json_safe(obj.imag)]
    return obj


def dumps_json(obj: Any) -> str:
    """JSON text of obj with NaN and infinities written as null (JSON has
    no number for them); numpy arrays and scalars are accepted."""
    return json.dumps(_json_safe(obj), allow_nan=False)


def pyplot() -> Any:
    """matplotlib.pyplot on a file-only backend, or RunError when
    matplotlib is not installed."""
    try:
        import matplotlib
    except ImportError:
        raise RunError("plotting needs matplotlib, which is not installed "
                       "(Debian: python3-matplotlib; pip: quenlite[plot])") from None
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def save_figure(fig: Any, path: str) -> None:
    """Saves fig to path, the format taken from the extension; an empty
    path, an extension matplotlib cannot write or an unwritable path
    raise RunError."""
    if not path:
        raise RunError("the plot needs a file name, e.g. --plot phase.png")
    ext = os.path.splitext(path)[1].lstrip(".").lower()
    known: List[str] = sorted(fig.canvas.get_supported_filetypes())
    if ext not in known:
        raise RunError(f"cannot draw into {path!r}: the file name must end in one of "
                       + ", ".join("." + k for k in known))
    try:
        fig.savefig(path)
    except OSError as err:
        raise RunError(f"cannot write the plot {path!r}: {err.strerror or err}") from None
