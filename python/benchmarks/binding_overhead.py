"""The cost of the Python package over the bare C calls, as ratios measured
in one run (interleaved, the best of seven of each).

  QUENLITE_LIBRARY=... QUENLITE_BATCH_LIBRARY=... PYTHONPATH=python \\
      /usr/bin/python3 python/benchmarks/binding_overhead.py

10 000 spheres, x log-uniform in 0.1 ... 10 (fixed seed), m = 1.5 + 0.01i,
efficiencies only: quenlite.spheres against quenlite_spheres called with
ready float32 arrays, on one thread and on every CPU; x given as float32
with a complex64 m, and as numpy's float64 with a Python complex (the
conversions then are the package's). Then one quenlite.mie call.
"""
import timeit

import numpy as np

import quenlite
from quenlite import _library

lib = _library.load_batch()[0]
rng = np.random.default_rng(1)
x64 = np.exp(rng.uniform(np.log(0.1), np.log(10), 10000))
x = x64.astype(np.float32)
mre = np.full(x.shape, 1.5, np.float32)
mim = np.full(x.shape, 0.01, np.float32)
out = np.empty((4, x.size), np.float32)
st = np.empty(x.size, np.int32)


def c_call(threads):
    return lib.quenlite_spheres(x.size, x.ctypes.data, mre.ctypes.data, mim.ctypes.data, 2, out[0].ctypes.data,
                                out[1].ctypes.data, out[2].ctypes.data, out[3].ctypes.data, None, None, None, None,
                                st.ctypes.data, threads)


cases = (("float32 x, complex64 m", x, np.complex64(1.5 + 0.01j)), ("float64 x, Python complex m", x64, 1.5 + 0.01j))
for threads, py_threads in ((1, 1), (0, None)):
    times = {"C": []}
    for _ in range(7):
        times["C"].append(timeit.timeit(lambda: c_call(threads), number=20) / 20)
        for label, xs, m in cases:
            times.setdefault(label, []).append(
                timeit.timeit(lambda: quenlite.spheres(xs, m, amplitudes=False, threads=py_threads), number=20) / 20)
    c = min(times["C"])
    print(f"threads={py_threads}: C call {c * 1e3:.3f} ms ({c * 1e9 / x.size:.1f} ns/sphere)")
    for label, _, _ in cases:
        p = min(times[label])
        print(f"  quenlite.spheres, {label}: {p * 1e3:.3f} ms, ratio {p / c:.3f}, package's own {(p - c) * 1e6:.0f} us")
r = quenlite.spheres(x, np.complex64(1.5 + 0.01j), amplitudes=False, threads=1)
c_call(1)
assert out[0].tobytes() == r.qext.tobytes()
t = min(timeit.repeat("mie(1.0, 1.5+0.01j, 2)", globals={"mie": quenlite.mie}, number=20000, repeat=7)) / 20000
print(f"quenlite.mie(1.0, 1.5+0.01j, 2): {t * 1e6:.2f} us per call")
