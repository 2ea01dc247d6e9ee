/*
 * Translates between the core's acceptance decisions, the library's integer codes and readable
 * text. status_code maps a SphereStatus to its code, and status_text describes a code of either
 * sign, looking first for an exact match and then for a sphere's rejection by magnitude. Neither
 * keeps state, and the texts are string literals that callers must not free.
 */
#include "status_codes.h"

#include "quenlite_batch.h"

#include <climits>

namespace quenlite {
namespace batch {

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a new SphereStatus without a case here.
int status_code(SphereStatus status)
{
    switch (status) {
    case SphereStatus::accepted:
        return QUENLITE_OK;
    case SphereStatus::size_not_positive_finite:
        return QUENLITE_SIZE_NOT_POSITIVE_FINITE;
    case SphereStatus::index_not_finite:
        return QUENLITE_INDEX_NOT_FINITE;
    case SphereStatus::size_below_minimum:
        return QUENLITE_SIZE_BELOW_MINIMUM;
    case SphereStatus::index_below_minimum:
        return QUENLITE_INDEX_BELOW_MINIMUM;
    case SphereStatus::too_many_terms:
        return QUENLITE_TOO_MANY_TERMS;
    }
    // Reached only by a value outside the cases above; it still comes out as a rejection, not as
    // accepted.
    return QUENLITE_TOO_MANY_TERMS;
}

const char* status_text(int code)
{
    // quenlite_coefficients returns a sphere's rejection negated. INT_MIN
    // has no negation in int and is no code of either sign.
    const int sphere = code > 0 ? code : (code == INT_MIN ? 0 : -code);
    // The code is matched with its sign first, because call errors and negated rejections can both
    // be negative.
    switch (code) {
    case QUENLITE_OK:
        return "accepted";
    case QUENLITE_ERROR_COUNT:
        return "the number of spheres is negative";
    case QUENLITE_ERROR_NANG:
        // The limits in these texts are written by hand, so a change to a limit must be repeated
        // in its sentence.
        return "the number of angles from 0 to 90 degrees is not between 2 and 20000";
    case QUENLITE_ERROR_NMU:
        return "the number of cosines is less than 1";
    case QUENLITE_ERROR_COSINE:
        return "a cosine is not-a-number or outside [-1, 1]";
    case QUENLITE_ERROR_NULL_POINTER:
        return "a required array is null, or only some of the four amplitude arrays are";
    case QUENLITE_ERROR_THREADS:
        return "the number of threads is negative";
    case QUENLITE_ERROR_NO_MEMORY:
        return "the working storage of the call could not be obtained";
    case QUENLITE_ERROR_CAPACITY:
        return "the coefficient arrays are shorter than the number of series terms";
    case QUENLITE_ERROR_OVERLAP:
        return "an output array overlaps an input array or another output";
    case QUENLITE_ERROR_LAYERS:
        return "the number of layers is not between 1 and 1000";
    case QUENLITE_ERROR_LAYER_ARRAYS:
        return "the number of spheres times the number of layers is too large for the address space";
    // Not an error of the whole call, so the magnitude decides below.
    default:
        break;
    }
    // QUENLITE_TOO_MANY_TERMS and its negation both arrive here as the same positive value and get
    // the same text.
    switch (sphere) {
    case QUENLITE_SIZE_NOT_POSITIVE_FINITE:
        return "the size parameter x is not positive and finite";
    case QUENLITE_INDEX_NOT_FINITE:
        return "the refractive index m is not finite";
    case QUENLITE_SIZE_BELOW_MINIMUM:
        return "the size parameter x is below 1e-6";
    case QUENLITE_INDEX_BELOW_MINIMUM:
        return "the modulus of the refractive index |m| is below 1e-6";
    case QUENLITE_TOO_MANY_TERMS:
        return "the series would need more than 3000 terms (|m| x above about 2985)";
    case QUENLITE_SPHERE_NO_MEMORY:
        return "the sphere's working storage could not be obtained";
    case QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE:
        return "an inner layer's size parameter x is not positive and finite";
    case QUENLITE_LAYER_SIZES_DECREASING:
        return "a layer's size parameter x is larger than that of the layer around it";
    case QUENLITE_LAYER_TOO_MANY_TERMS:
        return "the layered series would run over more than 20000 orders (outer x or |m| x above about 19985)";
    case QUENLITE_LAYER_NOT_FINITE:
        return "the layered series left the double range (strongly amplifying layers)";
    // INT_MIN, turned into 0 above, ends here like other unlisted codes, so the result is never
    // null.
    default:
        return "unknown status";
    }
}

}  // namespace batch
}  // namespace quenlite
