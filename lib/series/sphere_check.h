// Whether a sphere can be summed, and its series lengths: the one place
// that decides a rejection. bhmie prints the diagnostic for a status; the
// batch engine reports it as a code.
#ifndef QUENLITE_SPHERE_CHECK_H
#define QUENLITE_SPHERE_CHECK_H

#include "csingle.h"
#include "series/term_counts.h"

namespace quenlite {

enum class SphereStatus {
    accepted,
    size_not_positive_finite,  // x zero, negative, infinite or not-a-number
    index_not_finite,          // a part of m infinite or not-a-number
    size_below_minimum,        // x < kMinSize
    index_below_minimum,       // |m| < kMinIndex
    too_many_terms,            // nmx > NMXX, or not-a-number for an overflowing m*x
};

struct SphereCounts {
    CSingle y;  // m*x
    TermCounts counts;
};

using TermCountsFunction = TermCounts (*)(float x, CSingle y);

// Checks x and m in the order the diagnostics are defined; counts is
// filled from the size check on (for too_many_terms it holds the counts
// the diagnostic prints). Both count functions give the same bits; the
// reference path passes the plain one so that it stays plain throughout.
SphereStatus check_sphere(float x, CSingle m, SphereCounts* counts,
                          TermCountsFunction count_terms = term_counts_fast);

}  // namespace quenlite

#endif
