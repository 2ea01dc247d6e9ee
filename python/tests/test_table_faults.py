"""What a table store survives: a full disk before and during a run, and a
SIGKILL during the layout or between a chunk's data and its flag. Each
case runs on a small filesystem the test makes in a private mount
namespace (a loop-mounted ext4 image as root, a tmpfs in a user namespace
otherwise), and ends in a store with the bytes of an uninterrupted run."""
import errno
import importlib
import os
import shutil
import signal
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest

xr = pytest.importorskip("xarray")

import quenlite  # noqa: E402
import quenlite._table_eval as table_eval  # noqa: E402

table_module = importlib.import_module("quenlite.table")  # quenlite.table is the function

from conftest import PACKAGE_ROOT  # noqa: E402
from test_table import GRID  # noqa: E402

KW = dict(angles=[0.0, 90.0, 180.0], moments=3, chunks=4)


def run_table(path, **kw):
    args = {**GRID, **KW, **kw}
    return quenlite.table(args.pop("wavelength"), args.pop("m_real"), args.pop("m_imag"), args.pop("size"),
                          store=path, **args)


def store_bytes(path):
    path = Path(path)
    if path.is_dir():
        return {str(p.relative_to(path)): p.read_bytes() for p in sorted(path.rglob("*")) if p.is_file()}
    return path.read_bytes()


def needs(suffix):
    pytest.importorskip("zarr" if suffix == ".zarr" else "netCDF4")


@pytest.fixture(scope="module")
def small_fs(tmp_path_factory):
    """A directory on a fresh 24 MB filesystem, reached through
    /proc/PID/root of the process that holds its private mount."""
    base = tmp_path_factory.mktemp("smallfs")
    mountpoint = base / "mnt"
    mountpoint.mkdir()
    if os.geteuid() == 0:
        unshare = ["unshare", "--mount", "--propagation", "private"]
        image = base / "fs.img"
        with open(image, "wb") as f:
            f.truncate(24 << 20)
        mkfs = shutil.which("mkfs.ext4") or "/usr/sbin/mkfs.ext4"
        # No blocks reserved for root: the free space statvfs reports is
        # then what a write can take.
        mount = (f"{mkfs} -q -F -m 0 {image} && mount -o loop {image} {mountpoint} "
                 f"|| mount -t tmpfs -o size=24m tmpfs {mountpoint}")
    else:
        unshare = ["unshare", "--user", "--map-root-user", "--mount"]
        mount = f"mount -t tmpfs -o size=24m tmpfs {mountpoint}"
    if shutil.which("unshare") is None:
        pytest.skip("needs unshare (util-linux) to make a private mount")
    holder = subprocess.Popen(unshare + ["sh", "-c", f"({mount}) >/dev/null 2>&1 && echo ready && exec cat"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    ready = holder.stdout.readline()
    if ready != b"ready\n":
        holder.kill()
        reason = holder.stderr.read().decode(errors="replace").strip()
        pytest.skip(f"cannot mount a small filesystem here ({reason or 'mount failed'})")
    root = Path(f"/proc/{holder.pid}/root") / mountpoint.relative_to("/")
    try:
        if not os.access(root, os.W_OK):
            pytest.skip("the small filesystem cannot be reached through /proc/PID/root")
        yield root
    finally:
        holder.stdin.close()  # cat ends, and with it the mount namespace
        holder.wait(30)


@pytest.fixture
def disk(small_fs, request):
    """An empty directory on the small filesystem, with fill() to take all
    its free space and free() to give it back."""
    d = small_fs / request.node.name.replace("[", "_").replace("]", "")
    d.mkdir()

    class Disk:
        path = d

        def fill(self):
            fd = os.open(d / "filler", os.O_WRONLY | os.O_CREAT | os.O_APPEND)
            try:
                for size in (1 << 20, 1 << 12, 1):
                    try:
                        while True:
                            os.write(fd, b"\0" * size)
                    except OSError as err:
                        assert err.errno == errno.ENOSPC
            finally:
                os.close(fd)

        def free(self):
            os.remove(d / "filler")

    yield Disk()
    shutil.rmtree(d, ignore_errors=True)


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    """The bytes of uninterrupted stores of the table, by suffix."""
    out = {}
    base = tmp_path_factory.mktemp("reference")

    def get(suffix):
        if suffix not in out:
            needs(suffix)
            path = base / ("t" + suffix)
            run_table(path).close()
            out[suffix] = store_bytes(path)
        return out[suffix]
    return get


def leftovers(directory):
    return sorted(p.name for p in Path(directory).iterdir() if p.name != "filler")


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_a_full_disk_is_refused_before_anything_is_written(disk, suffix):
    needs(suffix)
    disk.fill()
    with pytest.raises(OSError, match="the table needs .* on disk and .* are free there") as err:
        run_table(disk.path / ("t" + suffix))
    assert err.value.errno == errno.ENOSPC
    assert leftovers(disk.path) == []


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_the_command_line_on_a_full_disk_says_so_in_one_line(disk, suffix):
    needs(suffix)
    disk.fill()
    out = disk.path / ("tiny" + suffix)
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    r = subprocess.run([sys.executable, "-m", "quenlite", "table", "--wavelength", "0.55", "--m-real", "1.5",
                        "--size", "0.1:1:3", "--out", str(out)], capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 1
    assert r.stderr.startswith(f"quenlite: {out}: the table needs ") and r.stderr.count("\n") == 1, r.stderr
    assert "nothing was written" in r.stderr
    assert leftovers(disk.path) == []


@pytest.mark.parametrize("suffix", [".nc", ".zarr"])
def test_a_layout_cut_off_by_a_full_disk_leaves_nothing_and_resumes(disk, suffix, reference, monkeypatch):
    # The space check trusted (free space unknown), the layout itself hits
    # the full disk: the store libraries' failures ("NetCDF: HDF error")
    # reach the caller as ENOSPC, and the partial layout is removed.
    needs(suffix)
    monkeypatch.setattr(table_module, "free_bytes", lambda path: None)
    disk.fill()
    path = disk.path / ("t" + suffix)
    with pytest.raises(OSError, match="no space left on device") as err:
        run_table(path)
    assert err.value.errno == errno.ENOSPC and err.value.filename == str(path)
    assert leftovers(disk.path) == []
    disk.free()
    run_table(path).close()
    assert store_bytes(path) == reference(suffix)


@pytest.mark.parametrize("suffix, full_at", [(".nc", 1), (".zarr", 1), (".zarr", 5)])
def test_a_disk_that_fills_during_the_run(disk, suffix, full_at, reference, monkeypatch):
    # The disk fills as the first (or a later) chunk is computed. netCDF
    # took its whole space in the layout, so its chunks still go in; zarr
    # stops with ENOSPC, and the same call completes it later.
    needs(suffix)
    path = disk.path / ("t" + suffix)
    calls = [0]

    def filling(x, m, mu, threads):
        calls[0] += 1
        if calls[0] == full_at:
            disk.fill()
        return table_eval.batch_spheres(x, m, mu, threads)

    monkeypatch.setattr(table_eval, "sphere_evaluator", filling)
    if suffix == ".nc":
        run_table(path).close()
    else:
        with pytest.raises(OSError, match="no space left on device") as err:
            run_table(path)
        assert err.value.errno == errno.ENOSPC
        monkeypatch.setattr(table_eval, "sphere_evaluator", None)
        disk.free()
        run_table(path).close()
    assert store_bytes(path) == reference(suffix)
    assert leftovers(disk.path) == [path.name]


_KILLER = textwrap.dedent("""
    import os, signal, sys
    import quenlite
    kind, count, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    calls = [0]

    def die_on(call):
        def hook(*args, **kw):
            calls[0] += 1
            if calls[0] == count:
                os.kill(os.getpid(), signal.SIGKILL)
            return call(*args, **kw)
        return hook

    if kind == "layout.nc":
        import netCDF4

        class Dataset(netCDF4.Dataset):
            createVariable = die_on(netCDF4.Dataset.createVariable)
        netCDF4.Dataset = Dataset
    elif kind == "layout.zarr":
        import zarr.hierarchy
        zarr.hierarchy.Group.create_dataset = die_on(zarr.hierarchy.Group.create_dataset)
    else:  # a chunk: each flushes after its data and after its flag
        from quenlite import _table_store
        store = _table_store.NetcdfStore if path.endswith(".nc") else _table_store.ZarrStore
        store._flush = die_on(store._flush)
    grid = {grid!r}
    quenlite.table(grid.pop("wavelength"), grid.pop("m_real"), grid.pop("m_imag"), grid.pop("size"), store=path,
                   **grid)
""")


@pytest.mark.parametrize("suffix, stage, count", [
    (".nc", "layout", 1), (".nc", "layout", 3), (".nc", "layout", 8), (".nc", "layout", 20),
    (".zarr", "layout", 1), (".zarr", "layout", 8), (".zarr", "layout", 20),
    (".nc", "chunk", 5), (".zarr", "chunk", 5),   # the third chunk's data written, not its flag
])
def test_a_killed_run_is_completed_by_the_same_call(disk, suffix, stage, count, reference):
    needs(suffix)
    path = disk.path / ("t" + suffix)
    code = _KILLER.replace("{grid!r}", repr({**GRID, **KW}))
    env = dict(os.environ, PYTHONPATH=str(PACKAGE_ROOT))
    kind = f"layout{suffix}" if stage == "layout" else "chunk"
    r = subprocess.run([sys.executable, "-c", code, kind, str(count), str(path)], env=env, capture_output=True,
                       text=True, timeout=120)
    assert r.returncode == -signal.SIGKILL, r.stderr
    if stage == "layout":
        assert leftovers(disk.path) == [path.name + ".partial"]
    run_table(path).close()
    assert store_bytes(path) == reference(suffix)
    assert leftovers(disk.path) == [path.name]


def test_a_store_larger_than_the_free_space_is_refused_with_its_size(disk):
    needs(".nc")
    # Ten float32 variables and the int32 status: 44 bytes a sphere.
    free = shutil.disk_usage(disk.path).free
    radii = np.geomspace(0.01, 10, int(free // (3 * 2 * 2 * 44)) + 1)
    with pytest.raises(OSError, match=r"the table needs \d.* MB on disk") as err:
        quenlite.table(GRID["wavelength"], GRID["m_real"], GRID["m_imag"], radii, store=disk.path / "big.nc")
    assert err.value.errno == errno.ENOSPC
    assert leftovers(disk.path) == []


if __name__ == "__main__":
    sys.exit(pytest.main([__file__, "-q"]))
