// Shared by the batch suites: a deterministic mix of spheres, accepted and
// rejected for every reason, and their results from mie, one sphere per
// call, to compare with the batch byte for byte.
#ifndef QUENLITE_BATCH_TEST_SUPPORT_H
#define QUENLITE_BATCH_TEST_SUPPORT_H

#include "quenlite.h"
#include "quenlite_batch.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace quenlite_batch_test {

struct Spheres {
    std::vector<float> x, m_re, m_im;
    std::size_t size() const { return x.size(); }
    void add(float xv, float re, float im)
    {
        x.push_back(xv);
        m_re.push_back(re);
        m_im.push_back(im);
    }
};

// Every reason mie rejects a sphere for, and the edges of acceptance.
inline void add_edge_spheres(Spheres& s)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    s.add(nan, 1.5f, 0.0f);
    s.add(-1.0f, 1.5f, 0.0f);
    s.add(0.0f, 1.5f, 0.0f);
    s.add(-0.0f, 1.5f, 0.0f);
    s.add(inf, 1.5f, 0.0f);
    s.add(1.0f, nan, 0.0f);
    s.add(1.0f, 1.5f, inf);
    s.add(1.0f, -inf, 0.0f);
    s.add(std::nextafter(1e-6f, 0.0f), 1.5f, 0.0f);   // just below the smallest size
    s.add(1e-6f, 1.5f, 0.0f);                         // the smallest size
    s.add(1.0f, 0.0f, 0.0f);                          // |m| = 0
    s.add(1.0f, 9e-7f, 0.0f);                         // |m| below 1e-6
    s.add(1.0f, 1e-6f, 0.0f);                         // the smallest |m|
    s.add(3000.0f, 1.5f, 0.0f);                       // too many terms
    s.add(29.86f, 100.0f, 0.0f);                      // just too many
    s.add(29.85f, 100.0f, 0.0f);                      // just enough
    s.add(3e38f, 3e38f, 0.0f);                        // m x overflows
    s.add(2000.0f, 1.33f, 0.0f);                      // the largest x
    s.add(1.0f, 1.0f, 0.0f);                          // scatters nothing
    s.add(1.0f, -1.5f, 0.0f);                         // unphysical index, still accepted
    s.add(1.0f, 1.5f, -0.1f);                         // gain medium
    s.add(102.78f, 29.0035f, 0.0f);                   // a denominator of the chain rounds to zero
    s.add(1e-6f, 1e-6f, 0.0f);
    s.add(0.5f, 1.5f, 1e-40f);                        // subnormal absorption
}

// count spheres: sizes log-uniform up to what the term limit allows, mostly
// ordinary indices, a tenth high-index, a third without absorption, and the
// edge spheres spread through the batch.
inline Spheres sphere_mix(int count, unsigned seed = 20261222)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    Spheres edges;
    add_edge_spheres(edges);
    Spheres s;
    std::size_t next_edge = 0;
    while (static_cast<int>(s.size()) < count) {
        if (s.size() % 97 == 13 && next_edge < edges.size()) {
            s.add(edges.x[next_edge], edges.m_re[next_edge], edges.m_im[next_edge]);
            ++next_edge;
            continue;
        }
        const bool high_index = unit(gen) < 0.1;
        const double m_re = high_index ? 3.0 + 97.0 * unit(gen) : 1.0 + 2.0 * unit(gen);
        const double m_im = unit(gen) < 0.3 ? 0.0 : std::pow(10.0, -6.0 + 7.0 * unit(gen));
        // Mostly small and moderate spheres, as in practice; a few large.
        const double top = unit(gen) < 0.05 ? 2985.0 / std::hypot(m_re, m_im) : 30.0;
        const double x = 0.01 * std::pow(top / 0.01, unit(gen));
        s.add(static_cast<float>(x), static_cast<float>(m_re), static_cast<float>(m_im));
    }
    for (; next_edge < edges.size(); ++next_edge) {
        s.add(edges.x[next_edge], edges.m_re[next_edge], edges.m_im[next_edge]);
    }
    return s;
}

// Outputs of one batch call: efficiencies, then row-major amplitudes.
struct Results {
    std::vector<float> qext, qsca, qback, g, s1r, s1i, s2r, s2i;
    std::vector<int> status;
    Results(std::size_t count, std::size_t row)
        : qext(count, kUntouched), qsca(count, kUntouched), qback(count, kUntouched), g(count, kUntouched),
          s1r(count * row, kUntouched), s1i(count * row, kUntouched), s2r(count * row, kUntouched),
          s2i(count * row, kUntouched), status(count, -12345)
    {
    }
    // A not-a-number with a payload no computation produces.
    static inline const float kUntouched = [] {
        const std::uint32_t bits = 0x7fc0beefu;
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }();
};

// mie for sphere i into row i of r; returns whether mie wrote anything.
inline bool mie_into(const Spheres& s, std::size_t i, int nang, Results& r)
{
    const std::size_t row = 2 * std::size_t(nang) - 1;
    std::vector<float> a(4 * row, Results::kUntouched);
    float q[4] = {Results::kUntouched, Results::kUntouched, Results::kUntouched, Results::kUntouched};
    mie(nang, s.x[i], s.m_re[i], s.m_im[i], &q[1], &q[0], &q[2], &q[3], a.data(), a.data() + row,
        a.data() + 2 * row, a.data() + 3 * row);
    const bool wrote = std::memcmp(&q[0], &Results::kUntouched, sizeof(float)) != 0;
    if (wrote) {
        r.qext[i] = q[0];
        r.qsca[i] = q[1];
        r.qback[i] = q[2];
        r.g[i] = q[3];
        if (r.s1r.size() >= (i + 1) * row) {
            std::memcpy(&r.s1r[i * row], a.data(), row * sizeof(float));
            std::memcpy(&r.s1i[i * row], a.data() + row, row * sizeof(float));
            std::memcpy(&r.s2r[i * row], a.data() + 2 * row, row * sizeof(float));
            std::memcpy(&r.s2i[i * row], a.data() + 3 * row, row * sizeof(float));
        }
    }
    return wrote;
}

inline bool same_bytes(const std::vector<float>& a, const std::vector<float>& b, std::size_t first,
                       std::size_t count)
{
    return std::memcmp(a.data() + first, b.data() + first, count * sizeof(float)) == 0;
}

}  // namespace quenlite_batch_test

#endif
