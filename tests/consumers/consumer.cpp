// Links quenlite and its batch library through the CMake package and
// checks one known result from each.
#include <quenlite.h>
#include <quenlite_batch.h>

#include <cmath>
#include <cstdio>
#include <vector>

int main()
{
    // Three angles from 0 to 90 degrees give 2*3-1 = 5 amplitudes up to 180, hence the vectors of
    // 5.
    const int nang = 3;
    std::vector<float> s1r(5), s1i(5), s2r(5), s2i(5);
    float qsca = 0, qext = 0, qback = 0, g = 0;
    mie(nang, 1.0f, 1.5f, 0.0f, &qsca, &qext, &qback, &g, s1r.data(), s1i.data(), s2r.data(), s2i.data());
    std::printf("qext %.6f qsca %.6f\n", double{qext}, double{qsca});

    const float x = 1.0f, m_re = 1.5f, m_im = 0.0f;
    float bext = 0, bsca = 0, bback = 0, bg = 0;
    // No status array is passed, so the returned count is the only sign of a rejection.
    const int rejected = quenlite_spheres(1, &x, &m_re, &m_im, nang, &bext, &bsca, &bback, &bg, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, 1);
    std::printf("batch %s qext %.6f\n", quenlite_version(), double{bext});
    // The single call is held to reference values within 1e-6, the batch to the single call's
    // exact floats.
    return std::fabs(qext - 0.215097f) < 1e-6f && std::fabs(qback - 0.186586f) < 1e-6f && rejected == 0 &&
                   bext == qext && bback == qback
               ? 0
               : 1;
}
