// Links quenlite through its CMake package and checks one known result.
#include <quenlite.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    const int nang = 3;
    std::vector<float> s1r(5), s1i(5), s2r(5), s2i(5);
    float qsca = 0, qext = 0, qback = 0, g = 0;
    mie(nang, 1.0f, 1.5f, 0.0f, &qsca, &qext, &qback, &g, s1r.data(), s1i.data(), s2r.data(), s2i.data());
    std::printf("qext %.6f qsca %.6f\n", double{qext}, double{qsca});
    return std::fabs(qext - 0.215097f) < 1e-6f && std::fabs(qback - 0.186586f) < 1e-6f ? 0 : 1;
}
