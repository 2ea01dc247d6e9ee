/*
 * quenlite: Mie scattering by a homogeneous sphere, in single precision
 * with fixed rounding points, so that results are reproducible to the bit.
 *
 * The library exports one function, mie. It keeps no state, needs no set-up
 * call, creates no threads, and may be called from several threads at once
 * as long as the calls write to different storage.
 */
#ifndef QUENLITE_H
#define QUENLITE_H

/* The version of this header and of the library it comes with. A change of
 * mie's signature or meaning is a new major version. QUENLITE_VERSION is
 * major*10000 + minor*100 + patch, for comparisons in #if. */
#define QUENLITE_VERSION_MAJOR 1
#define QUENLITE_VERSION_MINOR 1
#define QUENLITE_VERSION_PATCH 0
#define QUENLITE_VERSION \
    (QUENLITE_VERSION_MAJOR * 10000 + QUENLITE_VERSION_MINOR * 100 + QUENLITE_VERSION_PATCH)

#if defined(_WIN32)
#  if defined(QUENLITE_BUILDING)
#    define QUENLITE_API __declspec(dllexport)
#  else
#    define QUENLITE_API __declspec(dllimport)
#  endif
#elif defined(QUENLITE_BUILDING)
#  define QUENLITE_API __attribute__((visibility("default")))
#else
#  define QUENLITE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Scattering of light by a homogeneous sphere.
 *
 *  1 nang   number of angles from 0 to 90 degrees inclusive, 2 ... 20000.
 *           The output grid has 2*nang-1 angles: element k holds the
 *           scattering angle k * 90/(nang-1) degrees, k = 0 ... 2*nang-2,
 *           so element 0 is forward scattering, element nang-1 is 90
 *           degrees and element 2*nang-2 is backscattering.
 *  2 x      size parameter 2*pi*r/lambda, lambda the wavelength in the
 *           surrounding medium; finite, 1e-6 or more.
 *  3 m_re   real part of the refractive index relative to the medium.
 *  4 m_im   imaginary part; positive for an absorbing sphere.
 *  5 qsca   receives the SCATTERING efficiency.
 *  6 qext   receives the EXTINCTION efficiency. Note the order: scattering
 *           fifth, extinction sixth.
 *  7 qback  receives the backscattering efficiency.
 *  8 gsca   receives the asymmetry parameter <cos theta>.
 *  9 s1_re  real parts of S1, 2*nang-1 floats.
 * 10 s1_im  imaginary parts of S1, 2*nang-1 floats.
 * 11 s2_re  real parts of S2, 2*nang-1 floats.
 * 12 s2_im  imaginary parts of S2, 2*nang-1 floats.
 *
 * Efficiencies are cross sections over the geometric cross section pi r^2.
 * S1 and S2 are the dimensionless amplitude functions, normalised so that
 * qext = 4/x^2 * Re S1(0 degrees) and qback = 4/x^2 * |S1(180 degrees)|^2.
 *
 * All storage belongs to the caller and is written only during the call;
 * no output may overlap another. Bad input is never fatal. Each rejection
 * prints one fixed text on standard output (flushed at once) and writes
 * nothing at all to the caller's storage; no status is returned:
 *
 *   nang > 20000            " STOP '***Error: NANG > MXNANG in bhmie" (no
 *                           line end)
 *   nang 0 or 1             " Error: NANG < 2 in bhmie \n"
 *   x zero, negative,       " Error: X not positive and finite in bhmie \n"
 *     not-a-number or infinite
 *   x below 1e-6            " Error: X < 1e-6 in bhmie \n"
 *   a part of m not-a-number or infinite
 *                           " Error: M not finite in bhmie \n"
 *   |m| below 1e-6          " Error: |M| < 1e-6 in bhmie \n"
 *   series table longer than 3000 terms (roughly |m| x > 2985)
 *                           three lines: " x, nmx, nmxx, cxref ...",
 *                           " xstop nstop ymod ...",
 *                           " Error: NMX > NMXX= 3000 "
 *   nang negative, a null   nothing printed
 *     pointer, no memory
 *
 * A null pointer and a negative nang are refused first; the other checks
 * run in the order of the list, and the first that applies is reported.
 * The computation runs in round-to-nearest with every floating-point
 * exception masked, whatever the caller has set, and the caller's
 * floating-point environment is restored before mie returns.
 *
 * A worked call: x = 3, m = 1.33 + 0i, three angles (0, 45, 90 degrees,
 * then 135 and 180), so five elements per array.
 *
 *     float qsca, qext, qback, gsca;
 *     float s1_re[5], s1_im[5], s2_re[5], s2_im[5];
 *     mie(3, 3.0f, 1.33f, 0.0f,
 *         &qsca,          (5: scattering efficiency, 1.7534)
 *         &qext,          (6: extinction efficiency, 1.7534; it comes
 *                          AFTER qsca)
 *         &qback, &gsca,  (7, 8: 0.0908 and 0.7832)
 *         s1_re, s1_im, s2_re, s2_im);
 *
 * Swapping arguments 5 and 6 goes unnoticed for a lossless sphere, where
 * qsca = qext; for an absorbing one (x = 0.1, m = 1.33 + 0.1i: qsca
 * 1.21e-5, qext 0.0226) it is a factor of almost two thousand.
 */
QUENLITE_API void mie(int nang, float x, float m_re, float m_im, float* qsca, float* qext,
                      float* qback, float* gsca, float* s1_re, float* s1_im, float* s2_re,
                      float* s2_im);

#ifdef __cplusplus
}
#endif

#endif /* QUENLITE_H */
