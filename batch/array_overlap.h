// Whether the arrays of a batch call overlap: the check every entry makes
// before it writes anything, so that an output can neither overwrite an
// input it still has to read nor share storage with another output.
#ifndef QUENLITE_BATCH_ARRAY_OVERLAP_H
#define QUENLITE_BATCH_ARRAY_OVERLAP_H

#include <cstddef>
#include <cstdint>

namespace quenlite {
namespace batch {

// The bytes of an array of a call as addresses [begin, end), compared as
// integers: pointers into different objects have no order in C++, their
// uintptr_t values do.
struct Extent {
    std::uintptr_t begin, end;
};

// count items of per_item elements of size bytes from p. A length no
// array can have (beyond the address space) ends the extent at the top of
// the address space instead of wrapping around; a null array is empty.
Extent extent_of(const void* p, std::size_t count, std::size_t per_item, std::size_t size);

// Whether an output shares a byte with an input or with another output;
// inputs may share bytes with one another, since they are only read. An
// empty extent shares none, wherever it lies, and arrays that only touch
// share none either.
bool outputs_overlap(const Extent* outputs, std::size_t output_count, const Extent* inputs,
                     std::size_t input_count);

// The arrays of a call of count spheres: x, m_re and m_im of
// values_per_sphere floats each (the layers of a layered sphere, 1 for a
// homogeneous one), nmu cosines (null for none), one float of each
// efficiency, rows of row floats of each amplitude part (null for none)
// and one status (may be null) per sphere.
bool sphere_arrays_overlap(long count, std::size_t values_per_sphere, std::size_t row, const float* x,
                           const float* m_re, const float* m_im, const double* mu, std::size_t nmu, float* qext,
                           float* qsca, float* qback, float* g, float* s1_re, float* s1_im, float* s2_re,
                           float* s2_im, const int* status);

}  // namespace batch
}  // namespace quenlite

#endif
