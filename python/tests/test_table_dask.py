"""Tables on a dask cluster started as separate processes, the way a
cluster is run: a `dask scheduler` and a `dask worker` on the loopback
address, reached through a Client that is not the default one, from
Python and from the command line."""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

import numpy as np
import pytest

xr = pytest.importorskip("xarray")
distributed = pytest.importorskip("distributed")
pytest.importorskip("netCDF4")

import quenlite  # noqa: E402

from conftest import PACKAGE_ROOT  # noqa: E402
from test_table import GRID, same_bits, small_table, time_limit  # noqa: E402

KW = dict(angles=[0.0, 45.0, 180.0], moments=4)


def _start(args, tmp_path, name):
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    log = open(tmp_path / f"{name}.log", "w")
    return subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT, env=env,
                            cwd=tmp_path, start_new_session=True)


def _stop(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@pytest.fixture(scope="module")
def scheduler(tmp_path_factory):
    """The address of a scheduler with two single-threaded worker processes."""
    dask = shutil.which("dask")
    if dask is None:
        pytest.skip("the dask command is not installed (Debian: python3-distributed)")
    tmp_path = tmp_path_factory.mktemp("cluster")
    file = tmp_path / "scheduler.json"
    processes = [_start([dask, "scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
                         "--scheduler-file", str(file)], tmp_path, "scheduler")]
    try:
        deadline = time.monotonic() + 60
        while not file.exists() or not file.read_text().strip():
            if time.monotonic() > deadline or processes[0].poll() is not None:
                pytest.fail("the scheduler did not start: " + (tmp_path / "scheduler.log").read_text()[-2000:])
            time.sleep(0.1)
        address = json.loads(file.read_text())["address"]
        processes.append(_start([dask, "worker", address, "--nworkers", "2", "--nthreads", "1", "--no-dashboard",
                                 "--host", "127.0.0.1"], tmp_path, "worker"))
        with distributed.Client(address, set_as_default=False, timeout=30) as client:
            client.wait_for_workers(2, timeout=90)
        yield address
    finally:
        for p in reversed(processes):
            _stop(p)


def test_a_client_that_is_not_the_default_runs_the_table(scheduler, tmp_path):
    reference = small_table(chunks=1000, **KW)
    with time_limit(180), distributed.Client(scheduler, set_as_default=False, timeout=30) as client:
        assert distributed.client._get_global_client() is not client
        same_bits(reference, small_table(chunks=5, executor=client, **KW))
        with small_table(chunks=6, executor=client, store=tmp_path / "t.nc", **KW) as stored:
            same_bits(reference, stored.load())
        lazy = small_table(chunks={"radius": 2}, executor=client, lazy=True, **KW)
        same_bits(reference, lazy.compute(scheduler=client))


def test_the_command_line_runs_on_the_scheduler(scheduler, tmp_path):
    def values(key):
        return ",".join(repr(v) for v in GRID[key])

    argv = ["--wavelength", values("wavelength"), "--m-real", values("m_real"), "--m-imag", values("m_imag"),
            "--size", values("size"), "--angles", "0,45,180", "--moments", "4", "--chunks", "5"]
    out = tmp_path / "cli.nc"
    r = subprocess.run([sys.executable, "-m", "quenlite", "table", *argv, "--out", str(out), "--scheduler", scheduler,
                        "--no-progress"], capture_output=True, text=True, cwd=PACKAGE_ROOT, timeout=300)
    assert r.returncode == 0, r.stderr
    assert r.stderr == ""
    assert "(12 chunks computed, 0 found complete)" in r.stdout
    with xr.open_dataset(out, drop_variables=["chunk_complete"]) as ds:
        same_bits(small_table(**KW), ds.load())
        assert np.all(ds.status.values == 0)
