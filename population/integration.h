// Adaptive quadrature in t = ln r of a group of quantities that share
// their nodes, with an error estimate meant to hold where the integrand
// has structure finer than the nodes: the ripple and the resonances of
// the Mie efficiencies of spheres that absorb little.
//
// Each panel carries the 15-point Kronrod estimate of every quantity and
// its difference from the 7-point Gauss estimate on the same nodes. The
// error of a total is the larger of |sum of the differences| (what a
// systematic, resolved error adds up to) and the root-sum-square of the
// differences (what independent unresolved structure adds up to: where a
// resonance narrower than the nodes falls on a node or between them is a
// matter of chance, and each panel's difference then measures its own
// chance error), plus the rounding noise of the integrand values and the
// bound on the tails beyond the range.
//
// Which panels are bisected is decided from each panel's robust amplitude
// (the median over its nodes of the integrand, times its width) and its
// width in size parameter, never from its own difference: bisecting the
// panels whose nodes happened to hit a resonance resolves those and
// leaves the resonances that fell between nodes missed, and the total then
// drifts low while every difference says it has converged. The median is
// blind to a single node on a resonance, so the choice carries no memory of
// where the nodes hit.
#ifndef QUENLITE_POPULATION_INTEGRATION_H
#define QUENLITE_POPULATION_INTEGRATION_H

#include "buffer.h"

#include <cstddef>

namespace quenlite {
namespace population {

// What a group's evaluator writes for each new panel, quantity by quantity
// (count * quantities doubles each, panel-major).
struct PanelValues {
    double* kronrod;     // the 15-point estimate
    double* difference;  // 15-point minus 7-point estimate
    double* noise;       // variance of the rounding noise of the estimate
    double* amplitude;   // robust amplitude: half-width times the median |value| over the nodes
    double* tail_ratio;  // max over the nodes of |value| / (r^k density): the tails' bound per unit <r^k>
};

// A group: its quantities, how its panels are evaluated and how its
// errors are weighed against its tolerances.
struct Group {
    int quantities;
    // Evaluates panels [lo[p], hi[p]] (t = ln r), p < count, into out; 0,
    // or a per-wavelength failure status (the evaluator keeps the reason).
    int (*evaluate)(void* context, const double* lo, const double* hi, long count, const PanelValues& out);
    // From the totals and the estimated errors, each quantity's allowed
    // error (allowed, > 0) and how far its effective error is from it
    // (ratio = effective / allowed; converged when every ratio <= 1).
    void (*weigh)(void* context, const double* totals, const double* errors, double* allowed, double* ratio);
    // Names quantity q for a message ("c_back", "moment 12", ...).
    void (*describe)(void* context, int quantity, char* text, std::size_t size);
    void* context;
    long spheres_per_panel;  // sphere evaluations a panel costs
};

// The panels of one group, kept in increasing order of t.
struct Integration {
    Buffer<double> lo, hi;
    Buffer<double> kronrod, difference, noise, amplitude, tail_ratio;
    long panels = 0;
    long spheres = 0;  // evaluations so far
    int quantities = 0;
};

// The bounds of the tails outside the panels: per quantity, the part of
// <r^k_q> below the first panel and above the last (absolute masses of the
// normalised distribution, as partial_moment gives them).
struct Tails {
    const double* mass_below;
    const double* mass_above;
};

// Totals, estimated errors and the state of an integration.
struct Estimate {
    Buffer<double> total;
    Buffer<double> error;       // quadrature + rounding noise + tails
    Buffer<double> tail;        // the tails' part of error
    Buffer<double> allowed;
    Buffer<double> ratio;
    bool converged = false;
    int worst = 0;              // the quantity with the largest ratio
};

// How the errors are estimated and the panels refined.
struct RefinementRule {
    double spread_factor;   // multiplies the root-sum-square of the differences
    double noise_factor;    // multiplies the root of the summed noise variances
    double width_scale;     // a length in ln r (the density's): panels narrow against it count as resolved
    double wavenumber;      // k: size parameter = k r, for the panels' widths in size parameter
    long budget;            // sphere evaluations allowed in all
    double tail_share;      // the share of a quantity's allowed error its tails may take
};

// refine's answer when only the tails keep a quantity from its tolerance:
// refining cannot help, a wider range can.
constexpr int kTailsTooLarge = -1;

// Adds panels between consecutive edges (increasing t, count edges) to the
// integration, evaluating them; they must lie wholly below or above the
// panels already there. 0, the evaluator's status, or
// QUENLITE_POPULATION_NO_MEMORY.
int add_panels(Integration& in, const Group& group, const double* edges, long count);

// The totals and errors of the panels as they stand.
bool estimate(const Integration& in, const Group& group, const RefinementRule& rule, const Tails& tails,
              Estimate& out);

// Bisects panels until every quantity's ratio is at most 1 or the budget
// would be exceeded; est holds the final estimate. 0 when converged,
// kTailsTooLarge when every quantity that fails would pass but for its
// tails (its error without them within 1 - tail_share of what it is
// allowed), QUENLITE_POPULATION_NOT_CONVERGED, an evaluator's status, or
// QUENLITE_POPULATION_NO_MEMORY.
int refine(Integration& in, const Group& group, const RefinementRule& rule, const Tails& tails, Estimate& est);

}  // namespace population
}  // namespace quenlite

#endif
