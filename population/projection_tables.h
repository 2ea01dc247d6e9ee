// The Legendre polynomials and Wigner d-functions of the phase matrix's
// projections, tabulated once at a rule's cosines, so that projecting a
// set of products is a product with the table alone.
#ifndef QUENLITE_POPULATION_PROJECTION_TABLES_H
#define QUENLITE_POPULATION_PROJECTION_TABLES_H

#include "angular_projection.h"
#include "buffer.h"

namespace quenlite {
namespace population {

// P_l, d^l_02, d^l_22 and d^l_2,-2 at the rule's positive cosines for
// l < moments (the d-functions only with the expansion), split by the
// parity of l: function f at cosine i for l = 2j + parity is
// values[((f * 2 + parity) * half + i) * stride + j], stride a multiple of
// four (the unused entries 0).
struct ProjectionTable {
    Buffer<double> values;
    long half = 0;
    long moments = 0;
    long stride = 0;
    bool expansion = false;
};

// Doubles a table takes.
double table_doubles(long half, long moments, bool expansion);

// Fills table for rule, with the recurrences project_products uses; false
// when storage cannot be had.
bool make_table(const HalfRule& rule, long moments, bool expansion, ProjectionTable& table);

// project_products through the table: the same sequences, each sum over
// the cosines running in order of the cosines, lane by lane over four
// degrees at once.
void project_with_table(const ProjectionTable& table, const HalfRule& rule, const double* const* products,
                        int vectors, double* const* out, double* scratch);

// The same, compiled for AVX2; callable only where the CPU has it.
void project_with_table_avx2(const ProjectionTable& table, const HalfRule& rule, const double* const* products,
                             int vectors, double* const* out, double* scratch);

// Doubles of scratch project_with_table needs.
long table_scratch(long half);

}  // namespace population
}  // namespace quenlite

#endif
