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
//  - The grid's cosines come from grid_cosines_fast, grid_cosine's floats
//    without most of its calls; a real positive m*x runs the
//    logarithmic-derivative chain in float (see log_derivatives_real).
//  - The coefficients are formed in short sweeps over runs of terms; the
//    SSE2 and AVX2 paths form them two or four orders at a time in double
//    lanes (simd/coefficient_lanes.h), in the shadow of the chain (see
//    LanedCoefficients), and AVX2 forms the grid's cosines four at a time.
//  - Small requests keep their working storage on the stack.
//  - The grid of two angles takes its angular functions from a table
//    (two_angle_sums.h).
#include "series/angle_sums.h"
#include "series/coefficient_groups.h"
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
constexpr std::size_t kStackScratchBytes = 8192;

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

// The lane groups of a path (coefficient_groups.h); width 0 for the scalar
// path, which keeps compute_coefficients.
struct CoefficientLanes {
    int width;
    void (*group)(const OrderArrays&, long);
};

CoefficientLanes coefficient_lanes_of(CodePath path)
{
    switch (path) {
#if defined(QUENLITE_HAVE_X86_PATHS)
    case CodePath::avx512:
    case CodePath::avx2:
        return {4, coefficient_group_avx2};
    case CodePath::sse2:
        return {2, coefficient_group_sse2};
#endif
    default:
        return {0, nullptr};
    }
}

// The laned coefficients of one request, worked into the steps of the
// logarithmic-derivative chain, which leaves the pipeline mostly idle (see
// log_derivatives_fast): the Riccati-Bessel recurrences, which do not
// depend on the chain, two orders a step; and each group of orders as soon
// as the chain has formed its D_n (the chain runs downward, so the groups
// go from the last order down) and the recurrences have reached its last
// order. Whatever is left runs after the chain. Each value is formed by
// the same operations whenever it is formed.
class LanedCoefficients {
public:
    LanedCoefficients(const SeriesRequest& req, CoefficientLanes lanes, const OrderArrays& a, float* psi,
                      float* xi_im)
        : req_(req), lanes_(lanes), a_(a), psi_(psi), xi_im_(xi_im), rb_(start_riccati_bessel(req.x)),
          next_group_(1 + lanes.width * ((req.nstop - 1) / lanes.width))
    {
        psi_[0] = rb_.psi_prev_f;
        xi_im_[0] = rb_.xi_prev.im;
        // Lanes past the last order read these and are never used.
        for (long n = req.nstop + 1; n < req.nstop + kMaxOrderLanes; ++n) {
            psi_[n] = 0.0f;
            xi_im_[n] = 0.0f;
        }
    }

    // What D_k, just formed, and the steps before it have made possible.
    void after_step(long k)
    {
        for (int i = 0; i < 2 && done_ < req_.nstop; ++i) {
            advance();
        }
        while (next_group_ >= k && next_group_ >= 1 && recurrences_reach(next_group_)) {
            run_group();
        }
    }

    void finish()
    {
        while (done_ < req_.nstop) {
            advance();
        }
        while (next_group_ >= 1) {
            run_group();
        }
    }

private:
    bool recurrences_reach(long first) const
    {
        const long last = first + lanes_.width - 1;
        return done_ >= (last < req_.nstop ? last : req_.nstop);
    }
    void advance()
    {
        const long n = done_ + 1;
        const RiccatiStep s = advance_riccati_bessel(rb_, n, req_.x);
        psi_[n] = s.psi_f;
        xi_im_[n] = s.xi.im;
        done_ = n;
    }
    void run_group()
    {
        lanes_.group(a_, next_group_);
        next_group_ -= lanes_.width;
    }

    const SeriesRequest& req_;
    const CoefficientLanes lanes_;
    const OrderArrays& a_;
    float* const psi_;
    float* const xi_im_;
    RiccatiBessel rb_;
    long done_ = 0;     // the recurrences have reached this order
    long next_group_;   // first order of the highest group not yet run
};

// The terms of the angle sums from the laned coefficients; returns whether
// the vector angle sums may take every term.
bool laned_terms(const SeriesRequest& req, const OrderArrays& a, TermCoefficients* terms)
{
    bool safe = true;
    for (long n = 1; n <= req.nstop; ++n) {
        const OrderFactors& f = kOrderFactors.at[n];
        terms[n] = term_coefficients(n, Complex(a.ar[n], a.ai[n]), Complex(a.br[n], a.bi[n]), to_float(f.fn),
                                     f.inv_n);
        safe = safe && vector_sums_may_take(terms[n]);
    }
    return safe;
}

// The efficiency sums from the laned coefficients, in order n = 1, 2, ...
// as compute_coefficients forms them. Apart from the terms, so that the
// loop holds little besides the two chains of dependent sums, and the
// processor reaches past it into the angle sums while they complete.
void laned_efficiency_sums(const SeriesRequest& req, const OrderArrays& a, float* qsca, float* gsca)
{
    Coefficients prev{};
    *qsca = 0.0f;
    *gsca = 0.0f;
    for (long n = 1; n <= req.nstop; ++n) {
        const OrderFactors& f = kOrderFactors.at[n];
        const Coefficients c{Complex(a.ar[n], a.ai[n]), Complex(a.br[n], a.bi[n])};
        add_efficiency_terms_of_moduli(n, f.fn, f.g_cross, c, prev, a.abs_a[n], a.abs_b[n], qsca, gsca);
        prev = c;
    }
}

// The grid's cosines of a path: the angles the form takes at once, and
// the form.
struct GridCosines {
    std::uint32_t width;
    void (*fill)(std::uint32_t first, std::uint32_t last, float dtheta, float* mu);
};

GridCosines grid_cosines_of([[maybe_unused]] CodePath path)
{
#if defined(QUENLITE_HAVE_X86_PATHS)
    if (path == CodePath::avx2 || path == CodePath::avx512) {
        return {4, grid_cosines_avx2};
    }
#endif
    return {2, grid_cosines_fast};
}

}  // namespace

float grid_cosine_by_library(std::uint32_t j, float dtheta) { return grid_cosine(j, dtheta); }

bool series_fast(const SeriesRequest& req, const SeriesOutputs& out, CodePath path)
{
    const CoefficientLanes lanes = coefficient_lanes_of(path);
    const long top = req.nstart;
    const std::size_t table = std::size_t(top) + 1;
    const std::size_t angles = std::size_t{req.nang} + 1;
    // Eight float arrays by order for the lanes.
    const std::size_t orders = lanes.width > 0 ? std::size_t(req.nstop) + kMaxOrderLanes : 0;
    const std::size_t bytes = (std::size_t(req.nstop) + 1) * sizeof(TermCoefficients) + table * sizeof(CSingle) +
                              (angles + 8 * orders) * sizeof(float);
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
    float* psi = mu + angles;
    float* xi_im = psi + orders;
    float* const results = xi_im + orders;
    const OrderArrays arrays{d, req.m, req.x, psi, xi_im, results, results + orders, results + 2 * orders,
                             results + 3 * orders, results + 4 * orders, results + 5 * orders};

    // The grid's cosines are shared out over the steps of the chain, a
    // few a step, and finished after it if the chain is shorter.
    const float dtheta = angle_step(req.nang);
    const GridCosines grid = grid_cosines_of(path);
    // A share of whole pairs or quads.
    const std::uint32_t per_step = grid.width * (req.nang / (grid.width * static_cast<std::uint32_t>(top)) + 1);
    std::uint32_t next = 1;
    auto grid_share = [&](long) {
        if (next <= req.nang) {
            const std::uint32_t last = req.nang - next < per_step ? req.nang : next + per_step - 1;
            grid.fill(next, last, dtheta, mu);
            next = last + 1;
        }
    };
    float qsca = 0.0f;
    float gsca = 0.0f;
    bool safe;
    if (lanes.width > 0) {
        LanedCoefficients laned(req, lanes, arrays, psi, xi_im);
        log_derivatives_fast(req.y, top, d, [&](long k) {
            grid_share(k);
            laned.after_step(k);
        });
        laned.finish();
        if (next <= req.nang) {
            grid.fill(next, req.nang, dtheta, mu);
        }
        safe = laned_terms(req, arrays, terms);
        if (safe) {
            laned_efficiency_sums(req, arrays, &qsca, &gsca);
        }
    } else {
        log_derivatives_fast(req.y, top, d, grid_share);
        if (next <= req.nang) {
            grid_cosines_fast(next, req.nang, dtheta, mu);
        }
        safe = compute_coefficients(req, d, terms, &qsca, &gsca);
    }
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
