"""Time per population from Python, the engine's share of it, and the
library's time for as many spheres.

    /usr/bin/python3 bench/population_bench.py [--repeats 15]

Each case is a call of quenlite.population on one core (threads=1), the
distribution made inside the call, timed over repeated calls after one
warm-up call with the processor time of the process (time.process_time:
what one core spends, less disturbed than wall time on a shared machine).
Inside the same calls the engine's own call (quenlite_population of the
batch library) is timed on its own, so "python" is the end-to-end time
less the engine's, measured call by call; medians are printed.

"library" is the processor time the batch library takes for the same
number of spheres in one quenlite.spheres call (efficiencies only), spread
over the engine's range of radii two ways: evenly in ln r and evenly in x.
The engine's spheres lie between the two (its first panels are one unit of
size parameter wide, refinement adds spheres where the integrand varies),
so (engine - library) / library bounds the engine's own overhead from
both sides. Cases with angles or moments also evaluate amplitudes, which
one efficiency call does not stand for: they show no library time.

The last line times a fixed grid of 10 000 radii through quenlite.spheres,
the hand-written integral a population replaces, in the same run.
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
from quenlite import _population_abi  # noqa: E402

# (label, lognormal parameters (r_median, sigma_g[, r_min, r_max]),
# wavelength um, m, keyword arguments). The first is the sulfate case of
# the Python overhead goal, truncated at r_median / sigma_g^6 and
# r_median * sigma_g^6; the second the same without truncation.
CASES = [
    ("sulfate: lognormal 0.1 um, sigma 1.8, 1.43+1e-8i, r within sigma^6", (0.1, 1.8, 0.1 / 1.8**6, 0.1 * 1.8**6),
     0.55, 1.43 + 1e-8j, {}),
    ("lognormal 0.1 um, sigma 1.8, 1.43+1e-8i", (0.1, 1.8), 0.55, 1.43 + 1e-8j, {}),
    ("lognormal 0.1 um, sigma 1.5, m 1.53+0.01i", (0.1, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 0.3 um, sigma 1.5, m 1.53+0.01i", (0.3, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.53+0.01i", (1.0, 1.5), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.53+0.001i", (1.0, 1.5), 0.55, 1.53 + 0.001j, {}),
    ("lognormal 1 um, sigma 1.5, m 1.43 (lossless)", (1.0, 1.5), 0.55, 1.43, {}),
    ("lognormal 1 um, sigma 1.02, m 1.53+0.01i", (1.0, 1.02), 0.55, 1.53 + 0.01j, {}),
    ("lognormal 0.1 um, sigma 1.8, 10 wavelengths", (0.1, 1.8), np.linspace(0.4, 1.0, 10), 1.43 + 0.001j, {}),
    ("lognormal 0.1 um, sigma 1.8, 32 moments", (0.1, 1.8), 0.55, 1.43, {"moments": 32}),
    ("lognormal 0.1 um, sigma 1.8, 19 angles", (0.1, 1.8), 0.55, 1.43 + 1e-8j, {"angles": np.linspace(0, 180, 19)}),
]


class EngineClock:
    """Wraps the batch library's quenlite_population so that each call's
    processor time is recorded."""

    def __init__(self):
        self.lib = _population_abi.library()
        self.original = self.lib.quenlite_population
        self.times = []

    def __enter__(self):
        original, times = self.original, self.times

        def timed(request, result):
            c0 = time.process_time()
            out = original(request, result)
            times.append(time.process_time() - c0)
            return out

        self.lib.quenlite_population = timed
        return self

    def __exit__(self, *exc):
        self.lib.quenlite_population = self.original


def timed(fn, repeats):
    """(result, processor times of whole calls, of the engine in them)."""
    fn()
    whole = []
    with EngineClock() as clock:
        for _ in range(repeats):
            c0 = time.process_time()
            out = fn()
            whole.append(time.process_time() - c0)
    return out, whole, clock.times  # one engine call per population


def library_time(result, wavelength, m, repeats):
    """Median processor time of one quenlite.spheres call over as many
    spheres as the population evaluated, (evenly in ln r, evenly in x)
    over its range of radii at the first wavelength."""
    lo, hi = result.r_range
    k = 2 * np.pi / float(np.atleast_1d(wavelength)[0])
    n = result.spheres_evaluated
    out = []
    for x in (k * np.geomspace(lo, hi, n), k * np.linspace(lo, hi, n)):
        call = lambda: quenlite.spheres(x, m, amplitudes=False, threads=1)  # noqa: E731
        call()
        cpu = []
        for _ in range(repeats):
            c0 = time.process_time()
            call()
            cpu.append(time.process_time() - c0)
        out.append(statistics.median(cpu))
    return out


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--repeats", type=int, default=15)
    args = p.parse_args()
    print(f"quenlite {quenlite.__version__}, default tolerances, threads 1, {args.repeats} repeats; medians of "
          "processor time in ms")
    print(f"{'case':<50} {'spheres':>8} {'total':>8} {'engine':>8} {'python':>7} {'library (ln r ... x)':>21} "
          f"{'engine/library - 1':>19}")
    for label, params, wl, m, kw in CASES:
        r, whole, engine = timed(lambda: quenlite.population(quenlite.lognormal(*params), wl, m, threads=1, **kw),
                                 args.repeats)
        total, c = statistics.median(whole), statistics.median(engine)
        python = statistics.median(w - e for w, e in zip(whole, engine))
        line = f"{label:<50} {r.spheres_evaluated:8d} {total * 1e3:8.3f} {c * 1e3:8.3f} {python * 1e3:7.3f}"
        if np.ndim(wl) == 0 and not kw:
            low, high = library_time(r, wl, m, args.repeats)
            line += f" {low * 1e3:9.3f} ... {high * 1e3:7.3f} {c / high - 1:8.2f} ... {c / low - 1:6.2f}"
        print(line)
    k = 2 * np.pi / 0.55
    radii = np.geomspace(0.01, 10.0, 10_000)
    fixed = lambda: quenlite.spheres(k * radii, 1.53 + 0.01j, amplitudes=False, threads=1)  # noqa: E731
    fixed()
    cpu = []
    for _ in range(args.repeats):
        c0 = time.process_time()
        fixed()
        cpu.append(time.process_time() - c0)
    print(f"{'fixed grid: 10 000 radii 0.01 ... 10 um, one call':<50} {10_000:8d} "
          f"{statistics.median(cpu) * 1e3:8.3f}")


if __name__ == "__main__":
    main()
