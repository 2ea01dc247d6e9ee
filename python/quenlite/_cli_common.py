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
import errno
import json
import math
import os
import sys
from typing import Any, Callable, List, NoReturn, Optional, Sequence

from ._library import LibraryNotFound, load_batch


class UsageError(Exception):
    """The command line is wrong; exit status 2."""


class RunError(Exception):
    """The command line is right but the run failed; exit status 1."""


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> NoReturn:
        raise UsageError(message)


def make_parser(prog: str, description: str) -> argparse.ArgumentParser:
    """An argparse parser whose errors raise UsageError instead of exiting."""
    return _Parser(prog=prog, description=description)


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
