"""Time per population and spheres evaluated per population.

    /usr/bin/python3 bench/population_bench.py [--repeats 15]

Each case is a call of quenlite.population on one core (threads=1), timed
over repeated calls after one warm-up call: the median wall time
(time.perf_counter) and its spread (min ... max), the median processor
time of the process (time.process_time: what one core spends, less
disturbed than wall time on a shared machine), the number of spheres the
library computed, the processor time per sphere, and the processor time
the library alone takes for the same spheres in one call (the floor any
integration that samples those radii pays), and the ratio of the two,
which a shared machine disturbs less than either. The last line times a fixed grid of
10 000 radii through quenlite.spheres, the hand-written integral this
replaces, in the same run.
"""
import argparse
import os
import pathlib
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "python"))
for var, rel in {"QUENLITE_LIBRARY": "build/lib/libquenlite.so",
                 "QUENLITE_BATCH_LIBRARY": "build/batch/libquenlite_batch.so"}.items():
    if var not in os.environ and (ROOT / rel).exists():
        os.environ[var] = str(ROOT / rel)

import numpy as np  # noqa: E402

import quenlite  # noqa: E402

# (label, (r_median, sigma_g) of a lognormal, wavelength um, m, keyword
# arguments). The distribution is made inside the timed call, so that its
# moments and tails are paid for every time.
CASES = [
    ("lognormal 0.1 um, sigma 1.5, m 1.53+0.01i", (0.1, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 0.3 um, sigma 1.5, m 1.53+0.01i", (0.3, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.53+0.01i", (1.0, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.53+0.001i", (1.0, 1.5), 0.55, 1.53 + 0.001j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.43 (lossless)", (1.0, 1.5), 0.55, 1.43, {}),
    ("lognormal 1 um, sigma 1.02, m 1.53+0.01i", (1.0, 1.02), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 0.1 um, sigma 1.8, 32 moments", (0.1, 1.8), 0.55, 1.43, {"moments": 32}),
    ("lognormal 0.1 um, sigma 1.8, 10 wavelengths", (0.1, 1.8), np.linspace(0.4, 1.0, 10), 1.43 + 0.001j, {}),
]


def timed(fn, repeats):
    """(result, wall times, processor times of this process) of repeated calls."""
    fn()
    times, cpu = [], []
    for _ in range(repeats):
        t0, c0 = time.perf_counter(), time.process_time()
        out = fn()
        times.append(time.perf_counter() - t0)
        cpu.append(time.process_time() - c0)
    return out, times, cpu


def library_floor(dist, wl, m, kw, repeats):
    """Median time of one quenlite.spheres call (or spheres_at) over every
    sphere the population evaluates, recorded from one run."""
    module = sys.modules["quenlite.population"]
    recorded = []
    original = module._spheres

    def record(x, m_rel, mu, threads):
        recorded.append((np.broadcast_arrays(x, m_rel)[0].ravel(), np.broadcast_arrays(x, m_rel)[1].ravel(), mu))
        return original(x, m_rel, mu, threads)

    module._spheres = record
    try:
        quenlite.population(dist, wl, m, threads=1, **kw)
    finally:
        module._spheres = original
    x = np.concatenate([r[0] for r in recorded])
    mr = np.concatenate([r[1] for r in recorded])
    mu = recorded[0][2]
    if mu is None:
        call = lambda: quenlite.spheres(x, mr, amplitudes=False, threads=1)  # noqa: E731
    else:
        call = lambda: quenlite.spheres_at(x, mr, mu, threads=1)  # noqa: E731
    return statistics.median(timed(call, repeats)[2])


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repeats", type=int, default=15)
    args = p.parse_args()
    print(f"quenlite {quenlite.__version__}, rtol 1e-4, threads 1, {args.repeats} repeats; median (min ... max)")
    print(f"{'case':<48} {'wall ms':>8} {'range':>17} {'cpu ms':>7} {'spheres':>8} {'cpu us/sphere':>13} "
          f"{'library cpu ms':>14} {'cpu/library':>11}")
    for label, params, wl, m, kw in CASES:
        r, t, c = timed(lambda: quenlite.population(quenlite.lognormal(*params), wl, m, threads=1, **kw),
                        args.repeats)
        dist = quenlite.lognormal(*params)
        med, cmed = statistics.median(t), statistics.median(c)
        floor = library_floor(dist, wl, m, kw, args.repeats)
        print(f"{label:<48} {med * 1e3:8.2f} {min(t) * 1e3:7.2f} ...{max(t) * 1e3:7.2f} {cmed * 1e3:7.2f} "
              f"{r.spheres_evaluated:8d} {cmed / r.spheres_evaluated * 1e6:13.2f} {floor * 1e3:14.2f} "
              f"{cmed / floor:11.2f}")
    k = 2 * np.pi / 0.55
    radii = np.geomspace(0.01, 10.0, 10_000)
    _, t, c = timed(lambda: quenlite.spheres(k * radii, 1.53 + 0.01j, amplitudes=False, threads=1), args.repeats)
    med, cmed = statistics.median(t), statistics.median(c)
    print(f"{'fixed grid: 10 000 radii 0.01 ... 10 um, one call':<48} {med * 1e3:8.2f} {min(t) * 1e3:7.2f} ..."
          f"{max(t) * 1e3:7.2f} {cmed * 1e3:7.2f} {10_000:8d} {cmed / 10_000 * 1e6:13.2f}")


if __name__ == "__main__":
    main()
