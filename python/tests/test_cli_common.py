"""The shared command-line machinery: exit statuses, one-line messages,
JSON without NaN, refused figure paths."""
import errno
import json
import math

import numpy as np
import pytest

from quenlite import LibraryNotFound
from quenlite._cli_common import RunError, UsageError, dumps_json, make_parser, run_cli, save_figure


def raising(err):
    def body(argv):
        raise err
    return body


@pytest.mark.parametrize("err, status, message", [
    (UsageError("bad --x"), 2, "bad --x"),
    (RunError("no plot\nsecond line"), 1, "no plot"),
    (LibraryNotFound("could not load the quenlite library"), 1, "could not load the quenlite library"),
    (FileNotFoundError(errno.ENOENT, "No such file or directory", "/no/where"), 1,
     "No such file or directory: /no/where"),
    (OSError(errno.ENOSPC, "No space left on device"), 1, "cannot write the output: No space left on device"),
])
def test_failures_become_a_status_and_one_line(err, status, message, capsys):
    assert run_cli(raising(err), []) == status
    captured = capsys.readouterr()
    assert captured.err == f"quenlite: {message}\n"


def test_parser_errors_are_usage_errors(capsys):
    parser = make_parser("quenlite", "test")
    parser.add_argument("--n", type=int, required=True)
    assert run_cli(lambda argv: parser.parse_args(argv) and 0, ["--n", "two"]) == 2
    err = capsys.readouterr().err
    assert err.startswith("quenlite: argument --n: invalid int value") and err.count("\n") == 1


def test_a_body_returns_its_own_status():
    assert run_cli(lambda argv: None, []) == 0
    assert run_cli(lambda argv: 3, []) == 3


def test_json_writes_null_for_what_json_cannot_say():
    text = dumps_json({"a": math.nan, "b": [1.0, math.inf, -math.inf], "c": np.array([np.nan, 2.0], np.float32),
                       "d": np.float32(0.5), "e": np.int32(7), "f": True, "g": 1 + 2j})
    assert json.loads(text) == {"a": None, "b": [1.0, None, None], "c": [None, 2.0], "d": 0.5, "e": 7, "f": True,
                                "g": [1.0, 2.0]}


@pytest.mark.parametrize("name, reason", [("", "needs a file name"), ("plot.xyz", "must end in one of"),
                                          ("missing/dir/plot.png", "cannot write the plot")])
def test_refused_figure_paths_are_run_errors(tmp_path, name, reason):
    plt = pytest.importorskip("matplotlib.pyplot")
    fig = plt.figure()
    try:
        with pytest.raises(RunError, match=reason):
            save_figure(fig, str(tmp_path / name) if name else "")
    finally:
        plt.close(fig)
