"""Lookup-table throughput: a table of about 10^6 single spheres
(wavelength 0.4-0.7 um x 25, m_real 1.33-1.6 x 10, m_imag 0, 1e-3, 1e-2,
0.1, radius 0.05-2 um x 1000 log-spaced, so x from 0.45 to 31; efficiencies
only) computed

  1. chunk by chunk in this process on one thread (the work per chunk),
  2. in this process on every CPU (executor=None),
  3. on a dask.distributed LocalCluster of two single-threaded worker
     processes,

at the default chunk size. Reports spheres per second for each, and the
distributed path's overhead per chunk as a share of one chunk's work,
measured two ways: one chunk alone, its round trip through the cluster
(submit, compute, return of the arrays) less its computation on the
worker; and over the whole run, the cluster's busy time (wall time x
workers) less the workers' computing time, per chunk, which adds the
start of the run and the idle worker of its last round. The variables a
chunk's results give point by point (absorption, albedo, cross sections)
are formed where the chunk is received; their time per chunk is reported
too, and is part of the one-thread work.

    QUENLITE_LIBRARY=build/lib/libquenlite.so QUENLITE_BATCH_LIBRARY=build/batch/libquenlite_batch.so \\
        /usr/bin/python3 bench/table_bench.py [--radii N]
"""
import argparse
import os
import pathlib
import sys
import time

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "python"))

import quenlite  # noqa: E402
from quenlite import _table_eval  # noqa: E402
from quenlite.table import plan_table  # noqa: E402


def grid(radii):
    return dict(wavelength=np.linspace(0.4, 0.7, 25), m_real=np.linspace(1.33, 1.6, 10),
                m_imag=[0.0, 1e-3, 1e-2, 0.1], size=np.geomspace(0.05, 2.0, radii))


def timed(f):
    start = time.perf_counter()
    out = f()
    return out, time.perf_counter() - start


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("--radii", type=int, default=1000, help="radii in the grid (default 1000: 10^6 spheres)")
    p.add_argument("--repeat", type=int, default=3, help="runs of each case; the fastest is reported")
    args = p.parse_args()
    g = grid(args.radii)
    spheres = 25 * 10 * 4 * args.radii
    options = dict(size_parameter=None, kind="sphere", width=None, medium=1.0, angles=None, moments=None,
                   rtol=1e-4, executor=None, chunks=None, progress=False, store=None, lazy=False,
                   length_unit="um")
    plan = plan_table(g["wavelength"], g["m_real"], g["m_imag"], g["size"], **options)
    plan.threads = 1
    chunks = len(plan.grid)
    print(f"table: {spheres} spheres, {chunks} chunks of up to {np.prod(plan.grid.block)} grid points "
          f"(default chunking); {os.cpu_count()} CPUs")

    def one_thread():
        for n in plan.grid:
            _table_eval.chunk_variables(plan.task(n))

    work = min(timed(one_thread)[1] for _ in range(args.repeat))
    computed = [(plan.task(n), _table_eval.run_chunk(plan.task(n))) for n in plan.grid]

    def complete():
        for task, arrays in computed:
            _table_eval.complete_chunk(task, dict(arrays))

    completion = min(timed(complete)[1] for _ in range(args.repeat))
    del computed
    def table(**kw):
        return quenlite.table(g["wavelength"], g["m_real"], g["m_imag"], g["size"], progress=False, **kw)

    reference, _ = timed(table)
    in_process = min(timed(table)[1] for _ in range(args.repeat))

    from distributed import Client, LocalCluster, get_task_stream
    with LocalCluster(n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as client:
        client.run(lambda: __import__("quenlite").spheres(1.0, 1.5, 2, amplitudes=False))  # load the libraries
        spans, trips = [], []
        task = plan.task(chunks // 2)
        with get_task_stream(client) as stream:
            for _ in range(args.repeat):
                begin = time.time()
                ds, seconds = timed(lambda: table(executor=client))
                spans.append((seconds, begin, time.time()))
                assert all(ds[v].values.tobytes() == reference[v].values.tobytes() for v in ds.data_vars)
            for _ in range(5):
                future = client.submit(_table_eval.run_chunk, task, pure=False)
                _, seconds = timed(future.result)
                trips.append((seconds, future.key))
            time.sleep(1.0)  # the last tasks' timings reach the stream a little later
        # Worker clocks are this machine's: a task belongs to the run it started in.
        runs = [(seconds, _compute_seconds(stream.data, lambda t: begin <= t["start"] <= end))
                for seconds, begin, end in spans]
        distributed, worker_compute = min(runs)
        trips = [seconds - _compute_seconds(stream.data, lambda t, k=key: t["key"] == k) for seconds, key in trips]

    per_chunk = worker_compute / chunks
    run_overhead = (2 * distributed - worker_compute) / chunks
    trip_overhead = min(trips)
    rows = [("one thread, in process", work), (f"in process, all {os.cpu_count()} CPUs", in_process),
            ("LocalCluster, 2 workers x 1 thread", distributed)]
    print(f"{'case':38} {'seconds':>9} {'spheres/s':>12}")
    for name, seconds in rows:
        print(f"{name:38} {seconds:9.3f} {spheres / seconds:12.4g}")
    print(f"work per chunk on a worker {per_chunk * 1e3:.1f} ms (in process, one thread: {work / chunks * 1e3:.1f} ms,"
          f" of which {completion / chunks * 1e3:.1f} ms completing the chunk where it is received)")
    print(f"distributed overhead per chunk: one chunk's round trip {trip_overhead * 1e3:.2f} ms = "
          f"{100 * trip_overhead / per_chunk:.1f} %; whole run {run_overhead * 1e3:.2f} ms = "
          f"{100 * run_overhead / per_chunk:.1f} % (with the start and the last round's idle worker)")
    print("distributed result: same bits as in process")


def _compute_seconds(stream, chosen):
    """Seconds the workers spent computing the tasks chosen(task record, compute interval) picks."""
    return sum(s["stop"] - s["start"] for task in stream for s in task["startstops"]
               if s["action"] == "compute" and chosen({"key": task["key"], "start": s["start"]}))


if __name__ == "__main__":
    main()
