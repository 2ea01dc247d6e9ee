"""Calls quenlite through ctypes: a water droplet, x = 3, m = 1.33.

    python3 examples/host.py build/lib/libquenlite.so
"""
import ctypes
import sys

lib = ctypes.CDLL(sys.argv[1] if len(sys.argv) > 1 else "libquenlite.so.1")
f32, f32p = ctypes.c_float, ctypes.POINTER(ctypes.c_float)
lib.mie.argtypes = [ctypes.c_int, f32, f32, f32] + [f32p] * 8
lib.mie.restype = None

nang = 5
n = 2 * nang - 1
qsca, qext, qback, g = f32(), f32(), f32(), f32()
s1r, s1i, s2r, s2i = (f32 * n)(), (f32 * n)(), (f32 * n)(), (f32 * n)()
# Note the order: scattering efficiency fifth, extinction sixth.
lib.mie(nang, 3.0, 1.33, 0.0, qsca, qext, qback, g, s1r, s1i, s2r, s2i)
print(f"qext {qext.value:.6f} qsca {qsca.value:.6f} qback {qback.value:.6f} g {g.value:.6f}")
for k in range(n):
    print(f"{k * 90 / (nang - 1):6.1f} deg  S1 {complex(s1r[k], s1i[k]):.6f}  S2 {complex(s2r[k], s2i[k]):.6f}")
