#include "layered_grid.h"

#include "layered_grid_lanes.h"
#include "series/series_terms.h"
#include "series/sine_cosine.h"
#include "simd/double_lanes_scalar.h"

#include <cstddef>

namespace quenlite {
namespace batch {

namespace {

// The largest table of a call, in doubles (8 MB); spheres of a grid and
// size needing more are summed at the grid's cosines, with the same bits.
constexpr std::size_t kMaxTableDoubles = std::size_t{1} << 20;

// Direct angles are padded to a whole number of the widest lanes.
constexpr long kPadding = 8;

// pi/2, the double nearest.
constexpr double kHalfPi = 0x1.921fb54442d18p+0;  // 1.5707963267948966

}  // namespace

void layered_grid_sums_scalar(const LayeredGridSums& task) { layered_grid_sums<ScalarDoubleLanes>(task); }

void run_layered_grid_sums(CodePath path, const LayeredGridSums& task)
{
    switch (path) {
#if defined(QUENLITE_BATCH_X86_LANES)
    case CodePath::avx512:
    case CodePath::avx2:
        layered_grid_sums_avx2(task);
        return;
    case CodePath::sse2:
        layered_grid_sums_sse2(task);
        return;
#endif
    default:
        layered_grid_sums_scalar(task);
        return;
    }
}

// The grid's cosines cos(k h), h = pi/2 / (nang-1), are taken as
// sin((nang-1-k) h) past 45 degrees, so that 90 degrees is exactly 0 and
// the cosines near it keep their relative accuracy; the library's own sine
// and cosine (correctly rounded) make them the same on every platform. The
// table runs sum_at_cosines' recurrence at each direct cosine,
//   tau_n = n (mu pi_n) - (n+1) pi_{n-1},
//   pi_{n+1} = ((2n+1) (mu pi_n) - (n+1) pi_{n-1}) / n,
// from pi_0 = 0, pi_1 = 1, in double, with the same operations.
void LayeredGridTable::prepare(std::uint32_t nang, long orders)
{
    const long right = static_cast<long>(nang) - 1;
    const long last = 2 * right;
    double* mu = reserve_array<double>(cosine_storage_, std::size_t(last) + 1);
    if (mu == nullptr) {
        return;
    }
    const double h = kHalfPi / static_cast<double>(right);
    for (long k = 0; k <= right; ++k) {
        mu[k] = 2 * k <= right ? cosine(static_cast<double>(k) * h) : sine_cosine(static_cast<double>(right - k) * h).sin;
        mu[last - k] = -mu[k];
    }
    mu_ = mu;
    const long padded = (right + kPadding) / kPadding * kPadding;
    const std::size_t per_order = 2 * std::size_t(padded);
    if (orders > 0 && std::size_t(orders) > kMaxTableDoubles / per_order) {
        orders = static_cast<long>(kMaxTableDoubles / per_order);
    }
    if (orders <= 0) {
        return;
    }
    double* table = reserve_array<double>(table_storage_, per_order * std::size_t(orders));
    double* factors = reserve_array<double>(factor_storage_, 2 * (std::size_t(orders) + 1));
    if (table == nullptr || factors == nullptr) {
        return;
    }
    for (long k = 0; k < padded; ++k) {
        const double c = mu[k <= right ? k : right];
        double pi_prev = 0.0;
        double pi = 1.0;
        for (long n = 1; n <= orders; ++n) {
            const double en = static_cast<double>(n);
            const double mu_pi = c * pi;
            const double t2 = (en + 1.0) * pi_prev;
            double* row = table + std::size_t(n - 1) * per_order;
            row[k] = pi;
            row[padded + k] = en * mu_pi - t2;
            pi_prev = pi;
            pi = ((2.0 * en + 1.0) * mu_pi - t2) / en;
        }
    }
    for (long n = 1; n <= orders; ++n) {
        const double fn = term_factor(static_cast<double>(n));
        factors[2 * n] = fn;
        factors[2 * n + 1] = n % 2 == 1 ? fn : -fn;
    }
    angular_ = table;
    factors_ = factors;
    orders_ = orders;
    padded_ = padded;
    nang_ = nang;
}

bool LayeredGridTable::sums(CodePath path, const DoubleTerm* terms, long nstop, GrowingBuffer& storage,
                            const CosineRow& row) const
{
    if (angular_ == nullptr || nstop > orders_) {
        return false;
    }
    double* sums = reserve_array<double>(storage, 8 * std::size_t(padded_));
    if (sums == nullptr) {
        return false;
    }
    run_layered_grid_sums(path, LayeredGridSums{angular_, factors_, padded_, terms, nstop, sums});
    const long right = static_cast<long>(nang_) - 1;
    const long last = 2 * right;
    const double* s1r = sums;
    const double* s1i = sums + padded_;
    const double* s2r = sums + 2 * padded_;
    const double* s2i = sums + 3 * padded_;
    for (long k = 0; k <= right; ++k) {
        row.s1_re[k] = static_cast<float>(s1r[k]);
        row.s1_im[k] = static_cast<float>(s1i[k]);
        row.s2_re[k] = static_cast<float>(s2r[k]);
        row.s2_im[k] = static_cast<float>(s2i[k]);
    }
    for (long k = 0; k < right; ++k) {
        row.s1_re[last - k] = static_cast<float>(s1r[4 * padded_ + k]);
        row.s1_im[last - k] = static_cast<float>(s1i[4 * padded_ + k]);
        row.s2_re[last - k] = static_cast<float>(s2r[4 * padded_ + k]);
        row.s2_im[last - k] = static_cast<float>(s2i[4 * padded_ + k]);
    }
    return true;
}

}  // namespace batch
}  // namespace quenlite
