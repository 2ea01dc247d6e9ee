/*
 * Turns the arrays of a call into address ranges and tests each output against the inputs and the
 * outputs before it, stopping at the first hit. sphere_arrays_overlap lists the ranges through
 * extent_of and passes them to outputs_overlap. Only addresses are compared; no array element is
 * read.
 */
#include "array_overlap.h"

namespace quenlite {
namespace batch {

namespace {

// The first two tests are needed for empty extents: [4, 4) would otherwise count as overlapping
// [0, 8). With half-open ends, [0, 8) and [8, 16) fail 8 < 8 and stay apart.
bool overlap(Extent a, Extent b) { return a.begin < a.end && b.begin < b.end && a.begin < b.end && b.begin < a.end; }

}  // namespace

Extent extent_of(const void* p, std::size_t count, std::size_t per_item, std::size_t size)
{
    if (p == nullptr) {
        return {0, 0};
    }
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t room = UINTPTR_MAX - begin;
    // Dividing avoids a product that could wrap to a short extent and hide an overlap. A per_item
    // of 0 skips the division and gives an empty extent below.
    if (per_item != 0 && count > room / per_item) {
        return {begin, UINTPTR_MAX};
    }
    const std::uintptr_t elements = count * per_item;
    return {begin, elements > room / size ? UINTPTR_MAX : begin + elements * size};
}

bool outputs_overlap(const Extent* outputs, std::size_t output_count, const Extent* inputs,
                     std::size_t input_count)
{
    for (std::size_t o = 0; o < output_count; ++o) {
        for (std::size_t i = 0; i < input_count; ++i) {
            if (overlap(outputs[o], inputs[i])) {
                return true;
            }
        }
        // Starting below o compares each pair of outputs once and no output with itself.
        for (std::size_t p = 0; p < o; ++p) {
            if (overlap(outputs[o], outputs[p])) {
                return true;
            }
        }
    }
    return false;
}

bool sphere_arrays_overlap(long count, std::size_t values_per_sphere, std::size_t row, const float* x,
                           const float* m_re, const float* m_im, const double* mu, std::size_t nmu, float* qext,
                           float* qsca, float* qback, float* g, float* s1_re, float* s1_im, float* s2_re,
                           float* s2_im, const int* status)
{
    // A negative count would become a huge size here, so spheres_on_path and spheres_at_on_path
    // return their count error first.
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t v = values_per_sphere;
    const Extent inputs[] = {extent_of(x, n, v, sizeof(float)), extent_of(m_re, n, v, sizeof(float)),
                             extent_of(m_im, n, v, sizeof(float)), extent_of(mu, nmu, 1, sizeof(double))};
    const Extent outputs[] = {extent_of(qext, n, 1, sizeof(float)),     extent_of(qsca, n, 1, sizeof(float)),
                              extent_of(qback, n, 1, sizeof(float)),    extent_of(g, n, 1, sizeof(float)),
                              extent_of(s1_re, n, row, sizeof(float)),  extent_of(s1_im, n, row, sizeof(float)),
                              extent_of(s2_re, n, row, sizeof(float)),  extent_of(s2_im, n, row, sizeof(float)),
                              extent_of(status, n, 1, sizeof(int))};
    return outputs_overlap(outputs, sizeof outputs / sizeof outputs[0], inputs, sizeof inputs / sizeof inputs[0]);
}

}  // namespace batch
}  // namespace quenlite
