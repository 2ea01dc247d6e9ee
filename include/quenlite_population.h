/*
 * quenlite population: the bulk optical properties of a population of
 * homogeneous spheres with a size distribution, integrated to a stated
 * tolerance with an error estimate for every value, in
 * libquenlite_batch.so.
 *
 * A population is described by three opaque objects, each made and
 * released by the caller:
 *
 *  - quenlite_distribution: a number density of radii n(r), built from
 *    modes (lognormal, gamma, modified gamma, power law), sampled densities
 *    and the bins of a particle sizer, summed by number;
 *  - quenlite_population_request: the components (each a distribution with
 *    its own refractive index and number fraction: one component is an
 *    internal mixture, several an external one), the wavelengths, the
 *    medium, the angles and moments asked for, the tolerances, the
 *    threads;
 *  - quenlite_population_result: what quenlite_population computes from a
 *    request, read back quantity by quantity.
 *
 * The objects grow without breaking callers: new families, options and
 * quantities are new numbers, never new fields. Every function returns a
 * status code (0, or a negative QUENLITE_ERROR_ code naming the parameter
 * at fault) whose plain-words text comes from quenlite_status_text
 * (quenlite_batch.h); nothing is printed, ever.
 *
 * Conventions:
 *  - Lengths (radii, diameters, wavelengths) are in one unit of the
 *    caller's choosing; cross sections come out in that unit squared,
 *    volumes in its cube. Angles are in degrees.
 *  - wavelength is the vacuum wavelength; m the complex refractive index of
 *    the particles, m = n + ik with k >= 0 absorbing; medium the real
 *    index around them. A sphere of radius r then has the size parameter
 *    x = 2 pi r medium / wavelength and the relative index m / medium.
 *  - Results are means per particle: c_ext = integral of n(r) pi r^2
 *    Qext(r) dr over the normalised density, and so on.
 *  - The phase matrix F11, F12, F33, F34 is normalised so that F11
 *    integrated over the sphere is 4 pi; -F12/F11 is the degree of linear
 *    polarisation. Moments are chi_l, l = 0 ... L-1, with chi_0 = 1,
 *    chi_1 = g and F11(mu) = sum (2l+1) chi_l P_l(mu). The expansion
 *    coefficients alpha1 ... alpha4, beta1, beta2 expand the normalised
 *    matrix in generalized spherical functions (Wigner d-functions,
 *    d^2_02 > 0): F11 = sum alpha1_l P_l, F33 = sum alpha4_l P_l,
 *    F11 + F33 = sum (alpha2_l + alpha3_l) d^l_22,
 *    F11 - F33 = sum (alpha2_l - alpha3_l) d^l_2,-2,
 *    F12 = sum beta1_l d^l_02, F34 = sum beta2_l d^l_02; alpha1_l =
 *    (2l+1) chi_l.
 *  - Every value comes with an estimated absolute error in its own unit.
 *    The estimate bounds the integration's error against the exact
 *    integral of the library's own single-precision spheres; it does not
 *    include the library's error of a single sphere (see the guide's
 *    accuracy page). A wavelength reported converged is within its
 *    tolerance: c_ext, c_sca, g (relative to max(|g|, 0.01)) and F11 at
 *    every angle to rtol relative, F12, F33 and F34 to rtol relative to
 *    F11, moments and the expansion's chi-like values (alpha/(2l+1)) to rtol
 *    absolute, c_back and the lidar ratio to rtol_back relative, as are
 *    F11 ... F34 at 180 degrees (where F11 is c_back's integrand), and c_abs
 *    to rtol relative or an absolute floor, whichever is larger: the floor,
 *    QUENLITE_C_ABS_FLOOR, is 1e-6 c_ext, the resolution of the difference
 *    of the library's single-precision extinction and scattering.
 *  - c_abs >= 0 and ssa <= 1 always; for a real m, c_abs = 0 and ssa = 1
 *    exactly and c_sca = c_ext.
 *  - The same request gives the same bits on every run, thread count and
 *    code path. Each wavelength is integrated on its own, so a wavelength
 *    of a spectrum gets the bits it gets alone.
 *  - The objects may be used from any thread, one thread at a time per
 *    object; different objects are independent. A request may be computed
 *    any number of times, and a result reused by the next computation.
 */
#ifndef QUENLITE_POPULATION_H
#define QUENLITE_POPULATION_H

#include "quenlite_batch.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct quenlite_distribution quenlite_distribution;
typedef struct quenlite_population_request quenlite_population_request;
typedef struct quenlite_population_result quenlite_population_result;

/* ------------------------------------------------------------------ */
/* Size distributions                                                  */
/* ------------------------------------------------------------------ */

/*
 * Mode families for quenlite_distribution_add_mode, with their parameters
 * in order:
 *  QUENLITE_LOGNORMAL       r_median (number median radius), sigma_g
 *                           (geometric standard deviation, > 1):
 *                           n(r) ~ exp(-ln^2(r/r_median) / (2 ln^2 sigma_g)) / r
 *  QUENLITE_GAMMA           r_eff, v_eff (0 < v_eff < 1/2):
 *                           n(r) ~ r^((1 - 3 v_eff)/v_eff) exp(-r / (r_eff v_eff)),
 *                           whose untruncated effective radius and variance are
 *                           r_eff and v_eff
 *  QUENLITE_MODIFIED_GAMMA  a (> 0), alpha (> -1), b (> 0), gamma (> 0):
 *                           n(r) = a r^alpha exp(-b r^gamma); its number is
 *                           the integral of n, a Gamma((alpha+1)/gamma) /
 *                           (gamma b^((alpha+1)/gamma)) untruncated
 *  QUENLITE_POWER_LAW       exponent: n(r) ~ r^exponent between r_min and
 *                           r_max, both required (a Junge distribution
 *                           dN/dln r ~ r^-3 is exponent -4)
 * Lognormal, gamma and power-law modes hold one particle each (number 1).
 */
#define QUENLITE_LOGNORMAL 1
#define QUENLITE_GAMMA 2
#define QUENLITE_MODIFIED_GAMMA 3
#define QUENLITE_POWER_LAW 4

/* How quenlite_distribution_add_bins reads its sizes and values. */
#define QUENLITE_BIN_EDGES 0        /* bins + 1 increasing bin edges */
#define QUENLITE_BIN_MIDPOINTS 1    /* bins increasing midpoints (geometric) */
#define QUENLITE_BIN_RADIUS 0       /* sizes are radii */
#define QUENLITE_BIN_DIAMETER 1     /* sizes are diameters */
#define QUENLITE_BIN_DN_DLOG10D 0   /* values are dN/dlog10 D (= dN/dlog10 r) */
#define QUENLITE_BIN_DN_DLND 1      /* values are dN/dln D (= dN/dln r) */
#define QUENLITE_BIN_DN 2           /* values are the number in each bin */

/* A new, empty distribution in *distribution, or QUENLITE_ERROR_NO_MEMORY. */
QUENLITE_BATCH_API int quenlite_distribution_create(quenlite_distribution **distribution);

/* Releases a distribution (null is ignored). */
QUENLITE_BATCH_API void quenlite_distribution_destroy(quenlite_distribution *distribution);

/*
 * Adds a mode of family with count parameters (see the families above),
 * truncated to [r_min, r_max]: r_min 0 and r_max +infinity for none
 * (a power law needs both finite and positive). weight scales the mode's
 * number in the sum of modes: the density of the distribution is
 * sum_i weight_i N_i n_i(r) / sum_i weight_i N_i, N_i each mode's number.
 * Returns 0, or the code of the first parameter at fault; a refused mode
 * leaves the distribution as it was.
 */
QUENLITE_BATCH_API int quenlite_distribution_add_mode(quenlite_distribution *distribution, int family,
                                                      const double *parameters, int count, double r_min,
                                                      double r_max, double weight);

/*
 * Adds a sampled density: dN/dr at count >= 2 increasing radii r, zero
 * outside [r[0], r[count-1]]. Between samples the density is a power law
 * (linear in log r and log n); where a sample is zero, the segments beside
 * it are linear in n against log r. The mode's number is the integral of
 * that interpolant, which is the density the population is computed for:
 * the error estimate does not include how far it lies from the density the
 * samples were taken from (for a smooth density sampled h apart in ln r,
 * the interpolant is low by about h^2 / 12 times the curvature of ln n in
 * ln r, relative).
 */
QUENLITE_BATCH_API int quenlite_distribution_add_samples(quenlite_distribution *distribution, long count,
                                                         const double *r, const double *dn_dr, double weight);

/*
 * Adds the bins of a particle sizer: bins >= 1 bins given by their edges
 * (bins + 1 sizes) or their geometric midpoints (bins sizes; the edges are
 * then the geometric means of neighbouring midpoints, the outer ones half a
 * log step beyond), as radii or diameters, with values per bin as dN/dlog10
 * D, dN/dln D or the number in the bin (non-negative, not all zero). Each
 * bin's particles are spread uniformly in log D across the bin. The mode's
 * number is the sum of the bins' numbers, so bins in cm^-3 give the
 * number concentration in cm^-3 (quenlite_distribution_number).
 */
QUENLITE_BATCH_API int quenlite_distribution_add_bins(quenlite_distribution *distribution, long bins,
                                                      const double *sizes, int size_layout, int size_kind,
                                                      const double *values, int value_kind, double weight);

/*
 * The mean <r^k> over the normalised distribution (unit^k), for any real
 * k with a finite mean, from closed forms (incomplete gamma functions and
 * error functions for truncated modes). Distribution-level questions:
 * r_eff = <r^3>/<r^2> and v_eff = <r^4><r^2>/<r^3>^2 - 1.
 */
QUENLITE_BATCH_API int quenlite_distribution_moment(const quenlite_distribution *distribution, double k,
                                                    double *moment);

/* The total number sum_i weight_i N_i of the modes. */
QUENLITE_BATCH_API int quenlite_distribution_number(const quenlite_distribution *distribution, double *number);

/* The normalised density dN/dr (per unit radius) at count radii. */
QUENLITE_BATCH_API int quenlite_distribution_pdf(const quenlite_distribution *distribution, long count,
                                                 const double *r, double *dn_dr);

/*
 * The smallest and largest radius of the distribution's support: its
 * truncation, or 0 and +infinity where a mode runs to either end.
 */
QUENLITE_BATCH_API int quenlite_distribution_support(const quenlite_distribution *distribution, double *r_min,
                                                     double *r_max);

/* ------------------------------------------------------------------ */
/* Requests                                                            */
/* ------------------------------------------------------------------ */

/* Options for quenlite_population_set, with their defaults. */
#define QUENLITE_OPTION_MEDIUM 1       /* real index of the medium, > 0; 1 */
#define QUENLITE_OPTION_RTOL 2         /* relative tolerance, 1e-6 <= rtol < 1; 1e-4 */
#define QUENLITE_OPTION_RTOL_BACK 3    /* tolerance of c_back, the lidar ratio and F at 180 degrees, rtol ... 1;
                                          0 means max(rtol, 3e-3) (the default): the
                                          backscattering of spheres that absorb little
                                          is a sum over narrow resonances that costs
                                          about ten times more spheres per digit than
                                          any other quantity */
#define QUENLITE_OPTION_MOMENTS 4      /* number of moments, 0 ... QUENLITE_MAX_MOMENTS; 0 */
#define QUENLITE_OPTION_EXPANSION 5    /* 1 for the expansion coefficients (needs moments); 0 */
#define QUENLITE_OPTION_THREADS 6      /* 0 every CPU, 1 the calling thread, k at most k; 0 */
#define QUENLITE_OPTION_MAX_SPHERES 7  /* sphere evaluations allowed per wavelength,
                                          1000 ... 1e8; 4e6 */
#define QUENLITE_OPTION_ALLOW_GAIN 8   /* 1 to accept a negative imaginary part of m; 0 */

#define QUENLITE_MAX_MOMENTS 100000
#define QUENLITE_MAX_ANGLES 100000
#define QUENLITE_MAX_WAVELENGTHS 1000000
#define QUENLITE_MAX_COMPONENTS 1000
#define QUENLITE_MAX_MODES 100000

/* A new request with the defaults and nothing to compute yet. */
QUENLITE_BATCH_API int quenlite_population_request_create(quenlite_population_request **request);

/* Releases a request (null is ignored). */
QUENLITE_BATCH_API void quenlite_population_request_destroy(quenlite_population_request *request);

/* Sets the count >= 1 vacuum wavelengths (positive and finite). */
QUENLITE_BATCH_API int quenlite_population_set_wavelengths(quenlite_population_request *request, long count,
                                                           const double *wavelength);

/*
 * Adds a component: a copy of distribution, its refractive index at each
 * wavelength (count values each of m_re and m_im: 1 for the same index at
 * every wavelength, or one per wavelength, checked when computed), and its
 * number fraction (>= 0; the fractions are normalised over the
 * components). One component is an internal mixture of its modes; several
 * make an external mixture.
 */
QUENLITE_BATCH_API int quenlite_population_add_component(quenlite_population_request *request,
                                                         const quenlite_distribution *distribution, long count,
                                                         const double *m_re, const double *m_im,
                                                         double number_fraction);

/*
 * Coated particles: a component whose particles are a core in a
 * concentric shell, the distribution being that of the outer radius r.
 * coating QUENLITE_CORE_VOLUME_FRACTION: the core's radius is r f^(1/3)
 * for the volume fraction f = value in [0, 1]; QUENLITE_SHELL_THICKNESS:
 * the core's radius is r - t for the thickness t = value >= 0 (unit), a
 * particle no larger than t being all shell. core_* and shell_* hold the
 * core's and the shell's refractive indices at each wavelength (count
 * values each, 1 or one per wavelength), m = n + ik as for homogeneous
 * components. The spheres are computed by the layered series in double
 * precision (quenlite_layered_spheres), with the homogeneous term limit
 * (outer size parameters up to about 2950).
 */
#define QUENLITE_CORE_VOLUME_FRACTION 1
#define QUENLITE_SHELL_THICKNESS 2
QUENLITE_BATCH_API int quenlite_population_add_coated_component(quenlite_population_request *request,
                                                                const quenlite_distribution *distribution,
                                                                int coating, double value, long count,
                                                                const double *core_re, const double *core_im,
                                                                const double *shell_re, const double *shell_im,
                                                                double number_fraction);

/* Removes every component. */
QUENLITE_BATCH_API int quenlite_population_clear_components(quenlite_population_request *request);

/* Sets the count >= 0 scattering angles (degrees, 0 ... 180) of F11 ... F34. */
QUENLITE_BATCH_API int quenlite_population_set_angles(quenlite_population_request *request, long count,
                                                      const double *degrees);

/* Sets one option (see QUENLITE_OPTION_); integer options take integral values. */
QUENLITE_BATCH_API int quenlite_population_set(quenlite_population_request *request, int option, double value);

/* ------------------------------------------------------------------ */
/* Results                                                             */
/* ------------------------------------------------------------------ */

/*
 * Quantities of a result. Per wavelength each has the number of values
 * quenlite_population_result_size gives (0 when not asked for):
 */
#define QUENLITE_C_EXT 1        /* extinction cross section (unit^2), 1 value */
#define QUENLITE_C_SCA 2        /* scattering cross section (unit^2) */
#define QUENLITE_C_ABS 3        /* absorption cross section (unit^2) */
#define QUENLITE_C_BACK 4       /* backscattering cross section, 4 pi dC/dOmega at 180 degrees (unit^2) */
#define QUENLITE_SSA 5          /* single-scattering albedo c_sca / c_ext */
#define QUENLITE_G 6            /* asymmetry parameter */
#define QUENLITE_LIDAR_RATIO 7  /* extinction-to-backscatter ratio 4 pi c_ext / c_back (sr) */
#define QUENLITE_F11 8          /* phase matrix at each angle */
#define QUENLITE_F12 9
#define QUENLITE_F33 10
#define QUENLITE_F34 11
#define QUENLITE_MOMENTS 12     /* chi_l, l = 0 ... moments-1 */
#define QUENLITE_ALPHA1 13      /* expansion coefficients, l = 0 ... moments-1 */
#define QUENLITE_ALPHA2 14
#define QUENLITE_ALPHA3 15
#define QUENLITE_ALPHA4 16
#define QUENLITE_BETA1 17
#define QUENLITE_BETA2 18
#define QUENLITE_VOLUME 19      /* mean volume 4/3 pi <r^3> (unit^3), the same at every wavelength */
#define QUENLITE_AREA 20        /* mean projected area pi <r^2> (unit^2) */
#define QUENLITE_C_ABS_FLOOR 21 /* the absolute floor of c_abs's tolerance (unit^2) */
#define QUENLITE_SPHERES_EVALUATED 22     /* spheres evaluated */
#define QUENLITE_R_LOW 23       /* smallest radius integrated over (unit) */
#define QUENLITE_R_HIGH 24      /* largest radius integrated over (unit) */
#define QUENLITE_LIBRARY_ERROR 25 /* the largest relative error of qsca the library itself is expected
                                     to make at radii the population weights, from the map of its
                                     measured error of single spheres (the guide's accuracy page): over
                                     the radii integrated, those that carry more than 1e-3 of a
                                     component's largest volume density r^3 n(r), at its relative index
                                     rounded to float; the largest over the components. 0 outside the
                                     region of small size parameters (x <= 1) with an index close to 1
                                     (|m - 1| <= 1), and for coated components, whose layered series is
                                     double precision; for an index of exactly 1 relative, whose qsca
                                     is nothing but rounding noise, the largest finite double
                                     (1.7976931348623157e308), so that the value stays a number; its
                                     error 0 */

/* Per-wavelength statuses (quenlite_population_result_status). */
#define QUENLITE_POPULATION_NOT_CONVERGED 20  /* the tolerance was not met within the sphere budget:
                                                 the values are the best estimates, with their errors */
#define QUENLITE_POPULATION_OUT_OF_REACH 21   /* the tolerance needs spheres beyond the library's limits
                                                 (size parameters below 1e-6 or beyond the term limit):
                                                 values not-a-number */
#define QUENLITE_POPULATION_NO_MEMORY 22      /* working storage could not be obtained: not-a-number */

/* A new, empty result. */
QUENLITE_BATCH_API int quenlite_population_result_create(quenlite_population_result **result);

/* Releases a result (null is ignored). */
QUENLITE_BATCH_API void quenlite_population_result_destroy(quenlite_population_result *result);

/*
 * Computes request into result, replacing what result held. Returns the
 * number of wavelengths whose status is not 0 (0 when every wavelength
 * converged), or a negative code for a request that cannot be computed
 * (no wavelength or component, an index count that matches neither 1 nor
 * the wavelengths, expansion without moments, ...), in which case result
 * is left empty. Checks everything it can before integrating: the
 * reachable range of radii is decided first, in constant memory.
 */
QUENLITE_BATCH_API int quenlite_population(const quenlite_population_request *request,
                                           quenlite_population_result *result);

/* The number of wavelengths of the last computation (0 when empty). */
QUENLITE_BATCH_API long quenlite_population_result_wavelengths(const quenlite_population_result *result);

/* Values per wavelength of quantity, 0 when it was not asked for. */
QUENLITE_BATCH_API long quenlite_population_result_size(const quenlite_population_result *result, int quantity);

/*
 * Copies quantity's values, wavelength by wavelength (wavelengths * size
 * doubles), into values, and their estimated absolute errors into errors
 * (either may be null).
 */
QUENLITE_BATCH_API int quenlite_population_result_get(const quenlite_population_result *result, int quantity,
                                                      double *values, double *errors);

/* The status of one wavelength (0 converged, or QUENLITE_POPULATION_...). */
QUENLITE_BATCH_API int quenlite_population_result_status(const quenlite_population_result *result,
                                                         long wavelength);

/*
 * A description of the first wavelength that did not converge (which
 * quantity's estimate stayed how far above its tolerance, after how many
 * spheres; or which radius and size parameter the tolerance would need),
 * or "" when all did. Valid until the result is computed again or
 * released.
 */
QUENLITE_BATCH_API const char *quenlite_population_result_message(const quenlite_population_result *result);

/*
 * Bulk coefficients b = N c scale of quantity QUENLITE_C_EXT, _C_SCA,
 * _C_ABS or _C_BACK, for number_concentration N, per wavelength, with
 * their errors (either may be null). scale converts the product of the
 * concentration's and the cross section's units to the coefficient's; 1
 * gives Mm^-1 from cm^-3 and um^2 (see quenlite_bulk_scale).
 */
QUENLITE_BATCH_API int quenlite_population_bulk(const quenlite_population_result *result, int quantity,
                                                double number_concentration, double scale, double *values,
                                                double *errors);

/*
 * The scale for quenlite_population_bulk: the length unit of the radii
 * ("nm", "um", "mm", "cm" or "m"), the unit of the number concentration
 * ("m-3", "cm-3", "L-1" or "um-3") and of the coefficient ("m-1", "km-1",
 * "Mm-1" or "cm-1").
 */
QUENLITE_BATCH_API int quenlite_bulk_scale(const char *length_unit, const char *concentration_unit,
                                           const char *coefficient_unit, double *scale);

/* ------------------------------------------------------------------ */
/* Codes                                                               */
/* ------------------------------------------------------------------ */

/* A parameter of a call is refused; each text names the parameter and its limit. */
#define QUENLITE_ERROR_FAMILY (-120)             /* unknown distribution family */
#define QUENLITE_ERROR_PARAMETER_COUNT (-121)    /* wrong number of parameters for the family */
#define QUENLITE_ERROR_R_MEDIAN (-122)
#define QUENLITE_ERROR_SIGMA_G (-123)
#define QUENLITE_ERROR_R_EFF (-124)
#define QUENLITE_ERROR_V_EFF (-125)
#define QUENLITE_ERROR_GAMMA_A (-126)
#define QUENLITE_ERROR_GAMMA_ALPHA (-127)
#define QUENLITE_ERROR_GAMMA_B (-128)
#define QUENLITE_ERROR_GAMMA_GAMMA (-129)
#define QUENLITE_ERROR_EXPONENT (-130)
#define QUENLITE_ERROR_TRUNCATION (-131)         /* r_min, r_max */
#define QUENLITE_ERROR_WEIGHT (-132)
#define QUENLITE_ERROR_SAMPLES (-133)            /* sampled or binned radii and values */
#define QUENLITE_ERROR_BIN_LAYOUT (-134)
#define QUENLITE_ERROR_EMPTY_RANGE (-135)        /* the truncation holds no particles */
#define QUENLITE_ERROR_TOO_MANY_MODES (-136)
#define QUENLITE_ERROR_MOMENT_ORDER (-137)       /* a moment <r^k> that is infinite or undefined */
#define QUENLITE_ERROR_WAVELENGTH (-140)
#define QUENLITE_ERROR_INDEX (-141)              /* m not finite, or a negative imaginary part */
#define QUENLITE_ERROR_INDEX_COUNT (-142)
#define QUENLITE_ERROR_FRACTION (-143)
#define QUENLITE_ERROR_NO_COMPONENT (-144)
#define QUENLITE_ERROR_TOO_MANY_COMPONENTS (-145)
#define QUENLITE_ERROR_ANGLE (-146)
#define QUENLITE_ERROR_OPTION (-147)             /* unknown option */
#define QUENLITE_ERROR_MEDIUM (-148)
#define QUENLITE_ERROR_RTOL (-149)
#define QUENLITE_ERROR_RTOL_BACK (-150)
#define QUENLITE_ERROR_MOMENTS (-151)
#define QUENLITE_ERROR_EXPANSION (-152)          /* expansion asked for without moments, or not 0/1 */
#define QUENLITE_ERROR_MAX_SPHERES (-153)
#define QUENLITE_ERROR_QUANTITY (-154)           /* unknown quantity, or not computed */
#define QUENLITE_ERROR_UNIT (-155)
#define QUENLITE_ERROR_CONCENTRATION (-156)
#define QUENLITE_ERROR_RESULT_EMPTY (-157)       /* the result holds no computation */
#define QUENLITE_ERROR_WAVELENGTH_INDEX (-158)
#define QUENLITE_ERROR_COATING (-159)          /* unknown coating, or its value outside its range */

#ifdef __cplusplus
}
#endif

#endif /* QUENLITE_POPULATION_H */
