// Compares grid_cosines_fast with grid_cosine, bit for bit, over every
// argument the angle grid can produce: every nang from 2 to the angle limit
// and every direct angle j of it. Prints the count of arguments, the count
// that took the C library fall-back, the largest relative difference seen
// between the polynomial and the C library (against the 2^-47 the rounding
// test allows), and every mismatch; exits 1 on any mismatch.
//   cosine_sweep [largest nang]
#include "limits_and_paths.h"
#include "series/grid_cosine_fast.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

int main(int argc, char** argv)
{
    using namespace quenlite;
    const std::uint32_t top = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : MXNANG;
    unsigned long long count = 0;
    unsigned long long fallbacks = 0;
    unsigned long long mismatches = 0;
    double worst = 0.0;
    std::vector<float> mu(std::size_t{top} + 1);
    for (std::uint32_t nang = 2; nang <= top; ++nang) {
        const float dtheta = angle_step(nang);
        grid_cosines_fast(1, nang, dtheta, mu.data());
        for (std::uint32_t j = 1; j <= nang; ++j) {
            const double t = (j - 1.0) * dtheta;
            const double libm = std::cos(t);
            const double approx = grid_cosine_approx(t);
            const double rel = std::fabs(approx - libm) / std::fabs(libm);
            worst = rel > worst ? rel : worst;
            const double e = std::fabs(approx) * 0x1p-47;
            fallbacks += to_float(approx - e) != to_float(approx + e);
            const float fast = mu[j];
            const float reference = grid_cosine(j, dtheta);
            if (std::memcmp(&fast, &reference, sizeof fast) != 0) {
                ++mismatches;
                std::printf("mismatch nang %u j %u: %a against %a\n", nang, j, double{fast}, double{reference});
            }
            ++count;
        }
    }
    std::printf("arguments %llu, C library fall-backs %llu, mismatches %llu\n", count, fallbacks, mismatches);
    std::printf("largest relative difference polynomial - C library: 2^%.2f (the test allows 2^-47)\n",
                std::log2(worst));
    return mismatches == 0 ? 0 : 1;
}
