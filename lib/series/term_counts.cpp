#include "series/term_counts.h"

#include <cmath>

namespace quenlite {

TermCounts term_counts(float x, CSingle y)
{
    const double xd = x;
    TermCounts tc{};
    // The exponent is the decimal 0.3333, not 1/3: the term count of the
    // series is defined with it.
    tc.xstop = static_cast<float>(4.0 * std::pow(xd, 0.3333) + xd + 2.0);
    tc.nstop = std::trunc(double{tc.xstop});
    tc.ymod = Cabs(y);
    // xstop counts as the larger only when strictly greater than ymod.
    const float larger = (tc.xstop > tc.ymod) ? tc.xstop : tc.ymod;
    tc.nmx = std::trunc(double{larger} + 15.0);
    // The downward recurrence for D_n(y) starts from D = 0, which is wrong
    // at the starting order; that error shrinks by a factor of order n/|y|
    // per step only once n is past |y|. Between, across a transition region
    // whose width grows as |y|^(1/3), it barely shrinks at all, so a start
    // a fixed 15 orders above |y| leaves large high-index spheres with
    // plainly wrong D_n. Six transition widths past |y| bring the start's
    // own error below 1e-15 over the whole accepted domain, far under
    // float rounding. For small |y| the start moves up by a few orders at
    // most, and D_1 ... D_nstop keep every bit: the start's error has died
    // out in float long before them.
    const double ymod_d = tc.ymod;
    tc.nstart = std::fmax(tc.nmx, std::trunc(ymod_d + 6.0 * std::pow(ymod_d, 1.0 / 3.0) + 16.0));
    return tc;
}

}  // namespace quenlite
