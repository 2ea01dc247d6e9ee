#!/usr/bin/python3
"""Exact amplitude functions at double-precision cosines, for the batch
library's arbitrary-angle test.

For each sphere (float x and m) and each cosine (a double, taken exactly),
S1 and S2 are summed from Mie theory in mpmath at two working precisions
and two starting orders of the logarithmic-derivative recurrence, with the
series machinery of tests/reference/make_reference.py, and written only
where both agree to 30 digits. The angles crowd towards 0 and 180 degrees,
below the spacing of float cosines there, where a float cosine cannot tell
them apart.

Regenerate with (Debian's python3-mpmath):
    /usr/bin/python3 tests/batch/make_cosine_reference.py > tests/batch/cosine_reference.txt
"""
import math
import multiprocessing
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reference"))
from make_reference import PRECISIONS, REQUIRED_DIGITS, agree, f32, mie_exact  # noqa: E402

import mpmath  # noqa: E402
from mpmath import mp  # noqa: E402

SPHERES = [
    (1.0, 1.5, 0.0),
    (5.0, 1.5, 0.1),
    (10.0, 1.5, 0.01),
    (100.0, 1.33, 0.001),
    (500.0, 1.5, 0.0),
    (2000.0, 1.33, 0.0),
]

# Degrees, in no particular order: the library takes any.
ANGLES = [0.0, 180.0, 0.001, 0.004, 0.01, 0.02, 0.03, 0.05, 0.2, 1.0, 10.0, 45.0, 89.9, 90.0, 135.0, 170.0,
          179.8, 179.95, 179.97, 179.99, 179.996, 179.999, 37.123456789]


def cosines():
    return [math.cos(math.radians(t)) for t in ANGLES]


def case(sphere):
    x, m_re, m_im = (f32(v) for v in sphere)
    mu = cosines()
    lo = mie_exact(x, complex(m_re, m_im), mu, PRECISIONS[0], 1.0)
    hi = mie_exact(x, complex(m_re, m_im), mu, PRECISIONS[1], 1.5)
    with mp.workdps(PRECISIONS[1]):
        scale = max(abs(v) for v in hi["s1"] + hi["s2"])
        for key in ("s1", "s2"):
            if not all(agree(u, v, scale) for u, v in zip(lo[key], hi[key])):
                raise RuntimeError(f"{sphere}: {key} not settled to {REQUIRED_DIGITS} digits")
        e = lambda v: mpmath.nstr(v, 25, min_fixed=1, max_fixed=0)
        lines = [f"sphere {x!r} {m_re!r} {m_im!r} {len(mu)}"]
        for j, c in enumerate(mu):
            s1, s2 = hi["s1"][j], hi["s2"][j]
            lines.append(f"mu {c!r} {e(s1.real)} {e(s1.imag)} {e(s2.real)} {e(s2.imag)}")
        return "\n".join(lines)


def main():
    print("# S1 and S2 at double cosines from Mie theory in mpmath (make_cosine_reference.py):")
    print("# sphere X M_RE M_IM COUNT, then COUNT lines: mu MU S1_RE S1_IM S2_RE S2_IM")
    with multiprocessing.Pool() as pool:
        for block in pool.map(case, SPHERES):
            print(block)


if __name__ == "__main__":
    main()
