#include "series/sphere_check.h"

#include "limits_and_paths.h"
#include "series/series_terms.h"

#include <cmath>

namespace quenlite {

SphereStatus check_sphere(float x, CSingle m, SphereCounts* out, TermCountsFunction count_terms)
{
    // Quiet comparisons throughout: a not-a-number input is rejected
    // without raising the invalid-operation flag.
    if (!std::isgreater(x, 0.0f) || std::isinf(x)) {
        return SphereStatus::size_not_positive_finite;
    }
    if (!std::isfinite(m.re) || !std::isfinite(m.im)) {
        return SphereStatus::index_not_finite;
    }
    // Below these sizes single precision cannot carry the series: the
    // upward recurrence for psi cancels away its digits, chi and n/x leave
    // the float range, and D_n(mx)/m overflows for a vanishing index; the
    // results would come out zero or not-a-number. The small-particle
    // limit is exact there to far better than float.
    if (std::isless(x, kMinSize)) {
        return SphereStatus::size_below_minimum;
    }
    if (std::isless(Cabs(m), kMinIndex)) {
        return SphereStatus::index_below_minimum;
    }
    out->y = Cmul(as_complex(x), m);
    out->counts = count_terms(x, out->y);
    // An overflowing m*x can make ymod, and so nmx, not-a-number: such a
    // count is rejected with the others.
    if (!std::islessequal(out->counts.nmx, static_cast<double>(NMXX))) {
        return SphereStatus::too_many_terms;
    }
    return SphereStatus::accepted;
}

}  // namespace quenlite
