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
 *           surrounding medium; positive and finite.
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
 * no output may overlap another. Bad input is never fatal:
 *  - nang > 20000 prints " STOP '***Error: NANG > MXNANG in bhmie" (no line
 *    end) on standard output;
 *  - nang of 0 or 1, an x that is not positive and finite, an m with a
 *    non-finite part, or a request whose series table would exceed 3000
 *    terms prints a one- or three-line diagnostic on standard output;
 *  - a negative nang, a null pointer or storage that cannot be obtained
 *    prints nothing.
 * In every one of these cases nothing at all is written to the caller's
 * storage, and no status is returned.
 */
QUENLITE_API void mie(int nang, float x, float m_re, float m_im, float* qsca, float* qext,
                      float* qback, float* gsca, float* s1_re, float* s1_im, float* s2_re,
                      float* s2_im);

#ifdef __cplusplus
}
#endif

#endif /* QUENLITE_H */
