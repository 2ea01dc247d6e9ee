// Demonstration: one fixed small absorbing sphere through the Mie core,
// printing the efficiencies and the amplitude functions at the ten direct
// angles 0, 10, ..., 90 degrees.
#include "bhmie.h"

#include <cstdio>

namespace {

using quenlite::CSingle;

constexpr int kArraySize = 20000;
CSingle s1[kArraySize];
CSingle s2[kArraySize];

}  // namespace

int main()
{
    const float x = 0.1f;
    const CSingle m = quenlite::Complex(1.33f, 0.1f);
    const std::uint32_t nang = 10;
    float qext = 0.0f;
    float qsca = 0.0f;
    float qback = 0.0f;
    float gsca = 0.0f;
    if (!quenlite::bhmie(x, m, nang, s1, s2, &qext, &qsca, &qback, &gsca)) {
        return 1;
    }
    std::printf(" x qext qsca gsca %f %f %f %f \n ", double{x}, double{qext}, double{qsca}, double{gsca});
    for (std::uint32_t i = 1; i <= nang; ++i) {
        std::printf(" s1 r,i %i  %f %f %f %f \n ", static_cast<int>(i), double{s1[i].re}, double{s1[i].im},
                    double{s2[i].re}, double{s2[i].im});
    }
    return 0;
}
