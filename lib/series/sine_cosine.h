// sin and cos in double, correctly rounded, from the library's own
// arithmetic: the series' sin(x) and cos(x) at its first two orders and the
// angle grid's cosines come from here rather than from the C library.
//
// Their bits reach the results: sin x and cos x start the double
// Riccati-Bessel recurrence, and a last-bit change there moves a float of
// the results for a few spheres in a thousand. C libraries do not agree on
// those bits. glibc 2.36 rounds about 0.1% of float arguments the other way
// from the correct rounding, and its FMA and non-FMA variants (chosen by
// the CPU) differ from each other; Emscripten's C library differs from
// glibc in 1.5% of them. Rounding correctly is the one choice every
// platform can reproduce.
#ifndef QUENLITE_SINE_COSINE_H
#define QUENLITE_SINE_COSINE_H

namespace quenlite {

struct SineCosine {
    double sin;
    double cos;
};

// sin x and cos x, each the double nearest the true value, for finite
// |x| below 2^20; elsewhere the C library's.
SineCosine sine_cosine(double x);

// cos x alone, as sine_cosine(x).cos.
double cosine(double x);

}  // namespace quenlite

#endif
