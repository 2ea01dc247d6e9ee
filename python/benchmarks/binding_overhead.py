import timeit, numpy as np, quenlite
from quenlite import _library
lib = _library.load_batch()[0]
rng = np.random.default_rng(1)
x = np.exp(rng.uniform(np.log(0.1), np.log(10), 10000)).astype(np.float32)
m = np.complex64(1.5 + 0.01j)
mre = np.full(x.shape, 1.5, np.float32); mim = np.full(x.shape, 0.01, np.float32)
out = np.empty((4, x.size), np.float32); st = np.empty(x.size, np.int32)
def c_call(threads):
    return lib.quenlite_spheres(x.size, x.ctypes.data, mre.ctypes.data, mim.ctypes.data, 2, out[0].ctypes.data,
                                out[1].ctypes.data, out[2].ctypes.data, out[3].ctypes.data, None, None, None, None,
                                st.ctypes.data, threads)
for threads, py_threads in ((1, 1), (0, None)):
    tc, tp = [], []
    for _ in range(7):  # interleaved, best of each
        tc.append(timeit.timeit(lambda: c_call(threads), number=20) / 20)
        tp.append(timeit.timeit(lambda: quenlite.spheres(x, m, amplitudes=False, threads=py_threads), number=20) / 20)
    c, p = min(tc), min(tp)
    print(f"threads={py_threads}: C call {c * 1e9 / x.size:.1f} ns/sphere, quenlite.spheres {p * 1e9 / x.size:.1f} ns/sphere, ratio {p / c:.3f}")
r = quenlite.spheres(x, m, amplitudes=False, threads=1)
assert out[0].tobytes() == r.qext.tobytes()
t = min(timeit.repeat('mie(1.0, 1.5+0.01j, 2)', globals={'mie': quenlite.mie}, number=20000, repeat=7)) / 20000
print(f"quenlite.mie(1.0, 1.5+0.01j, 2): {t * 1e6:.2f} us per call")
