/*
 * quenlite batch: Mie scattering by many homogeneous spheres per call, with
 * a status for every sphere, amplitudes at any scattering angles, the
 * series coefficients, and threads.
 *
 * Every accepted sphere gets exactly the bits that mie (quenlite.h) gives
 * for the same x, m and nang: the same series, summed in the same order,
 * in single precision with fixed rounding points. The results do not
 * depend on the thread count or on the CPU's code path.
 *
 * Conventions shared by every function:
 *  - x is the size parameter 2*pi*r/lambda, lambda the wavelength in the
 *    surrounding medium; m = m_re + i*m_im is the refractive index relative
 *    to the medium, m_im positive for an absorbing sphere.
 *  - Efficiencies are cross sections over the geometric cross section
 *    pi*r^2, in the order qext, qsca, qback, g (g the asymmetry parameter
 *    <cos theta>). Note that mie takes qsca before qext; these functions
 *    do not.
 *  - S1 and S2 are the dimensionless amplitude functions, normalised so
 *    that qext = 4/x^2 Re S1(0 degrees) and qback = 4/x^2 |S1(180 degrees)|^2.
 *    Complex values travel as separate arrays of real and imaginary parts.
 *  - Arrays are struct of arrays: element i of x, m_re, m_im, qext, ...,
 *    status belongs to sphere i. Amplitude arrays are row-major, one row
 *    of angles per sphere.
 *  - All storage belongs to the caller. No output may overlap another
 *    output or an input; inputs may overlap one another. A call whose
 *    outputs overlap (judged from the array lengths the call implies, by
 *    address alone) is refused with QUENLITE_ERROR_OVERLAP and writes
 *    nothing; arrays that merely touch, one ending where the next begins,
 *    are fine.
 *  - The library keeps no state between calls but its sleeping threads
 *    (below), and prints nothing, ever.
 *    Every function may be called from several threads at once as long as
 *    the calls write to different storage. The host's floating-point
 *    environment (rounding mode, subnormal flushing, exception masks and
 *    flags) does not change the results and is restored on return.
 *  - Threads: the threads argument is 0 for every CPU the process may run
 *    on (its affinity mask), 1 for the calling thread only, and k > 1 for
 *    at most k threads, the calling thread among them. No call uses more
 *    threads than the affinity mask has CPUs, since more would only take
 *    turns on them: a larger k, INT_MAX included, is no error and means
 *    every CPU. The threads sleep between calls and are stopped when the
 *    library is unloaded or the process exits; a child after fork starts
 *    its own, and a call made while another host thread's call holds them
 *    starts threads of its own. A small batch runs on the calling thread
 *    alone.
 *
 * The environment variable QUENLITE_PATH (literal, scalar, sse2, avx2,
 * avx512), read once, narrows the code path as it does for mie; all paths
 * give the same bits.
 */
#ifndef QUENLITE_BATCH_H
#define QUENLITE_BATCH_H

#if defined(_WIN32)
#  if defined(QUENLITE_BATCH_BUILDING)
#    define QUENLITE_BATCH_API __declspec(dllexport)
#  else
#    define QUENLITE_BATCH_API __declspec(dllimport)
#  endif
#elif defined(QUENLITE_BATCH_BUILDING)
#  define QUENLITE_BATCH_API __attribute__((visibility("default")))
#else
#  define QUENLITE_BATCH_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Status codes. 0 accepts a sphere. The positive codes reject one sphere
 * (status[i]) and are exactly the reasons mie rejects a sphere for; the
 * batch carries on with the others. The negative codes reject a whole call,
 * which then writes nothing at all, status included.
 */
#define QUENLITE_OK 0
/* x zero, negative, infinite or not-a-number. */
#define QUENLITE_SIZE_NOT_POSITIVE_FINITE 1
/* A part of m infinite or not-a-number. */
#define QUENLITE_INDEX_NOT_FINITE 2
/* x below 1e-6: single precision cannot carry the series there. */
#define QUENLITE_SIZE_BELOW_MINIMUM 3
/* |m| below 1e-6. */
#define QUENLITE_INDEX_BELOW_MINIMUM 4
/* The table of logarithmic derivatives would exceed 3000 terms
 * (max(x + 4 x^0.3333 + 2, |m x|) + 15 > 3000; in practice |m| x > 2985). */
#define QUENLITE_TOO_MANY_TERMS 5
/* The sphere's working storage could not be obtained. */
#define QUENLITE_SPHERE_NO_MEMORY 6

/* count < 0. */
#define QUENLITE_ERROR_COUNT (-101)
/* nang outside 2 ... 20000. */
#define QUENLITE_ERROR_NANG (-102)
/* nmu < 1. */
#define QUENLITE_ERROR_NMU (-103)
/* A cosine not-a-number or outside [-1, 1]. */
#define QUENLITE_ERROR_COSINE (-104)
/* A required pointer is null, or some but not all four amplitude pointers. */
#define QUENLITE_ERROR_NULL_POINTER (-105)
/* threads < 0. */
#define QUENLITE_ERROR_THREADS (-106)
/* quenlite_coefficients: its working storage could not be obtained. */
#define QUENLITE_ERROR_NO_MEMORY (-107)
/* quenlite_coefficients: capacity smaller than the number of terms. */
#define QUENLITE_ERROR_CAPACITY (-108)
/* An output array overlaps an input array or another output. */
#define QUENLITE_ERROR_OVERLAP (-109)

/*
 * Efficiencies and amplitude functions of count spheres on the angle grid
 * of mie.
 *
 *  count   number of spheres, 0 or more.
 *  x, m_re, m_im
 *          count floats each: size parameter and refractive index of each
 *          sphere. Never null.
 *  nang    number of angles from 0 to 90 degrees inclusive, 2 ... 20000,
 *          as for mie. Each sphere gets 2*nang-1 angles: element k of its
 *          row is the scattering angle k * 90/(nang-1) degrees,
 *          k = 0 ... 2*nang-2. nang is checked even when no amplitudes are
 *          wanted; the efficiencies do not depend on it.
 *  qext, qsca, qback, g
 *          count floats each, receive the efficiencies. Never null.
 *  s1_re, s1_im, s2_re, s2_im
 *          count * (2*nang-1) floats each, row-major: element
 *          i*(2*nang-1) + k is sphere i at grid angle k. All four null
 *          together: no amplitudes, and only the smallest grid (0, 90
 *          and 180 degrees) is summed, for the forward and backward
 *          directions the efficiencies need.
 *  status  count ints, receives each sphere's status, or null.
 *  threads 0, 1 or k (see above).
 *
 * A rejected sphere gets its code in status[i] and none of its other
 * outputs written. Returns the number of rejected spheres (0 when every
 * sphere was computed; INT_MAX when more were), or a negative
 * QUENLITE_ERROR_ code for a rejected call: QUENLITE_ERROR_COUNT,
 * QUENLITE_ERROR_NANG, QUENLITE_ERROR_NULL_POINTER, QUENLITE_ERROR_OVERLAP
 * or QUENLITE_ERROR_THREADS, checked in that order. Storage that cannot be
 * obtained for a sphere is reported for that sphere
 * (QUENLITE_SPHERE_NO_MEMORY); threads that cannot be started are done
 * without.
 */
QUENLITE_BATCH_API int quenlite_spheres(long count, const float *x, const float *m_re, const float *m_im,
                                        int nang, float *qext, float *qsca, float *qback, float *g,
                                        float *s1_re, float *s1_im, float *s2_re, float *s2_im, int *status,
                                        int threads);

/*
 * Efficiencies of count spheres, and their amplitude functions at nmu
 * arbitrary scattering angles given by their cosines in double precision.
 *
 *  count, x, m_re, m_im, threads, status
 *          as for quenlite_spheres.
 *  nmu     number of cosines, 1 or more.
 *  mu      nmu doubles, mu = cos(theta) of each scattering angle theta,
 *          each in [-1, 1], in any order, shared by all spheres. Never null.
 *  qext, qsca, qback, g
 *          count floats each; the same bits quenlite_spheres and mie give.
 *  s1_re, s1_im, s2_re, s2_im
 *          count * nmu floats each, row-major: element i*nmu + j is
 *          sphere i at cosine mu[j]. All four null together: efficiencies
 *          only.
 *
 * The amplitudes are summed with the cosines, the angular functions and
 * the sums in double precision from the series' own single-precision
 * coefficients a_n and b_n, and rounded to float once. They are therefore
 * not limited by the spacing of float cosines near 0 and 180 degrees,
 * and at a grid angle they agree with mie's amplitudes to the accuracy of
 * the series, not to the bit. The README ("Accuracy at arbitrary angles")
 * gives the measured error.
 *
 * Returns the number of rejected spheres, or a negative code:
 * QUENLITE_ERROR_COUNT, QUENLITE_ERROR_NMU, QUENLITE_ERROR_NULL_POINTER,
 * QUENLITE_ERROR_OVERLAP, QUENLITE_ERROR_COSINE or QUENLITE_ERROR_THREADS,
 * checked in that order.
 */
QUENLITE_BATCH_API int quenlite_spheres_at(long count, const float *x, const float *m_re, const float *m_im,
                                           long nmu, const double *mu, float *qext, float *qsca,
                                           float *qback, float *g, float *s1_re, float *s1_im, float *s2_re,
                                           float *s2_im, int *status, int threads);

/*
 * The series coefficients a_n and b_n, n = 1 ... N, of one sphere, exactly
 * the single-precision values the series that mie sums uses, N being the
 * number of terms mie sums (the integer part of x + 4 x^0.3333 + 2).
 *
 *  x, m_re, m_im   the sphere, as for quenlite_spheres.
 *  capacity        length of each of the four arrays.
 *  a_re, a_im, b_re, b_im
 *                  element n-1 receives a_n (b_n), n = 1 ... N. Never null.
 *
 * Returns N. A rejected sphere returns minus its positive code (for
 * example -QUENLITE_SIZE_BELOW_MINIMUM); a capacity below N returns
 * QUENLITE_ERROR_CAPACITY; a null pointer QUENLITE_ERROR_NULL_POINTER;
 * arrays whose first N elements overlap QUENLITE_ERROR_OVERLAP; missing
 * working storage QUENLITE_ERROR_NO_MEMORY. They are checked in the order
 * null pointer, sphere, capacity, overlap, storage. The arrays are written
 * only on success.
 */
QUENLITE_BATCH_API int quenlite_coefficients(float x, float m_re, float m_im, int capacity, float *a_re,
                                             float *a_im, float *b_re, float *b_im);

/*
 * A static, plain-words description of a status code: 0, a positive
 * per-sphere code or its negation, or a negative call code. An unknown code
 * gets "unknown status". Never null; the caller must not free it.
 */
QUENLITE_BATCH_API const char *quenlite_status_text(int status);

/* The library's version, "MAJOR.MINOR.PATCH". Static; never null. */
QUENLITE_BATCH_API const char *quenlite_version(void);

/*
 * The code path the library computes with: "scalar", "sse2", "avx2",
 * "avx512", or "literal" (the reference path) when QUENLITE_PATH forces it.
 * Static; never null.
 */
QUENLITE_BATCH_API const char *quenlite_code_path(void);

/*
 * Layered spheres: concentric layers around a core, each homogeneous
 * (a coated particle is two layers). quenlite_layered_spheres and
 * quenlite_layered_spheres_at take layers values of x, m_re and m_im per
 * sphere, innermost first: element i*layers + j belongs to layer j of
 * sphere i. x[j] is the size parameter 2*pi*r_j/lambda of layer j's outer
 * radius r_j, non-decreasing outward, so that the last is the whole
 * particle's; m_re[j] + i*m_im[j] is layer j's index relative to the
 * medium, m_im >= 0 absorbing. The efficiencies refer to the geometric
 * cross section of the outer radius, and S1, S2 to the outer x. Every
 * other argument means what it means for quenlite_spheres and
 * quenlite_spheres_at.
 *
 * The series carries logarithmic derivatives and ratios of the
 * Riccati-Bessel functions from the core outward, never the functions
 * themselves, so that thin shells (a shell's size parameter down to 1e-3
 * and below), large spheres, strongly absorbing layers (Im m up to 10 and
 * beyond) and many layers stay accurate. It is computed in double
 * precision and every result is rounded to float once: the efficiencies
 * and g agree with an exact reference to about 1e-7 relative (docs/layered.md
 * has the measured table). The results are the same bits on every run, for
 * every thread count and every code path (the vector paths compute several
 * spheres at once, each with the scalar operations), and in the
 * WebAssembly module: every sine, cosine and exponential of the series is
 * the library's own.
 * layers = 1 is the homogeneous sphere: accepted and rejected exactly as
 * by quenlite_spheres, but summed by this double-precision series, so its
 * results agree with mie's to float accuracy rather than to the bit.
 *
 * A sphere is checked in this order: the outer x positive and finite
 * (QUENLITE_SIZE_NOT_POSITIVE_FINITE), every layer's index finite
 * (QUENLITE_INDEX_NOT_FINITE), the outer x at least 1e-6
 * (QUENLITE_SIZE_BELOW_MINIMUM), every |m| at least 1e-6
 * (QUENLITE_INDEX_BELOW_MINIMUM), then the codes below. Inner layers may be
 * as thin, and a core as small, as any positive double: a vanishing core or
 * a layer of zero thickness is exact.
 */
/* An inner layer's x zero, negative, infinite or not-a-number. */
#define QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE 7
/* A layer's x larger than the x of the layer around it. */
#define QUENLITE_LAYER_SIZES_DECREASING 8
/* Two or more layers: the series would run over more than 20000 orders
 * (max(x + 4 x^0.3333 + 2, max_j |m_j| x_j) + 15 > 20000 for the outer x
 * and every layer j). One layer has the homogeneous limit,
 * QUENLITE_TOO_MANY_TERMS. */
#define QUENLITE_LAYER_TOO_MANY_TERMS 9
/* The series left the double range; only amplifying layers (m_im < 0),
 * thick and strongly amplifying, can. */
#define QUENLITE_LAYER_NOT_FINITE 10

/* layers outside 1 ... QUENLITE_MAX_LAYERS. */
#define QUENLITE_ERROR_LAYERS (-110)
/* count * layers values do not fit the address space. */
#define QUENLITE_ERROR_LAYER_ARRAYS (-111)

/* The most layers a sphere may have. */
#define QUENLITE_MAX_LAYERS 1000

/*
 * Efficiencies and amplitude functions of count layered spheres on the
 * angle grid of mie.
 *
 *  count   number of spheres, 0 or more.
 *  layers  layers per sphere, 1 ... QUENLITE_MAX_LAYERS.
 *  x, m_re, m_im
 *          count * layers floats each, innermost layer first (see above).
 *          Never null.
 *  nang, qext, qsca, qback, g, s1_re, s1_im, s2_re, s2_im, status, threads
 *          as for quenlite_spheres: the grid of 2*nang-1 angles from 0 to
 *          180 degrees, one row per sphere, all four amplitude pointers
 *          null for efficiencies only (the efficiencies are the same bits
 *          either way).
 *
 * A rejected sphere gets its code in status[i] and none of its other
 * outputs written. Returns the number of rejected spheres (INT_MAX when
 * more), or a negative code for a rejected call, which writes nothing:
 * QUENLITE_ERROR_COUNT, QUENLITE_ERROR_LAYERS, QUENLITE_ERROR_LAYER_ARRAYS,
 * QUENLITE_ERROR_NANG, QUENLITE_ERROR_NULL_POINTER, QUENLITE_ERROR_OVERLAP
 * (an output overlapping an input or another output; x, m_re and m_im
 * count layers floats per sphere) or QUENLITE_ERROR_THREADS, checked in
 * that order. As for the homogeneous entries, no call uses more threads
 * than the affinity mask has CPUs, whatever threads asks for.
 */
QUENLITE_BATCH_API int quenlite_layered_spheres(long count, int layers, const float *x, const float *m_re,
                                                const float *m_im, int nang, float *qext, float *qsca,
                                                float *qback, float *g, float *s1_re, float *s1_im,
                                                float *s2_re, float *s2_im, int *status, int threads);

/*
 * As quenlite_layered_spheres, with the amplitude functions at nmu
 * arbitrary cosines mu (doubles in [-1, 1], shared by all spheres), as
 * quenlite_spheres_at: element i*nmu + j of each amplitude array is sphere
 * i at mu[j]. The efficiencies are the same bits as from
 * quenlite_layered_spheres. Returns the number of rejected spheres, or
 * QUENLITE_ERROR_COUNT, QUENLITE_ERROR_LAYERS, QUENLITE_ERROR_LAYER_ARRAYS,
 * QUENLITE_ERROR_NMU, QUENLITE_ERROR_NULL_POINTER, QUENLITE_ERROR_OVERLAP
 * (the nmu cosines counting as an input), QUENLITE_ERROR_COSINE or
 * QUENLITE_ERROR_THREADS, checked in that order.
 */
QUENLITE_BATCH_API int quenlite_layered_spheres_at(long count, int layers, const float *x, const float *m_re,
                                                   const float *m_im, long nmu, const double *mu, float *qext,
                                                   float *qsca, float *qback, float *g, float *s1_re,
                                                   float *s1_im, float *s2_re, float *s2_im, int *status,
                                                   int threads);

#ifdef __cplusplus
}
#endif

#endif /* QUENLITE_BATCH_H */
