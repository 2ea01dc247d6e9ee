"""Running the chunks of a table: in this process, on any
concurrent.futures.Executor, or on the workers of a dask.distributed
Client, with a progress bar and a rate at the end.

Chunks are handed out in a bounded window (a few per worker) and consumed
as they finish, so finished results do not pile up in memory and a store
receives them while the rest still runs.
"""
import logging
import os
import sys
import time
from concurrent.futures import FIRST_COMPLETED, Executor, wait
from dataclasses import dataclass, field
from typing import Dict

import numpy as np

from ._table_eval import complete_chunk, run_chunk

# Each run's report is logged at INFO, at WARNING when points could not be
# computed; shown where the application configures logging, and nowhere
# else (without a handler of its own Python would print warnings itself).
logging.getLogger("quenlite.table").addHandler(logging.NullHandler())


@dataclass(frozen=True)
class RunReport:
    """What one run computed: grid points and sphere evaluations in this
    run (chunks found complete in a store are not counted), the chunks it
    skipped, the wall-clock time in seconds, and the points of the whole
    table (those found complete included) that could not be computed, by
    status code ({status: points})."""

    points: int
    spheres: int
    chunks: int
    skipped: int
    seconds: float
    not_computed: Dict[int, int] = field(default_factory=dict)

    @property
    def spheres_per_second(self):
        return self.spheres / self.seconds if self.seconds > 0 else float("nan")

    def __str__(self):
        text = (f"{self.spheres} spheres in {self.seconds:.3g} s: {self.spheres_per_second:.4g} spheres per second"
                f" ({self.chunks} chunks computed, {self.skipped} found complete)")
        if self.not_computed:
            n = sum(self.not_computed.values())
            codes = ", ".join(f"{k} points with status {c}" for c, k in sorted(self.not_computed.items()))
            text += f"; {n} {'point' if n == 1 else 'points'} not computed, NaN in the table ({codes})"
        return text


def status_counts(status, into):
    """Adds the points of a status array that are not 0 to {status: points}."""
    status = np.asarray(status)
    if not status.any():
        return into
    codes, counts = np.unique(status, return_counts=True)
    for c, k in zip(codes.tolist(), counts.tolist()):
        if c != 0:
            into[c] = into.get(c, 0) + k
    return into


def is_dask_client(executor):
    """True for a dask.distributed Client, recognised without importing
    dask for any other executor."""
    if not type(executor).__module__.split(".")[0] == "distributed":
        return False
    from distributed import Client
    return isinstance(executor, Client)


def check_executor(executor):
    if executor is None or isinstance(executor, Executor) or is_dask_client(executor):
        return
    raise TypeError(f"executor must be None, a concurrent.futures.Executor or a dask.distributed.Client, "
                    f"not {type(executor).__name__}")


def show_progress(progress):
    """progress=None shows the bar only when standard error is a terminal."""
    if progress is None:
        try:
            return sys.stderr.isatty()
        except (AttributeError, ValueError):
            return False
    return bool(progress)


def execute(jobs, executor, sink, *, progress, total_points, done_points, skipped, not_computed=None):
    """Run every (task, points) of jobs, calling sink(task, arrays) for each
    finished chunk in this process, its variables completed here from what
    the chunk returned; returns a RunReport. not_computed: {status: points}
    of the chunks skipped, to which this run's are added."""
    not_computed = dict(not_computed or {})
    bar = None
    if show_progress(progress):
        from tqdm import tqdm
        bar = tqdm(total=total_points, initial=done_points, unit="pt", unit_scale=True, file=sys.stderr,
                   dynamic_ncols=True, desc="quenlite table")
    counts = {"points": 0, "spheres": 0, "chunks": 0}

    def finished(task, points, arrays):
        counts["spheres"] += int(arrays.pop("_spheres", points))
        complete_chunk(task, arrays)
        status_counts(arrays["status"], not_computed)
        sink(task, arrays)
        counts["points"] += points
        counts["chunks"] += 1
        if bar is not None:
            bar.update(points)

    start = time.perf_counter()
    try:
        if executor is None:
            for task, points in jobs:
                finished(task, points, run_chunk(task))
        elif is_dask_client(executor):
            _on_dask(executor, jobs, finished)
        else:
            _on_executor(executor, jobs, finished)
    finally:
        if bar is not None:
            bar.close()
    report = RunReport(counts["points"], counts["spheres"], counts["chunks"], skipped, time.perf_counter() - start,
                       not_computed)
    logging.getLogger("quenlite.table").log(logging.WARNING if not_computed else logging.INFO, "%s", report)
    if bar is not None:
        print(f"quenlite table: {report}", file=sys.stderr)
    return report


def _on_executor(executor, jobs, finished):
    window = 2 * (getattr(executor, "_max_workers", None) or os.cpu_count() or 1)
    pending = {}
    jobs = iter(jobs)
    try:
        for task, points in jobs:
            pending[executor.submit(run_chunk, task)] = (task, points)
            if len(pending) >= window:
                _drain(pending, finished)
        while pending:
            _drain(pending, finished)
    finally:
        for f in pending:
            f.cancel()


def _drain(pending, finished):
    done, _ = wait(pending, return_when=FIRST_COMPLETED)
    for f in done:
        task, points = pending.pop(f)
        finished(task, points, f.result())


def _on_dask(client, jobs, finished):
    from distributed import as_completed
    window = 2 * max(1, sum(client.nthreads().values()))
    jobs = iter(jobs)
    meta = {}

    def submit(task, points):
        f = client.submit(run_chunk, task, pure=False)
        meta[f.key] = (task, points)
        return f

    first = [submit(t, p) for _, (t, p) in zip(range(window), jobs)]
    # The client's own event loop: without it as_completed looks for a
    # default client, which a Client made with set_as_default=False is not.
    queue = as_completed(first, loop=client.loop, with_results=True)
    try:
        for future, arrays in queue:
            task, points = meta.pop(future.key)
            finished(task, points, arrays)
            nxt = next(jobs, None)
            if nxt is not None:
                queue.add(submit(*nxt))
    except BaseException:
        for f in list(queue.futures):
            f.cancel()
        raise
