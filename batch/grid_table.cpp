#include "grid_table.h"

#include "series/series_terms.h"

#include <cstddef>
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
        fill_block(mu_, nang_, width_, orders_, v, table_);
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
