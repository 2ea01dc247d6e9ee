/*
 * Turns a numeric status into a fixed English sentence by one switch, with no lookup table,
 * formatting or state. Two kinds of code pass through it: those for a refused argument or request,
 * whose sentences state the accepted range, and three at the end that describe one wavelength's
 * outcome and say what its values are worth. Limits stand in the sentences as typed digits, so a
 * limit changed elsewhere has to be changed here by hand.
 */
#include "status_texts.h"

#include "quenlite_population.h"

namespace quenlite {
namespace population {

// Each sentence is a string literal: it lives as long as the program, is shared by all callers and
// must not be freed. Calls allocate nothing and touch no shared data, so threads may call at once.
const char* population_status_text(int code)
{
    // Two codes with the same value would be duplicate labels and fail to compile. Long sentences
    // are adjacent literals joined by the compiler, so the space before each break must stay.
    switch (code) {
    case QUENLITE_ERROR_FAMILY:
        return "the distribution family is not QUENLITE_LOGNORMAL, QUENLITE_GAMMA, QUENLITE_MODIFIED_GAMMA or "
               "QUENLITE_POWER_LAW";
    case QUENLITE_ERROR_PARAMETER_COUNT:
        return "the number of parameters does not match the family (lognormal 2, gamma 2, modified gamma 4, "
               "power law 1)";
    case QUENLITE_ERROR_R_MEDIAN:
        return "r_median must be positive and finite";
    case QUENLITE_ERROR_SIGMA_G:
        return "sigma_g must be finite and greater than 1 (at most 1e4)";
    case QUENLITE_ERROR_R_EFF:
        return "r_eff must be positive and finite";
    case QUENLITE_ERROR_V_EFF:
        return "v_eff must be at least 1e-6 and below 1/2 (at most 0.4999995)";
    case QUENLITE_ERROR_GAMMA_A:
        return "the modified gamma's a must be positive and finite";
    // The bound -1 agrees with the moment text below: k = 0, the particle count itself, lies above
    // -(alpha + 1) only when alpha > -1.
    case QUENLITE_ERROR_GAMMA_ALPHA:
        return "the modified gamma's alpha must be greater than -1 (at least -0.999999) and at most 1e6";
    case QUENLITE_ERROR_GAMMA_B:
        return "the modified gamma's b must be positive and finite";
    case QUENLITE_ERROR_GAMMA_GAMMA:
        return "the modified gamma's gamma must be between 0.01 and 100";
    case QUENLITE_ERROR_EXPONENT:
        return "the power law's exponent must be finite (at most 1e4 in size)";
    // A pure power law has no finite total over 0 to infinity, whatever its exponent, hence the
    // stricter rule for it.
    case QUENLITE_ERROR_TRUNCATION:
        return "the truncation must have 0 <= r_min < r_max <= infinity (a power law needs both positive and "
               "finite)";
    case QUENLITE_ERROR_WEIGHT:
        return "the weight must be positive and finite";
    // One bin is enough when its two edges are given, but a lone midpoint has no neighbour to take
    // a width from.
    case QUENLITE_ERROR_SAMPLES:
        return "the sampled or binned sizes must be positive, finite and increasing, with values non-negative, "
               "finite and not all 0 (2 to 10000000 samples, 1 to 10000000 bins, 2 or more midpoints)";
    case QUENLITE_ERROR_BIN_LAYOUT:
        return "the bin layout is unknown: sizes are QUENLITE_BIN_EDGES or _MIDPOINTS, QUENLITE_BIN_RADIUS or "
               "_DIAMETER, values QUENLITE_BIN_DN_DLOG10D, _DN_DLND or _DN";
    case QUENLITE_ERROR_EMPTY_RANGE:
        return "the truncation r_min ... r_max holds less than 1e-300 of the mode's particles";
    case QUENLITE_ERROR_TOO_MANY_MODES:
        return "the distribution already holds 100000 modes, its limit";
    // Near r = 0 the integrand goes as r^(k + alpha), which is integrable only for k + alpha > -1;
    // with alpha = 2, k must exceed -3.
    case QUENLITE_ERROR_MOMENT_ORDER:
        return "the moment <r^k> is infinite or undefined (k must be finite, and above -(alpha + 1) for an "
               "untruncated gamma mode; an empty distribution has none)";
    case QUENLITE_ERROR_WAVELENGTH:
        return "the wavelengths must be positive and finite, 1 to 1000000 of them";
    case QUENLITE_ERROR_INDEX:
        return "the refractive index m must be finite, with a non-negative imaginary part unless gain is allowed";
    case QUENLITE_ERROR_INDEX_COUNT:
        return "the number of refractive indices must be 1 or the number of wavelengths";
    case QUENLITE_ERROR_FRACTION:
        return "the number fractions must be finite and non-negative, and not all 0";
    case QUENLITE_ERROR_NO_COMPONENT:
        return "the request has no component (or no wavelength) to compute";
    case QUENLITE_ERROR_TOO_MANY_COMPONENTS:
        return "the request already holds 1000 components, its limit";
    case QUENLITE_ERROR_ANGLE:
        return "the angles must be between 0 and 180 degrees, at most 100000 of them";
    case QUENLITE_ERROR_OPTION:
        return "the option is unknown, or its value not integral where it must be";
    case QUENLITE_ERROR_MEDIUM:
        return "the medium's refractive index must be positive and finite";
    case QUENLITE_ERROR_RTOL:
        return "rtol must be at least 1e-6 and below 1";
    // 0 can serve as the default mark because rtol itself is at least 1e-6. With rtol = 1e-3, an
    // rtol_back of 5e-4 is refused.
    case QUENLITE_ERROR_RTOL_BACK:
        return "rtol_back must be 0 (the default) or between rtol and 1";
    case QUENLITE_ERROR_MOMENTS:
        return "the number of moments must be between 0 and 100000";
    case QUENLITE_ERROR_EXPANSION:
        return "the expansion must be 0 or 1, and 1 needs moments";
    case QUENLITE_ERROR_MAX_SPHERES:
        return "max_spheres must be between 1000 and 1e8";
    case QUENLITE_ERROR_QUANTITY:
        return "the quantity is unknown, or was not computed";
    case QUENLITE_ERROR_UNIT:
        return "the unit is unknown: lengths nm, um, mm, cm or m; concentrations m-3, cm-3, L-1 or um-3; "
               "coefficients m-1, km-1, Mm-1 or cm-1";
    case QUENLITE_ERROR_CONCENTRATION:
        return "the number concentration and the scale must be non-negative and finite";
    case QUENLITE_ERROR_RESULT_EMPTY:
        return "the result holds no computation";
    case QUENLITE_ERROR_WAVELENGTH_INDEX:
        return "the wavelength index must be between 0 and the number of wavelengths less 1";
    case QUENLITE_ERROR_COATING:
        return "the coating must be QUENLITE_CORE_VOLUME_FRACTION with a fraction from 0 to 1, or "
               "QUENLITE_SHELL_THICKNESS with a thickness at least 0 and finite";
    // Here the values remain usable as estimates, unlike the two statuses below, which leave
    // not-a-number.
    case QUENLITE_POPULATION_NOT_CONVERGED:
        return "the tolerance was not met within max_spheres: the values are the best estimates, with their errors";
    case QUENLITE_POPULATION_OUT_OF_REACH:
        return "the tolerance needs spheres beyond the library's limits (size parameters below 1e-6 or beyond "
               "3000 series terms): the values are not-a-number";
    case QUENLITE_POPULATION_NO_MEMORY:
        return "the wavelength's working storage could not be obtained: the values are not-a-number";
    // As code is a plain int, the compiler cannot warn of a status without a case; it ends here,
    // so callers must test for nullptr before using the text.
    default:
        return nullptr;
    }
}

}  // namespace population
}  // namespace quenlite
