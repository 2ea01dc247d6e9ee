"""The single-sphere command line: output formats, --version, exit
statuses and one-line messages."""
import csv
import ctypes.util
import io
import json
import os
import re
import subprocess
import sys

import pytest

from conftest import PACKAGE_ROOT
from quenlite import mie as quenlite_mie


def run(*args, stdout=subprocess.PIPE, **env_changes):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    env.update({k: str(v) for k, v in env_changes.items()})
    return subprocess.run([sys.executable, "-m", "quenlite", *args], stdout=stdout, stderr=subprocess.PIPE,
                          text=True, env=env)


def test_text_output_has_efficiencies_and_the_angle_table():
    out = run("--x", "1", "--m", "1.5+0.01j", "--nang", "91")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[1].startswith("qext 0.242") and "qsca 0.2136" in lines[1]
    assert lines[2].split() == ["angle", "|S1|^2", "|S2|^2", "polarisation"]
    assert len(lines) == 3 + 181
    assert lines[3].split()[0] == "0.00" and lines[-1].split()[0] == "180.00"


def test_csv_output_parses_and_carries_the_efficiencies_on_every_angle_row():
    out = run("--x", "2", "--m", "1.33", "--nang", "4", "--csv")
    rows = list(csv.DictReader(io.StringIO(out.stdout)))
    assert len(rows) == 7 and [float(r["angle_deg"]) for r in rows] == [0, 30, 60, 90, 120, 150, 180]
    assert float(rows[0]["s1_sq"]) == pytest.approx(float(rows[0]["s2_sq"]))
    one = quenlite_mie(2.0, 1.33, 4)
    assert {float(r["qext"]) for r in rows} == {one.qext} and {float(r["g"]) for r in rows} == {one.g}
    assert complex(float(rows[3]["s2_real"]), float(rows[3]["s2_imag"])) == complex(one.S2[3])


def test_json_output_is_strict_json():
    out = run("--x", "2", "--m", "1.33+0.1i", "--nang", "3", "--json")

    def refuse(name):
        raise AssertionError(f"{name} is not JSON")
    data = json.loads(out.stdout, parse_constant=refuse)
    assert data["nang"] == 3 and len(data["s1"]) == 5 and data["qext"] > data["qsca"]


def test_plot_writes_a_png(tmp_path):
    pytest.importorskip("matplotlib")
    target = tmp_path / "phase.png"
    out = run("--x", "5", "--m", "1.5", "--nang", "91", "--plot", str(target))
    assert out.returncode == 0, out.stderr
    assert target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_version_names_the_package_the_batch_library_and_the_code_path():
    import quenlite
    from quenlite import _library
    lib, path = _library.load_batch()
    out = run("--version")
    assert out.returncode == 0, out.stderr
    assert out.stdout.splitlines() == [
        f"quenlite {quenlite.__version__} (Python package)",
        f"batch library {lib.quenlite_version().decode()} ({path}), code path {lib.quenlite_code_path().decode()}"]
    missing = run("--version", QUENLITE_BATCH_LIBRARY="/nonexistent/libquenlite_batch.so")
    assert missing.returncode == 0 and "batch library not found" in missing.stdout


def fake_matplotlib(tmp_path):
    broken = tmp_path / "broken" / "matplotlib"
    broken.mkdir(parents=True)
    (broken / "__init__.py").write_text("raise ImportError('No module named matplotlib')\n")
    return f"{tmp_path / 'broken'}{os.pathsep}{PACKAGE_ROOT}"


@pytest.mark.parametrize("args, status, message", [
    (["--x", "1", "--m", "1.5", "--nang", "1"], 2, "nang must be between 2"),
    (["--x", "0", "--m", "1.5"], 2, "was rejected: the size parameter"),
    (["--x", "1", "--m", "glass"], 2, "not a complex number"),
    (["--m", "1.5"], 2, "one of --x, --radius or --diameter is required"),
    (["--x", "1", "--m", "1.5", "--bogus"], 2, "unrecognized arguments"),
    (["--x", "30", "--m", "100"], 2, "more than 3000 terms"),
    (["--x", "1", "--m", "1.5-1.5i"], 2, "positive imaginary part absorbs.*complex conjugate, or --allow-gain"),
    (["--x", "1", "--m", "1.5", "--plot", ""], 1, "the plot needs a file name"),
    (["--x", "1", "--m", "1.5", "--plot", "{tmp}/phase.xyz"], 1, "the file name must end in one of"),
    (["--x", "1", "--m", "1.5", "--plot", "{tmp}/missing/phase.png"], 1, "cannot write the plot"),
])
def test_failures_give_their_status_one_line_and_no_output(args, status, message, tmp_path):
    if "--plot" in args:
        pytest.importorskip("matplotlib")
    out = run(*[a.replace("{tmp}", str(tmp_path)) for a in args])
    assert (out.returncode, out.stdout) == (status, "")
    assert len(out.stderr.splitlines()) == 1 and out.stderr.startswith("quenlite: ")
    assert re.search(message, out.stderr), out.stderr


def test_run_time_failures_of_the_environment(tmp_path):
    cases = [
        (dict(QUENLITE_LIBRARY=tmp_path / "none.so", QUENLITE_BATCH_LIBRARY=tmp_path / "none.so"), [],
         "could not load the quenlite library"),
        (dict(QUENLITE_LIBRARY=ctypes.util.find_library("m"), QUENLITE_BATCH_LIBRARY=tmp_path / "none.so"), [],
         "defines no function mie"),
        (dict(PYTHONPATH=fake_matplotlib(tmp_path)), ["--plot", str(tmp_path / "p.png")], "needs matplotlib"),
    ]
    for env, extra, message in cases:
        out = run("--x", "1", "--m", "1.5", *extra, **env)
        assert (out.returncode, out.stdout) == (1, ""), (env, out.stderr)
        assert len(out.stderr.splitlines()) == 1 and message in out.stderr, out.stderr


def test_a_gain_medium_is_computed_when_asked_for():
    out = run("--x", "1", "--m", "1.5-1.5i", "--allow-gain", "--json")
    assert out.returncode == 0 and json.loads(out.stdout)["qext"] < 0


def test_a_full_device_gives_one_line():
    with open("/dev/full", "w") as full:
        out = run("--x", "1", "--m", "1.5", stdout=full)
    assert out.returncode == 1
    assert out.stderr == "quenlite: cannot write the output: No space left on device\n"


def test_a_closed_pipe_ends_quietly():
    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        out = run("--x", "1", "--m", "1.5", "--nang", "2000", stdout=write_end)
    finally:
        os.close(write_end)
    assert out.returncode == 1 and out.stderr == ""


def test_the_console_script_entry_point_is_the_dispatcher():
    from quenlite.__main__ import main
    assert 'quenlite = "quenlite.__main__:main"' in (PACKAGE_ROOT / "pyproject.toml").read_text()
    assert main(["--x", "1", "--m", "1.5", "--nang", "2", "--csv"]) == 0


@pytest.mark.parametrize("tool", ["population", "table"])
def test_the_first_argument_chooses_the_tool(tool):
    out = run(tool, "--help")
    assert out.returncode == 0, out.stderr
    assert out.stdout.startswith("usage: ") and tool in out.stdout.splitlines()[0]
    assert "--x X" not in out.stdout  # not the single-sphere tool
