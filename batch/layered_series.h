// The series of a sphere of concentric layers, in double precision: the
// acceptance decision, the coefficients a_n and b_n and the four
// efficiencies of one sphere. The batch entries round its results to float
// once; the population engine takes the double values and the
// coefficients as they are.
#ifndef QUENLITE_BATCH_LAYERED_SERIES_H
#define QUENLITE_BATCH_LAYERED_SERIES_H

#include "cosine_sums.h"
#include "double_complex.h"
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
    GrowingBuffer chains;     // D_n of the current layer's arguments, 0 ... N each
    GrowingBuffer effective;  // the effective log-derivatives H^a_n, H^b_n, 1 ... N
    GrowingBuffer terms;      // a_n and b_n, 1 ... N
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

}  // namespace batch
}  // namespace quenlite

#endif
