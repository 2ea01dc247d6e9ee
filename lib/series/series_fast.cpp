// The fast path: the same series, reorganised without changing a single
// rounding.
//  - The quotient e/y of each step of the logarithmic-derivative
//    recurrence is formed once instead of twice; it does not depend on the
//    chain, so it overlaps with the previous step's division, and the chain
//    is left with its dependent additions and one complex division.
//  - D_n/m and m*D_n are formed once per term and used twice.
//  - All coefficients are computed first; the angle sums then run angle
//    block by angle block over all terms, the running sums held in vector
//    registers. Each angle's sums still add the terms in order n = 1, 2, ...,
//    so every sum is rounded exactly as in the reference path.
//  - The grid's cosines come from grid_cosines_fast, the C library's floats
//    without most of its calls; a real positive m*x runs the
//    logarithmic-derivative chain in float (see log_derivatives_real).
//  - The coefficients are formed in short sweeps over runs of terms.
//  - Small requests keep their working storage on the stack.
//  - The grid of two angles takes its angular functions from a table
//    (two_angle_sums.h).
#include "series/angle_sums.h"
#include "series/grid_cosine_fast.h"
#include "series/order_factors.h"
#include "series/series_paths.h"
#include "series/two_angle_sums.h"
#include "simd/dispatch.h"

#include <cstdlib>

namespace quenlite {

namespace {

// Working storage up to this size lives on the stack (every request up to
// x = 50 or so at 91 angles), which leaves a 64 KiB thread stack ample
// room for the callers' frames and the angle kernels'.
constexpr std::size_t kStackScratchBytes = 6144;

}  // namespace

// The coefficients in three sweeps over runs of terms: the Riccati-Bessel
// steps with D_n/m and m*D_n, then a_n and b_n, then the efficiency sums
// and the terms of the angle sums. One term done whole is a few hundred
// instructions of mostly dependent divisions, more than the processor's
// reorder window holds, so successive terms overlap little; each sweep's
// body is short and independent of the previous term (but for the
// recurrences of psi and chi and the running sums), so several terms run
// at once. Every value is formed by the same operations as in one pass.
constexpr long kTermsPerSweep = 32;

bool compute_coefficients(const SeriesRequest& req, const CSingle* d, TermCoefficients* terms, float* qsca,
                          float* gsca)
{
    RiccatiBessel rb = start_riccati_bessel(req.x);
    Coefficients prev{};
    *qsca = 0.0f;
    *gsca = 0.0f;
    bool safe = true;
    RiccatiStep steps[kTermsPerSweep];
    CSingle dn_over_m[kTermsPerSweep];
    CSingle m_times_dn[kTermsPerSweep];
    Coefficients c[kTermsPerSweep];
    for (long first = 1; first <= req.nstop; first += kTermsPerSweep) {
        const long count = req.nstop - first + 1 < kTermsPerSweep ? req.nstop - first + 1 : kTermsPerSweep;
        for (long i = 0; i < count; ++i) {
            const long n = first + i;
            steps[i] = advance_riccati_bessel(rb, n, req.x);
            dn_over_m[i] = Cdiv(d[n], req.m);
            m_times_dn[i] = Cmul(req.m, d[n]);
        }
        for (long i = 0; i < count; ++i) {
            const CSingle a_forms[2] = {dn_over_m[i], dn_over_m[i]};
            const CSingle b_forms[2] = {m_times_dn[i], m_times_dn[i]};
            c[i] = coefficients_of(steps[i], a_forms, b_forms);
        }
        for (long i = 0; i < count; ++i) {
            const long n = first + i;
            const OrderFactors& f = kOrderFactors.at[n];
            add_efficiency_terms(n, f.fn, f.g_cross, c[i], prev, qsca, gsca);
            prev = c[i];
            terms[n] = term_coefficients(n, c[i].an, c[i].bn, to_float(f.fn), f.inv_n);
            safe = safe && vector_sums_may_take(terms[n]);
        }
    }
    return safe;
}

namespace {

// The coefficients in the double lanes of the path; the scalar path keeps
// the one-order form above.
bool coefficients_on(CodePath path, const SeriesRequest& req, const CSingle* d, TermCoefficients* terms,
                     float* qsca, float* gsca)
{
    switch (path) {
#if defined(QUENLITE_HAVE_X86_PATHS)
    case CodePath::avx512:
    case CodePath::avx2:
        return coefficients_avx2(req, d, terms, qsca, gsca);
    case CodePath::sse2:
        return coefficients_sse2(req, d, terms, qsca, gsca);
#endif
    default:
        return compute_coefficients(req, d, terms, qsca, gsca);
    }
}

}  // namespace

bool series_fast(const SeriesRequest& req, const SeriesOutputs& out, CodePath path)
{
    const long top = req.nstart;
    const std::size_t table = std::size_t(top) + 1;
    const std::size_t angles = std::size_t{req.nang} + 1;
    const std::size_t bytes = (std::size_t(req.nstop) + 1) * sizeof(TermCoefficients) + table * sizeof(CSingle) +
                              angles * sizeof(float);
    alignas(TermCoefficients) unsigned char local[kStackScratchBytes];
    void* const block = bytes <= sizeof local ? local : std::malloc(bytes);
    if (block == nullptr) {
        return false;
    }
    auto release = [&] {
        if (block != local) {
            std::free(block);
        }
    };
    // The coefficients first: their doubles want the alignment of the block.
    TermCoefficients* terms = static_cast<TermCoefficients*>(block);
    CSingle* d = reinterpret_cast<CSingle*>(terms + req.nstop + 1);  // D_k, k = 1 ... top
    float* mu = reinterpret_cast<float*>(d + table);                  // cos(theta_j), j = 1 ... nang

    // The grid's cosines are shared out over the steps of the chain, a
    // few a step, and finished after it if the chain is shorter.
    const float dtheta = angle_step(req.nang);
    // An even share, so that the angles go in pairs.
    const std::uint32_t per_step = 2 * (req.nang / (2 * static_cast<std::uint32_t>(top)) + 1);
    std::uint32_t next = 1;
    auto grid_share = [&](long) {
        if (next <= req.nang) {
            const std::uint32_t last = req.nang - next < per_step ? req.nang : next + per_step - 1;
            grid_cosines_fast(next, last, dtheta, mu);
            next = last + 1;
        }
    };
    log_derivatives_fast(req.y, top, d, grid_share);
    if (next <= req.nang) {
        grid_cosines_fast(next, req.nang, dtheta, mu);
    }

    float qsca = 0.0f;
    float gsca = 0.0f;
    const bool safe = coefficients_on(path, req, d, terms, &qsca, &gsca);
    if (!safe) {
        // Coefficients this large or not finite arise only for unphysical
        // indices (a zero or gain medium); the reference path handles every
        // non-finite case in its general form.
        release();
        return series_literal(req, out);
    }

    const AngleSums task{terms, req.nstop, mu, req.nang, out.s1, out.s2};
    if (!sum_two_angles(task)) {
        sum_angles(path, task);
    }
    normalise(req.x, out.s1[1], out.s1[2 * req.nang - 1], qsca, gsca, out.qext, out.qsca, out.qback, out.gsca);
    release();
    return true;
}

}  // namespace quenlite
