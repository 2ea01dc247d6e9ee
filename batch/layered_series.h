// The series of a sphere of concentric layers, in double precision: the
// acceptance decision, the coefficients a_n and b_n and the four
// efficiencies of one sphere. The batch entries round its results to float
// once; the population engine takes the double values and the
// coefficients as they are.
#ifndef QUENLITE_BATCH_LAYERED_SERIES_H
#define QUENLITE_BATCH_LAYERED_SERIES_H

#include "cosine_sums.h"
#include "double_complex.h"
#include "layered_group.h"
#include "limits_and_paths.h"
#include "quenlite_batch.h"
#include "scratch.h"

namespace quenlite {
namespace batch {

// The most layers one sphere may have.
constexpr int kMaxLayers = QUENLITE_MAX_LAYERS;

// The longest series of a sphere of two or more layers: its
// logarithmic-derivative chains run over max(N, max_j |m_j| x_j) + 15
// orders at most (N the number of terms, x + 4 x^0.3333 + 2 for the outer
// x), which bounds the outer x and |m_j| x_j near 20000. A single layer
// keeps the homogeneous sphere's limit of 3000.
constexpr long kMaxLayeredOrders = 20000;

// The storage one worker reuses from sphere to sphere.
struct LayeredScratch {
    GrowingBuffer inputs;     // float inputs widened to double
    GrowingBuffer group;      // the inputs of a group of spheres, widened
    GrowingBuffer state;      // the stages' state, rows of kLayeredStateSlots * width doubles
    GrowingBuffer terms;      // a_n and b_n of one sphere, 1 ... nstop
    GrowingBuffer lane_terms[kMaxLayeredLanes];  // those of each lane of a group
};

// The efficiencies of one sphere, unrounded: qext, qsca, qback over the
// geometric cross section of the outer radius, g = <cos theta>.
struct LayeredEfficiencies {
    double qext, qsca, qback, g;
};

// The coefficients of an accepted sphere: terms[1 ... nstop] (element 0
// unused), in the worker's scratch until its next sphere.
struct LayeredTerms {
    const DoubleTerm* terms;
    long nstop;
};

// One sphere of `layers` layers (1 ... kMaxLayers), innermost first: x[j]
// is the size parameter of layer j's outer radius (non-decreasing in j),
// m_re[j] + i m_im[j] its index relative to the medium. Returns its
// QUENLITE_ status; for an accepted sphere *out holds its efficiencies and,
// when terms is not null, *terms its coefficients. Nothing is written for
// a rejected one.
//
// The checks, in order: the outer x positive and finite (code 1), every
// index finite (2), the outer x at least 1e-6 (3), every |m_j| at least
// 1e-6 (4), every inner x positive and finite (7), the sizes
// non-decreasing (8), the series within its limit (5 for one layer, 9 for
// more), and finally the results finite (10). With float inputs one layer
// is checked exactly as quenlite_spheres checks a sphere; with double
// inputs the same rules are evaluated in double.
int layered_sphere(int layers, const float* x, const float* m_re, const float* m_im, LayeredScratch& scratch,
                   LayeredEfficiencies* out, LayeredTerms* terms);
int layered_sphere(int layers, const double* x, const double* m_re, const double* m_im, LayeredScratch& scratch,
                   LayeredEfficiencies* out, LayeredTerms* terms);

// The checks of layered_sphere alone, for float inputs: the status, and for
// an accepted sphere its number of terms.
int accept_layered_sphere(int layers, const float* x, const float* m_re, const float* m_im,
                          LayeredScratch& scratch, long* nstop);

// An accepted sphere of a group: its float inputs (layers values each,
// innermost first) and number of terms.
struct LayeredMember {
    const float* x;
    const float* m_re;
    const float* m_im;
    long nstop;
};

// The largest number of terms a sphere computed in lanes may have: the
// lanes' state grows with it (a megabyte per 2000 orders of eight lanes),
// and larger spheres are computed one at a time.
constexpr long kMaxLaneTerms = 4096;

// count (1 ... layered_lane_width(path)) accepted spheres of `layers`
// layers at once, each with at most kMaxLaneTerms terms, in the lanes of
// path: status, efficiencies and, with want_terms, coefficients (in the
// scratch's storage for lane l until its next group) of member l into
// code[l], out[l] and terms[l]. Every sphere gets the bits that
// layered_sphere gives it.
void layered_group(CodePath path, int layers, const LayeredMember* members, int count, bool want_terms,
                   LayeredScratch& scratch, int* code, LayeredEfficiencies* out, LayeredTerms* terms);

}  // namespace batch
}  // namespace quenlite

#endif
