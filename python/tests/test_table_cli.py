"""The table command line: ranges, the store it writes, and its failures."""
import importlib.util
import os
import re
import socket
import subprocess
import sys

import numpy as np
import pytest

pytest.importorskip("xarray")

from quenlite._cli_table import main, parse_values  # noqa: E402
from quenlite._cli_common import UsageError  # noqa: E402

from conftest import PACKAGE_ROOT  # noqa: E402
from test_table import time_limit  # noqa: E402

SMALL = ["--wavelength", "0.5:0.6:2", "--m-real", "1.33,1.5", "--m-imag", "0,0.01", "--size", "0.1:1:3log"]


@pytest.mark.parametrize("text, values", [
    ("0.4:0.7:4", [0.4, 0.5, 0.6, 0.7]),
    ("1:100:3log", [1.0, 10.0, 100.0]),
    ("0,1e-3,1e-2", [0.0, 1e-3, 1e-2]),
    ("1.5", [1.5]),
    ("2:2:1", [2.0]),
])
def test_ranges(text, values):
    np.testing.assert_allclose(parse_values("--x", text), values, rtol=1e-12)


@pytest.mark.parametrize("text", ["0.4:0.7", "1:2:x", "0:10:5log", "a,b", "1:2:1", "1:2:0", "inf", "1::3"])
def test_bad_ranges_are_usage_errors(text):
    with pytest.raises(UsageError, match="--x"):
        parse_values("--x", text)


@pytest.fixture(autouse=True)
def needs_netcdf():
    pytest.importorskip("netCDF4")


def test_writes_the_store_and_reports_the_rate(tmp_path, capsys):
    out = tmp_path / "t.nc"
    assert main(SMALL + ["--angles", "0:180:5", "--out", str(out)]) == 0
    stdout = capsys.readouterr().out
    assert "wavelength 2 x m_real 2 x m_imag 2 x radius 3 x angle 5" in stdout
    assert "spheres per second" in stdout
    import xarray as xr
    with xr.open_dataset(out) as ds:
        assert ds.F11.shape == (2, 2, 2, 3, 5)
    # The same command again finds every chunk complete.
    assert main(SMALL + ["--angles", "0:180:5", "--out", str(out)]) == 0
    assert "0 chunks computed" in capsys.readouterr().out


@pytest.mark.parametrize("args, status, message", [
    (SMALL[:-1] + ["0.1:1"], 2, "--size"),
    (SMALL + ["--kind", "lognormal"], 2, "width"),
    (SMALL + ["--chunks", "0"], 2, "chunks"),
    (SMALL + ["--connect-timeout", "0"], 2, "connect-timeout"),
    (["--wavelength", "0.5", "--m-real", "1.5", "--size", "1"], 2, "--out"),
])
def test_usage_errors(tmp_path, capsys, args, status, message):
    if "--out" not in args and message != "--out":
        args = args + ["--out", str(tmp_path / "t.nc")]
    assert main(args) == status
    err = capsys.readouterr().err
    assert err.startswith("quenlite: ") and err.count("\n") == 1 and message in err


def test_bad_store_paths(tmp_path, capsys):
    assert main(SMALL + ["--out", str(tmp_path / "t.csv")]) == 2
    assert "NAME.nc" in capsys.readouterr().err
    assert main(SMALL + ["--out", str(tmp_path / "missing" / "t.nc")]) == 1
    assert "does not exist" in capsys.readouterr().err
    other = tmp_path / "other.nc"
    assert main(SMALL + ["--out", str(other)]) == 0
    capsys.readouterr()
    assert main(SMALL + ["--m-imag", "0", "--out", str(other)]) == 1
    err = capsys.readouterr().err
    assert "different table" in err and err.count("\n") == 1


def test_a_missing_package_is_a_run_time_failure(tmp_path, capsys, monkeypatch):
    real = importlib.util.find_spec
    monkeypatch.setattr("importlib.util.find_spec", lambda name, *a: None if name == "zarr" else real(name, *a))
    assert main(SMALL + ["--out", str(tmp_path / "t.zarr")]) == 1
    err = capsys.readouterr().err
    assert "python3-zarr" in err and err.count("\n") == 1


def test_unreachable_scheduler_fails_within_its_timeout(tmp_path, capsys):
    pytest.importorskip("distributed")
    with socket.socket() as s:  # a port nobody listens on once it is closed
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    with time_limit(60):
        status = main(SMALL + ["--out", str(tmp_path / "t.nc"), "--scheduler", f"tcp://127.0.0.1:{port}",
                               "--connect-timeout", "1"])
    assert status == 1
    err = capsys.readouterr().err
    assert f"cannot reach the dask scheduler at tcp://127.0.0.1:{port}" in err and err.count("\n") == 1
    assert not (tmp_path / "t.nc").exists()


POINT = ["--wavelength", "0.55", "--m-real", "1.5", "--size", "0.1"]
LOGNORMAL = ["--wavelength", "0.55", "--m-real", "1.43", "--size", "0.1", "--kind", "lognormal", "--width", "1.5"]
MEMORY_LIMIT = 4 << 30  # address space of the child: its imports take about 1.2 GB


def _closed_port():
    with socket.socket() as s:  # nobody listens on it once it is closed
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# argv (the store is added), exit status, first line of standard error (a
# regular expression; empty: nothing on standard error) and, for a table
# written, a line its summary on standard output must hold. Each row is a
# fault found by trying the command adversarially.
FAULTS = [
    # Sizes known before anything is made: refused with the size.
    (POINT + ["--moments", "100000"], 2, r"moments must be at most 6000, not 100000: .* fewer than 3000 series terms",
     None),
    (["--wavelength", "1:2:99999999999", "--m-real", "1.5", "--size", "0.1"], 1,
     r"t\.nc: the table needs 5\.2 TB on disk and .* are free there; nothing was written", None),
    (["--wavelength", "0.55", "--m-real", "1.5", "--size", "0.1:1:100000", "--moments", "6000", "--chunks",
      "100000"], 1, r"one chunk needs \d.* GB of memory and .* is available: give fewer grid points per chunk", None),
    # Settings refused before the store exists, as usage errors.
    (POINT + ["--m-imag", "-0.01,0"], 2, r"m_imag: a negative imaginary part of m: .*allow_gain", None),
    (LOGNORMAL + ["--rtol", "1e-12"], 2, r"rtol must be at least 1e-06 for a size distribution", None),
    (LOGNORMAL + ["--m-imag", "-0.01", "--allow-gain"], 2, r"m_imag: a population is computed for absorbing", None),
    (POINT[:-1] + ["-0.1:1:3"], 2, r"radius: every value must be greater than zero", None),
    (POINT + ["--medium", "nan"], 2, r"medium must be a positive finite refractive index", None),
    (POINT + ["--connect-timeout", "nan", "--scheduler", "tcp://127.0.0.1:8786"], 2,
     r"argument --connect-timeout: must be a positive number of seconds, not 'nan'", None),
    (POINT + ["--scheduler", "notaurl", "--connect-timeout", "2"], 2,
     r"--scheduler: 'notaurl' is not a scheduler address", None),
    (POINT + ["--scheduler", "tcp://127.0.0.1:{closed_port}", "--connect-timeout", "1"], 1,
     r"cannot reach the dask scheduler at tcp://127\.0\.0\.1:\d+ within 1 s", None),
    (POINT + ["--out", "/proc/t.nc"], 1, r"/proc/t\.nc: Permission denied$", None),
    # Points the library cannot compute: a status, NaN, and the count.
    (LOGNORMAL[:-1] + ["1e6"], 2, r"sigma_g must be finite and greater than 1 \(at most 1e4\)", None),
    (LOGNORMAL[:1] + ["5.5e-7"] + LOGNORMAL[2:], 0, "", "1 point not computed"),
    (["--wavelength", "0.55", "--m-real", "1e30", "--size", "0.1"], 0, "", "1 point not computed"),
    (["--wavelength", "1e300", "--m-real", "1.5", "--size", "0.1"], 0, "", "1 point not computed"),
    (["--wavelength", "0.55", "--m-real", "1.5", "--size", "1e300"], 0, "", "1 point not computed"),
    (POINT + ["--m-imag", "-0.01,0", "--allow-gain"], 0, "", "2 spheres"),
]


def _limit_memory():
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))


@pytest.mark.parametrize("argv, status, first_line, summary", FAULTS)
def test_faults_end_in_one_line_and_leave_no_store(tmp_path, argv, status, first_line, summary):
    argv = [a.replace("{closed_port}", str(_closed_port())) for a in argv]
    if "--out" not in argv:
        argv = argv + ["--out", str(tmp_path / "t.nc")]
    if "--scheduler" in argv:
        pytest.importorskip("distributed")
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    r = subprocess.run([sys.executable, "-m", "quenlite", "table", *argv, "--no-progress"], capture_output=True,
                       text=True, cwd=tmp_path, env=env, timeout=120, preexec_fn=_limit_memory)
    assert r.returncode == status, r.stderr
    if first_line:
        assert r.stderr.count("\n") == 1 and r.stderr.startswith("quenlite: "), r.stderr
        assert re.search(first_line, r.stderr[len("quenlite: "):].rstrip("\n")), r.stderr
        assert sorted(os.listdir(tmp_path)) == []
    else:
        assert r.stderr == ""
        assert summary in r.stdout, r.stdout


def test_version(capsys):
    assert main(["--version"]) == 0
    assert capsys.readouterr().out.startswith("quenlite ")


def test_module_entry_point_dispatches_to_the_table_tool():
    r = subprocess.run([sys.executable, "-m", "quenlite", "table", "--m-real", "1.5:2", "--out", "t.nc"],
                       capture_output=True, text=True, cwd=PACKAGE_ROOT, timeout=120)
    assert r.returncode == 2
    assert r.stderr.startswith("quenlite: --m-real") and r.stderr.count("\n") == 1
