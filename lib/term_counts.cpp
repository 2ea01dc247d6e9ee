#include "term_counts.h"

#include <cmath>

namespace quenlite {

TermCounts term_counts(float x, CSingle y)
{
    const double xd = x;
    TermCounts tc;
    // The exponent is the decimal 0.3333, not 1/3: the term count of the
    // series is defined with it.
    tc.xstop = static_cast<float>(4.0 * std::pow(xd, 0.3333) + xd + 2.0);
    tc.nstop = std::trunc(double{tc.xstop});
    tc.ymod = Cabs(y);
    // xstop counts as the larger only when strictly greater than ymod.
    const float larger = (tc.xstop > tc.ymod) ? tc.xstop : tc.ymod;
    tc.nmx = std::trunc(double{larger} + 15.0);
    return tc;
}

}  // namespace quenlite
