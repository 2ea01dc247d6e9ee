#include "grid_table.h"

#include "series/series_terms.h"

#include <cstddef>
#if defined(QUENLITE_BATCH_X86_LANES)
#include <immintrin.h>
#endif
#include <thread>

namespace quenlite {
namespace batch {

namespace {

// The largest angular table of a call, in floats (8 MB); a grid and
// sphere needing more are summed by the core's kernels, which form the
// angular functions themselves, with the same bits.
constexpr std::size_t kMaxGridFloats = std::size_t{1} << 21;

// The widest block of any path.
constexpr int kMaxGridWidth = 16;

// Fills block v of a table of GridAngular's layout for orders
// 1 ... orders: pi_n and tau_n of each direct angle as the core's angle
// kernels carry them, the recurrences in double, tau_n = n (mu pi_n) -
// (n+1) pi_{n-1} and pi_{n+1} = ((2n+1) (mu pi_n) - (n+1) pi_{n-1}) / n
// correctly rounded, each rounded to float and pi_{n+1} carried on as that
// float, from pi_0 = 0, pi_1 = 1. The width angles of the block advance
// together, order by order, so that their independent recurrences overlap;
// each angle's operations are those of its own recurrence, whichever block
// or thread forms it.
void fill_block(const float* mu, std::uint32_t nang, int width, long orders, int v, float* table)
{
    double mu_of[kMaxGridWidth];
    double pi_prev[kMaxGridWidth];
    double pi[kMaxGridWidth];
    for (int l = 0; l < width; ++l) {
        const std::size_t j = std::size_t(v) * width + l + 1;
        mu_of[l] = mu[j <= nang ? j : nang];
        pi_prev[l] = 0.0;
        pi[l] = 1.0;
    }
    float* block = table + std::size_t(v) * std::size_t(orders) * 2 * width;
    for (long n = 1; n <= orders; ++n) {
        const double en = static_cast<double>(n);
        float* row = block + std::size_t(n - 1) * 2 * width;
        for (int l = 0; l < width; ++l) {
            const double mu_pi = mu_of[l] * pi[l];
            const double t2 = (en + 1.0) * pi_prev[l];
            row[l] = to_float(pi[l]);
            row[width + l] = to_float(en * mu_pi - t2);
            pi_prev[l] = pi[l];
            pi[l] = to_float(((2.0 * en + 1.0) * mu_pi - t2) / en);
        }
    }
}

#if defined(QUENLITE_BATCH_X86_LANES)
// fill_block in vectors of four doubles, for the paths whose blocks are
// whole vectors and whose processors have AVX2: each lane performs its
// angle's operations of fill_block, in the same order, each correctly
// rounded (the quotient by vdivpd, the float roundings by vcvtpd2ps in
// the workers' round-to-nearest); no operation is fused. The same bits.
__attribute__((target("avx2"))) void fill_block_avx2(const float* mu, std::uint32_t nang, int width, long orders,
                                                     int v, float* table)
{
    constexpr int kMaxVectors = kMaxGridWidth / 4;
    const int vectors = width / 4;
    __m256d mu_of[kMaxVectors], pi_prev[kMaxVectors], pi[kMaxVectors];
    for (int k = 0; k < vectors; ++k) {
        double at[4];
        for (int l = 0; l < 4; ++l) {
            const std::size_t j = std::size_t(v) * width + 4 * k + l + 1;
            at[l] = mu[j <= nang ? j : nang];
        }
        mu_of[k] = _mm256_loadu_pd(at);
        pi_prev[k] = _mm256_setzero_pd();
        pi[k] = _mm256_set1_pd(1.0);
    }
    float* block = table + std::size_t(v) * std::size_t(orders) * 2 * width;
    for (long n = 1; n <= orders; ++n) {
        const double en_scalar = static_cast<double>(n);
        const __m256d en = _mm256_set1_pd(en_scalar);
        const __m256d en1 = _mm256_set1_pd(en_scalar + 1.0);
        const __m256d en21 = _mm256_set1_pd(2.0 * en_scalar + 1.0);
        float* row = block + std::size_t(n - 1) * 2 * width;
        for (int k = 0; k < vectors; ++k) {
            const __m256d mu_pi = _mm256_mul_pd(mu_of[k], pi[k]);
            const __m256d t2 = _mm256_mul_pd(en1, pi_prev[k]);
            _mm_storeu_ps(row + 4 * k, _mm256_cvtpd_ps(pi[k]));
            _mm_storeu_ps(row + width + 4 * k, _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(en, mu_pi), t2)));
            pi_prev[k] = pi[k];
            const __m256d next = _mm256_div_pd(_mm256_sub_pd(_mm256_mul_pd(en21, mu_pi), t2), en);
            pi[k] = _mm256_cvtps_pd(_mm256_cvtpd_ps(next));
        }
    }
}
#endif

// Block v by the fastest builder the path's processor has.
void form_block([[maybe_unused]] CodePath path, const float* mu, std::uint32_t nang, int width, long orders, int v, float* table)
{
#if defined(QUENLITE_BATCH_X86_LANES)
    if ((path == CodePath::avx2 || path == CodePath::avx512) && width % 4 == 0) {
        fill_block_avx2(mu, nang, width, orders, v, table);
        return;
    }
#endif
    fill_block(mu, nang, width, orders, v, table);
}

}  // namespace

void GridTable::prepare(CodePath path, std::uint32_t nang, long orders)
{
    const int width = grid_width(path);
    const int blocks = static_cast<int>((nang + std::uint32_t(width) - 1) / std::uint32_t(width));
    const std::size_t per_order = std::size_t(blocks) * 2 * std::size_t(width);
    if (orders > 0 && std::size_t(orders) > kMaxGridFloats / per_order) {
        orders = static_cast<long>(kMaxGridFloats / per_order);
    }
    float* mu = reserve_array<float>(cosines_, std::size_t{nang} + 1);
    float* table = orders > 0 ? reserve_array<float>(storage_, per_order * std::size_t(orders)) : nullptr;
    if (mu == nullptr || table == nullptr) {
        return;
    }
    const float dtheta = angle_step(nang);
    for (std::uint32_t j = 1; j <= nang; ++j) {
        mu[j] = grid_cosine(j, dtheta);
    }
    mu_ = mu;
    table_ = table;
    orders_ = orders;
    nang_ = nang;
    path_ = path;
    width_ = width;
    blocks_ = blocks;
}

// The blocks' release increments form one release sequence, so a worker
// that reads the full count has every block's stores.
void GridTable::form()
{
    for (;;) {
        const int v = next_block_.fetch_add(1, std::memory_order_relaxed);
        if (v >= blocks_) {
            break;
        }
        form_block(path_, mu_, nang_, width_, orders_, v, table_);
        formed_blocks_.fetch_add(1, std::memory_order_release);
    }
    while (formed_blocks_.load(std::memory_order_acquire) < blocks_) {
        std::this_thread::yield();
    }
}

bool GridTable::for_sphere(long nstop, GridAngular* out)
{
    if (nstop > orders_) {
        return false;
    }
    if (formed_blocks_.load(std::memory_order_acquire) < blocks_) {
        form();
    }
    *out = GridAngular{table_, orders_, nang_, width_};
    return true;
}

}  // namespace batch
}  // namespace quenlite
