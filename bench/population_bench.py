"""Time per population and spheres evaluated per population.

    /usr/bin/python3 bench/population_bench.py [--repeats 15]

Each case is a call of quenlite.population on one core (threads=1), timed
with time.perf_counter over repeated calls after one warm-up call; the
median and the spread (min ... max) are printed with the number of spheres
the library computed and the mean cost per sphere. The last line times a
fixed grid of 10 000 radii through quenlite.spheres, the hand-written
integral this replaces, in the same run.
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

# (label, distribution, wavelength um, m, keyword arguments)
CASES = [
    ("lognormal 0.1 um, sigma 1.5, m 1.53+0.01i", quenlite.lognormal(0.1, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 0.3 um, sigma 1.5, m 1.53+0.01i", quenlite.lognormal(0.3, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.53+0.01i", quenlite.lognormal(1.0, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.53+0.001i", quenlite.lognormal(1.0, 1.5), 0.55, 1.53 + 0.001j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.43 (lossless)", quenlite.lognormal(1.0, 1.5), 0.55, 1.43, {}),
    ("lognormal 1 um, sigma 1.02, m 1.53+0.01i", quenlite.lognormal(1.0, 1.02), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 0.1 um, sigma 1.8, 32 moments", quenlite.lognormal(0.1, 1.8), 0.55, 1.43, {"moments": 32}),
    ("lognormal 0.1 um, sigma 1.8, 10 wavelengths", quenlite.lognormal(0.1, 1.8), np.linspace(0.4, 1.0, 10),
     1.43 + 0.001j, {}),
]


def timed(fn, repeats):
    fn()
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        out = fn()
        times.append(time.perf_counter() - t0)
    return out, times


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repeats", type=int, default=15)
    args = p.parse_args()
    print(f"quenlite {quenlite.__version__}, rtol 1e-4, threads 1, {args.repeats} repeats; median (min ... max)")
    print(f"{'case':<48} {'ms':>8} {'range':>17} {'spheres':>8} {'us/sphere':>9}")
    for label, dist, wl, m, kw in CASES:
        r, t = timed(lambda: quenlite.population(dist, wl, m, threads=1, **kw), args.repeats)
        med = statistics.median(t)
        print(f"{label:<48} {med * 1e3:8.2f} {min(t) * 1e3:7.2f} ...{max(t) * 1e3:7.2f} {r.spheres_evaluated:8d} "
              f"{med / r.spheres_evaluated * 1e6:9.2f}")
    k = 2 * np.pi / 0.55
    radii = np.geomspace(0.01, 10.0, 10_000)
    _, t = timed(lambda: quenlite.spheres(k * radii, 1.53 + 0.01j, amplitudes=False, threads=1), args.repeats)
    med = statistics.median(t)
    print(f"{'fixed grid: 10 000 radii 0.01 ... 10 um, one call':<48} {med * 1e3:8.2f} {min(t) * 1e3:7.2f} ..."
          f"{max(t) * 1e3:7.2f} {10_000:8d} {med / 10_000 * 1e6:9.2f}")


if __name__ == "__main__":
    main()
