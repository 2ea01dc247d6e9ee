"""The command line: text, CSV, JSON, plot and bad arguments."""
import csv
import io
import json
import os
import pathlib
import subprocess
import sys

import pytest

PACKAGE_ROOT = pathlib.Path(__file__).resolve().parents[1]


def run(*args):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    return subprocess.run([sys.executable, "-m", "quenlite", *args], capture_output=True, text=True, env=env)


def test_text_output_has_efficiencies_and_the_angle_table():
    out = run("--x", "1", "--m", "1.5+0.01j", "--nang", "91")
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[1].startswith("qext 0.242") and "qsca 0.2136" in lines[1]
    assert lines[2].split() == ["angle", "|S1|^2", "|S2|^2", "polarisation"]
    assert len(lines) == 3 + 181
    assert lines[3].split()[0] == "0.00" and lines[-1].split()[0] == "180.00"


def test_csv_output_parses():
    out = run("--x", "2", "--m", "1.33", "--nang", "4", "--csv")
    rows = list(csv.reader(io.StringIO(out.stdout)))
    assert rows[0] == ["angle_deg", "s1_sq", "s2_sq", "polarisation"]
    assert len(rows) == 1 + 7
    assert float(rows[1][1]) == pytest.approx(float(rows[1][2]))


def test_json_output_parses():
    out = run("--x", "2", "--m", "1.33+0.1i", "--nang", "3", "--json")
    data = json.loads(out.stdout)
    assert data["nang"] == 3 and len(data["s1"]) == 5 and data["qext"] > data["qsca"]


def test_plot_writes_a_png(tmp_path):
    target = tmp_path / "phase.png"
    out = run("--x", "5", "--m", "1.5", "--nang", "91", "--plot", str(target))
    assert out.returncode == 0, out.stderr
    assert target.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


@pytest.mark.parametrize("args", [
    ["--x", "1", "--m", "1.5", "--nang", "1"],
    ["--x", "0", "--m", "1.5"],
    ["--x", "1", "--m", "glass"],
    ["--m", "1.5"],
    ["--x", "30", "--m", "100"],
])
def test_bad_arguments_give_one_line_and_a_failure_status(args):
    out = run(*args)
    assert out.returncode != 0
    assert out.stdout == ""
    assert len(out.stderr.strip().splitlines()) == 1 and out.stderr.startswith("quenlite: ")
