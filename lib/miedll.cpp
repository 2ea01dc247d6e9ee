// The exported entry point: unpacks the core's complex angle arrays into the
// host's four float arrays, and the library's unload hook.
#include "quenlite.h"

#include "bhmie.h"
#include "fp_environment.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using quenlite::CSingle;

// Scratch for the two complex angle arrays, S1 then S2, of 2*nang+1
// elements each, in one block: the caller's local buffer when it is large
// enough, else the heap. The count and the byte size are formed in
// 64 bits. The core rejects nang > MXNANG before it touches the arrays, so
// larger requests get only the storage the core could ever use: a host
// passing a huge nang then sees the angle-limit message rather than an
// allocation that may or may not succeed.
CSingle* obtain_scratch(int nang, CSingle* local, std::size_t local_count, std::size_t* per_array)
{
    const long long wanted = 2LL * nang + 1;
    if (wanted < 1) {
        return nullptr;
    }
    const long long cap = 2LL * quenlite::MXNANG + 1;
    const unsigned long long count = static_cast<unsigned long long>(wanted < cap ? wanted : cap);
    if (count > SIZE_MAX / (2 * sizeof(CSingle))) {
        return nullptr;
    }
    *per_array = static_cast<std::size_t>(count);
    if (2 * *per_array <= local_count) {
        return local;
    }
    return static_cast<CSingle*>(std::malloc(2 * *per_array * sizeof(CSingle)));
}

}  // namespace

extern "C" QUENLITE_API void mie(int nang, float x, float m_re, float m_im, float* qsca, float* qext,
                                 float* qback, float* gsca, float* s1_re, float* s1_im, float* s2_re,
                                 float* s2_im)
{
    if (qsca == nullptr || qext == nullptr || qback == nullptr || gsca == nullptr ||
        s1_re == nullptr || s1_im == nullptr || s2_re == nullptr || s2_im == nullptr) {
        return;
    }
    // Everything from here on, the rejections' arithmetic included, runs
    // in the environment the results are defined in; the host's comes back
    // on every return.
    const quenlite::DefinedFpEnvironment defined_environment;
    const CSingle m = quenlite::Complex(m_re, m_im);
    // Up to nang = 191 the scratch lives on the stack (6 KiB).
    CSingle local[2 * (2 * 191 + 1)];
    std::size_t per_array = 0;
    CSingle* s1 = obtain_scratch(nang, local, sizeof local / sizeof local[0], &per_array);
    if (s1 == nullptr) {
        return;
    }
    CSingle* s2 = s1 + per_array;

    // The efficiencies are summed in locals so that a rejected request, or
    // outputs that alias one another, never leave partial sums in the
    // host's storage.
    float sca = 0.0f;
    float ext = 0.0f;
    float back = 0.0f;
    float g = 0.0f;
    if (quenlite::bhmie(x, m, static_cast<std::uint32_t>(nang), s1, s2, &ext, &sca, &back, &g)) {
        const int count = 2 * nang - 1;
        for (int k = 0; k < count; ++k) {
            s1_re[k] = s1[k + 1].re;
            s1_im[k] = s1[k + 1].im;
            s2_re[k] = s2[k + 1].re;
            s2_im[k] = s2[k + 1].im;
        }
        *qsca = sca;
        *qext = ext;
        *qback = back;
        *gsca = g;
    }
    if (s1 != local) {
        std::free(s1);
    }
}

// Runs when the library is unloaded (and at process exit): text the core
// printed without a line end, such as the angle-limit message, reaches the
// host's standard output instead of dying in a buffer.
__attribute__((destructor)) static void flush_output_on_unload() { std::fflush(nullptr); }
