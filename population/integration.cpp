/*
 * Integrates a group's quantities over panels in t, the logarithm of the particle radius, and
 * refines the panels until the group accepts the estimated errors. Panels first enter through
 * add_panels; refine then loops, calling estimate to sum them, returning if that converged, and
 * otherwise bisecting the panels with the largest measure and evaluating their halves. The
 * Integration carries the state between calls: edges and per-panel arrays in ascending order of t,
 * with one row of group.quantities values per panel, and a running count of spheres that refine
 * holds against its budget.
 */
#include "integration.h"

#include "elementary.h"
#include "quenlite_population.h"

#include <algorithm>
#include <cmath>

namespace quenlite {
namespace population {

namespace {

// The per-panel arrays of an integration, in the order PanelValues names them.
constexpr int kArrays = 5;

// Lets the splicing and rebuilding loops run over the arrays by index. The numbering must match
// the order in which evaluate_panels passes its buffers to PanelValues, or fresh rows of one kind
// would be joined to stored rows of another.
Buffer<double>* arrays_of(Integration& in, int a)
{
    switch (a) {
    case 0:
        return &in.kronrod;
    case 1:
        return &in.difference;
    case 2:
        return &in.noise;
    case 3:
        return &in.amplitude;
    default:
        return &in.tail_ratio;
    }
}

// Results of one evaluation, numbered as in arrays_of; the value of quantity j in panel p is at p
// * quantities + j.
struct Evaluated {
    Buffer<double> values[kArrays];
};

// Evaluates the panels between consecutive edge pairs into fresh arrays.
int evaluate_panels(const Group& group, const double* lo, const double* hi, long count, Evaluated& out)
{
    const std::size_t n = std::size_t(count) * std::size_t(group.quantities);
    for (Buffer<double>& b : out.values) {
        if (!b.resize(n)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
    }
    const PanelValues values{out.values[0].data(), out.values[1].data(), out.values[2].data(),
                             out.values[3].data(), out.values[4].data()};
    return group.evaluate(group.context, lo, hi, count, values);
}

// Middle of [a, b] in t: the geometric mean of the radii.
double middle(double a, double b) { return 0.5 * (a + b); }

}  // namespace

// Turns count ascending edges into count - 1 adjoining panels, evaluates them and joins them to
// the stored ones; fewer than two edges make no panel and succeed. The new block must lie wholly
// below or wholly above the stored range, since it is attached at one end without sorting.
int add_panels(Integration& in, const Group& group, const double* edges, long count)
{
    if (count < 2) {
        return 0;
    }
    const long added = count - 1;
    Buffer<double> lo, hi;
    if (!lo.assign(edges, std::size_t(added)) || !hi.assign(edges + 1, std::size_t(added))) {
        return QUENLITE_POPULATION_NO_MEMORY;
    }
    in.quantities = group.quantities;
    Evaluated fresh;
    const int status = evaluate_panels(group, lo.data(), hi.data(), added, fresh);
    // Counted before the status is looked at, so a failed evaluation is charged too.
    in.spheres += added * group.spheres_per_panel;
    if (status != 0) {
        return status;
    }
    // Touching ranges count as below: with stored panels starting at t = 1, edges 0, 0.5, 1 go in
    // front. Everything else is appended, including the first block of an empty integration.
    const bool below = in.panels > 0 && edges[count - 1] <= in.lo[0];
    const std::size_t q = std::size_t(group.quantities);
    const std::size_t old = std::size_t(in.panels);
    const std::size_t all = old + std::size_t(added);
    // New panels go below or above the old ones.
    auto splice = [&](Buffer<double>& target, const double* extra, std::size_t per) {
        Buffer<double> joined;
        if (!joined.resize(all * per)) {
            return false;
        }
        const double* first = below ? extra : target.data();
        const double* second = below ? target.data() : extra;
        const std::size_t first_n = (below ? std::size_t(added) : old) * per;
        const std::size_t second_n = (below ? old : std::size_t(added)) * per;
        // An empty part is skipped, so nothing is copied from the target's storage when there are
        // no old panels.
        if (first_n) {
            std::copy(first, first + first_n, joined.data());
        }
        if (second_n) {
            std::copy(second, second + second_n, joined.data() + first_n);
        }
        target = static_cast<Buffer<double>&&>(joined);
        return true;
    };
    if (!splice(in.lo, lo.data(), 1) || !splice(in.hi, hi.data(), 1)) {
        return QUENLITE_POPULATION_NO_MEMORY;
    }
    for (int a = 0; a < kArrays; ++a) {
        if (!splice(*arrays_of(in, a), fresh.values[a].data(), q)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
    }
    // Raised only once every array has its new length, because the count tells the other functions
    // how many rows to read.
    in.panels = long(all);
    return 0;
}

// Sums the panels into totals and errors and lets the group judge them. Returns false only when
// storage fails; whether the tolerances are met is in out.converged.
bool estimate(const Integration& in, const Group& group, const RefinementRule& rule, const Tails& tails,
              Estimate& out)
{
    const int nq = group.quantities;
    const std::size_t q = std::size_t(nq);
    if (!out.total.resize(q) || !out.error.resize(q) || !out.tail.resize(q) || !out.allowed.resize(q) ||
        !out.ratio.resize(q)) {
        return false;
    }
    Buffer<double> spread, noise, signed_sum;
    if (!spread.resize(q) || !noise.resize(q) || !signed_sum.resize(q)) {
        return false;
    }
    for (std::size_t j = 0; j < q; ++j) {
        out.total[j] = spread[j] = noise[j] = signed_sum[j] = 0.0;
    }
    // Every sum runs over the panels in order of position.
    for (long p = 0; p < in.panels; ++p) {
        const std::size_t row = std::size_t(p) * q;
        for (std::size_t j = 0; j < q; ++j) {
            const double d = in.difference[row + j];
            out.total[j] += in.kronrod[row + j];
            signed_sum[j] += d;
            spread[j] += d * d;
            noise[j] += in.noise[row + j];
        }
    }
    const std::size_t first = 0;
    // Row of the highest panel, as row 0 is that of the lowest; the tail terms rely on the panels
    // being sorted. With no panels this index is meaningless, and the condition below keeps it
    // from being used.
    const std::size_t last = std::size_t(in.panels - 1) * q;
    for (std::size_t j = 0; j < q; ++j) {
        const double tail = in.panels > 0 ? 2.0 * (in.tail_ratio[first + j] * tails.mass_below[j] +
                                                   in.tail_ratio[last + j] * tails.mass_above[j])
                                          : 0.0;
        // Signed differences can cancel by chance, so the root of their summed squares sets a
        // floor. Differences of 3 and -3 sum to 0, but with a spread factor of 1 the estimate is
        // still sqrt(18), about 4.24.
        const double quadrature = std::max(std::fabs(signed_sum[j]), rule.spread_factor * std::sqrt(spread[j]));
        out.tail[j] = tail;
        // The noise entries are added before the root is taken, so they act as squared errors and
        // independent panels combine in quadrature.
        out.error[j] = quadrature + rule.noise_factor * std::sqrt(noise[j]) + tail;
    }
    group.weigh(group.context, out.total.data(), out.error.data(), out.allowed.data(), out.ratio.data());
    out.converged = true;
    out.worst = 0;
    for (int j = 0; j < nq; ++j) {
        // A ratio that is not a number (a quantity that is 0 or not finite) fails.
        if (!(out.ratio[std::size_t(j)] <= 1.0)) {
            out.converged = false;
        }
        if (!(out.ratio[std::size_t(j)] <= out.ratio[std::size_t(out.worst)])) {
            out.worst = j;
        }
    }
    return true;
}

// Returns 0 once converged, kTailsTooLarge when only the tails stand in the way, and otherwise a
// failure status. At least one panel must have been added before, because the splitting threshold
// is read from the panels' own measures.
int refine(Integration& in, const Group& group, const RefinementRule& rule, const Tails& tails, Estimate& est)
{
    const std::size_t q = std::size_t(group.quantities);
    // Rounds whose worst ratio improved by less than a factor 0.8 over this
    // many rounds end the refinement: the integrand's rounding, not its
    // shape, then bounds the error.
    constexpr int kStallRounds = 8;
    double history[kStallRounds] = {};
    int rounds = 0;
    Buffer<double> proxy, sorted, lo, hi, untailed, untailed_allowed, untailed_ratio;
    Buffer<unsigned char> split;
    for (;;) {
        if (!estimate(in, group, rule, tails, est)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        if (est.converged) {
            return 0;
        }
        // Would every failing quantity pass, with room, but for its tails?
        if (!untailed.resize(q) || !untailed_allowed.resize(q) || !untailed_ratio.resize(q)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        for (std::size_t j = 0; j < q; ++j) {
            untailed[j] = est.error[j] - est.tail[j];
        }
        group.weigh(group.context, est.total.data(), untailed.data(), untailed_allowed.data(), untailed_ratio.data());
        bool only_tails = true;
        for (std::size_t j = 0; j < q; ++j) {
            // The room is tail_share: at 0.1, a failing quantity must reach a ratio of 0.9 or less
            // without its tail. Bisection leaves the covered range unchanged, so more rounds would
            // not bring in the mass outside it.
            if (!(est.ratio[j] <= 1.0) && !(untailed_ratio[j] <= 1.0 - rule.tail_share)) {
                only_tails = false;
            }
        }
        if (only_tails) {
            return kTailsTooLarge;
        }
        const double worst = est.ratio[std::size_t(est.worst)];
        // The slot about to be overwritten holds the worst ratio of eight rounds ago. If that was
        // 10, a ratio of 7.9 goes on and 8.5 stops; a ratio that is not a number stops as well.
        if (rounds >= kStallRounds && !(worst < 0.8 * history[rounds % kStallRounds])) {
            return QUENLITE_POPULATION_NOT_CONVERGED;
        }
        history[rounds % kStallRounds] = worst;
        ++rounds;
        const std::size_t panels = std::size_t(in.panels);
        if (!proxy.resize(panels) || !sorted.resize(panels) || !split.resize(panels)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        // Each panel's robust amplitude against the allowed error of every
        // failing quantity, times the root of its width: where unresolved
        // structure is spread evenly over size parameter, a panel's chance
        // error grows as its amplitude times that root, so the panels with
        // the most to gain are bisected first.
        for (std::size_t p = 0; p < panels; ++p) {
            // The panel's extent in size parameter plus its extent in t measured in units of
            // width_scale, so a panel of small radii, whose first term is tiny, still has a
            // noticeable width.
            const double width = rule.wavenumber * (exp_d(in.hi[p]) - exp_d(in.lo[p])) +
                                 (in.hi[p] - in.lo[p]) / rule.width_scale;
            double largest = 0.0;
            for (std::size_t j = 0; j < q; ++j) {
                if (est.ratio[j] <= 1.0) {
                    continue;
                }
                const double share = in.amplitude[p * q + j] / est.allowed[j];
                largest = share > largest ? share : largest;
            }
            proxy[p] = largest * std::sqrt(width);
        }
        // The upper half of the panels by that measure are bisected.
        for (std::size_t p = 0; p < panels; ++p) {
            sorted[p] = proxy[p];
        }
        std::nth_element(sorted.begin(), sorted.begin() + panels / 2, sorted.end());
        // The element at panels / 2 in ascending order. Measures 1, 2, 3, 4, 5 give a threshold of
        // 3 and three splits; ties at the threshold are all split, so 1, 3, 3, 3 also gives three.
        // A threshold of 0 splits every panel.
        const double threshold = sorted[panels / 2];
        long count = 0;
        for (std::size_t p = 0; p < panels; ++p) {
            split[p] = proxy[p] >= threshold && (proxy[p] > 0.0 || threshold == 0.0);
            count += split[p];
        }
        // Tested before any work is done. Both halves are evaluated afresh, so each split costs
        // two panels' spheres and the parent's values are not reused.
        if (in.spheres + 2 * count * group.spheres_per_panel > rule.budget) {
            return QUENLITE_POPULATION_NOT_CONVERGED;
        }
        if (!lo.resize(std::size_t(2 * count)) || !hi.resize(std::size_t(2 * count))) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        long c = 0;
        for (std::size_t p = 0; p < panels; ++p) {
            if (split[p]) {
                const double mid = middle(in.lo[p], in.hi[p]);
                lo[std::size_t(c)] = in.lo[p];
                hi[std::size_t(c)] = mid;
                lo[std::size_t(c + 1)] = mid;
                hi[std::size_t(c + 1)] = in.hi[p];
                c += 2;
            }
        }
        Evaluated fresh;
        const int status = evaluate_panels(group, lo.data(), hi.data(), 2 * count, fresh);
        in.spheres += 2 * count * group.spheres_per_panel;
        if (status != 0) {
            return status;
        }
        // The halves take their parent's place.
        const std::size_t all = panels + std::size_t(count);
        // The new state is built apart and replaces the old one only when complete, so a failed
        // allocation leaves the panels in the integration as they were.
        Integration next;
        next.quantities = in.quantities;
        next.spheres = in.spheres;
        next.panels = long(all);
        if (!next.lo.resize(all) || !next.hi.resize(all)) {
            return QUENLITE_POPULATION_NO_MEMORY;
        }
        for (int a = 0; a < kArrays; ++a) {
            if (!arrays_of(next, a)->resize(all * q)) {
                return QUENLITE_POPULATION_NO_MEMORY;
            }
        }
        // The write position advances by panel and the child position by pairs of fresh rows,
        // which keeps the order of t. Splitting only B of A, B, C gives A, B's lower half, B's
        // upper half, C, with the halves read from fresh rows 0 and 1.
        std::size_t at = 0;
        std::size_t child = 0;
        for (std::size_t p = 0; p < panels; ++p) {
            const std::size_t pieces = split[p] ? 2 : 1;
            for (std::size_t k = 0; k < pieces; ++k, ++at) {
                const bool fresh_panel = split[p] != 0;
                next.lo[at] = fresh_panel ? lo[child + k] : in.lo[p];
                next.hi[at] = fresh_panel ? hi[child + k] : in.hi[p];
                for (int a = 0; a < kArrays; ++a) {
                    const double* from = fresh_panel ? fresh.values[a].data() + (child + k) * q
                                                     : arrays_of(in, a)->data() + p * q;
                    std::copy(from, from + q, arrays_of(next, a)->data() + at * q);
                }
            }
            if (split[p]) {
                child += 2;
            }
        }
        in = static_cast<Integration&&>(next);
    }
}

}  // namespace population
}  // namespace quenlite
