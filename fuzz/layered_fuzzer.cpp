// Coverage-guided fuzzing of the layered-sphere entries.
//
// Input: a control byte, a layers byte (1 ... 8), an angle-count byte, then
// 12 bytes per layer of each sphere (x, Re m, Im m as any float bit
// patterns; at most 8 spheres), then any number of 8-byte cosine patterns.
// The control byte picks quenlite_layered_spheres or _at, with or without
// amplitudes and status, the thread count, and whether sizes above 200 are
// kept (the series' cost grows with them). Checks, on every input:
//  - the return value is the number of nonzero statuses, or a call error
//    that wrote nothing;
//  - an accepted sphere has finite efficiencies, qsca = qext to within
//    rounding when no layer absorbs or amplifies, and every amplitude
//    written; a rejected sphere's outputs stay untouched; the arrays are
//    allocated to exactly their size, so AddressSanitizer sees any overrun;
//  - one thread and several give the same bits;
//  - one layer has quenlite_spheres' status.
#include "quenlite_batch.h"

#include "canary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Outputs {
    std::vector<float> q[4];
    std::vector<float> s[4];
    std::vector<int> status;
    int returned = 0;
};

struct Request {
    bool at_cosines, amplitudes, with_status;
    int layers, nang;
    long count;
    std::vector<float> x, m_re, m_im;
    std::vector<double> mu;
    std::size_t row() const
    {
        if (!amplitudes) {
            return 0;
        }
        if (at_cosines) {
            return mu.size();
        }
        return nang >= 2 && nang <= 20000 ? 2 * std::size_t(nang) - 1 : 1;
    }
};

void fail(const char* what)
{
    std::fprintf(stderr, "layered_fuzzer: %s\n", what);
    std::abort();
}

Outputs run(const Request& r, int threads)
{
    Outputs o;
    const std::size_t n = std::size_t(r.count);
    for (auto& v : o.q) {
        v.assign(n, canary());
    }
    for (auto& v : o.s) {
        v.assign(n * r.row(), canary());
    }
    o.status.assign(n, -12345);
    float* s[4] = {nullptr, nullptr, nullptr, nullptr};
    if (r.amplitudes) {
        for (int k = 0; k < 4; ++k) {
            s[k] = o.s[k].data();
        }
    }
    int* status = r.with_status ? o.status.data() : nullptr;
    o.returned = r.at_cosines
                     ? quenlite_layered_spheres_at(r.count, r.layers, r.x.data(), r.m_re.data(), r.m_im.data(),
                                                   long(r.mu.size()), r.mu.data(), o.q[0].data(), o.q[1].data(),
                                                   o.q[2].data(), o.q[3].data(), s[0], s[1], s[2], s[3], status,
                                                   threads)
                     : quenlite_layered_spheres(r.count, r.layers, r.x.data(), r.m_re.data(), r.m_im.data(), r.nang,
                                                o.q[0].data(), o.q[1].data(), o.q[2].data(), o.q[3].data(), s[0],
                                                s[1], s[2], s[3], status, threads);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) {
        return 0;
    }
    Request r;
    const std::uint8_t control = data[0];
    r.at_cosines = control & 1;
    r.amplitudes = control & 2;
    r.with_status = control & 4;
    const int threads = (control >> 3) & 3;
    const bool keep_large = control & 32;
    r.layers = 1 + data[1] % 8;
    r.nang = data[2] == 255 ? 20001 : data[2];
    data += 3;
    size -= 3;
    const std::size_t per_sphere = 12 * std::size_t(r.layers);
    r.count = long(size / per_sphere < 8 ? size / per_sphere : 8);
    for (long i = 0; i < r.count * r.layers; ++i) {
        float v[3];
        std::memcpy(v, data + 12 * i, 12);
        if (!keep_large && std::fabs(v[0]) > 200.0f) {
            v[0] = std::fmod(v[0], 200.0f);
        }
        if (!keep_large && std::fabs(v[1]) > 20.0f) {
            v[1] = std::fmod(v[1], 20.0f);
        }
        if (!keep_large && std::fabs(v[2]) > 20.0f) {
            v[2] = std::fmod(v[2], 20.0f);
        }
        r.x.push_back(v[0]);
        r.m_re.push_back(v[1]);
        r.m_im.push_back(v[2]);
    }
    data += std::size_t(r.count) * per_sphere;
    size -= std::size_t(r.count) * per_sphere;
    for (std::size_t k = 0; k + 8 <= size && r.mu.size() < 64; k += 8) {
        double c;
        std::memcpy(&c, data + k, 8);
        r.mu.push_back(c);
    }
    if (r.at_cosines && r.mu.empty()) {
        r.mu.push_back(0.5);
    }
    if (r.x.empty()) {
        r.x.push_back(1.0f);
        r.m_re.push_back(1.5f);
        r.m_im.push_back(0.0f);
        r.layers = 1;
        r.count = 1;
    }

    const Outputs one = run(r, 1);
    if (one.returned < 0) {
        for (int k = 0; k < 4; ++k) {
            for (float v : one.q[k]) {
                if (!is_canary(v)) {
                    fail("a rejected call wrote an output");
                }
            }
        }
        return 0;
    }
    const std::size_t row = r.row();
    int rejected = 0;
    for (long i = 0; i < r.count && r.with_status; ++i) {
        const int code = one.status[std::size_t(i)];
        rejected += code != QUENLITE_OK;
        const bool written = !is_canary(one.q[0][std::size_t(i)]);
        if (written != (code == QUENLITE_OK)) {
            fail("a sphere's outputs do not match its status");
        }
        if (code == QUENLITE_OK) {
            bool lossless = true;
            for (int j = 0; j < r.layers; ++j) {
                lossless = lossless && r.m_im[std::size_t(i * r.layers + j)] == 0.0f;
            }
            const float qext = one.q[0][std::size_t(i)], qsca = one.q[1][std::size_t(i)];
            if (!std::isfinite(qext) || !std::isfinite(qsca) || !std::isfinite(one.q[3][std::size_t(i)])) {
                fail("an accepted sphere has a non-finite efficiency");
            }
            // The series runs in double: its terms' rounding leaves qext
            // and qsca uncertain by about 1e-16 absolute, and a sphere whose
            // layers all match the medium (m = 1) scatters at exactly that
            // level, where qext is rounding noise and qsca its square.
            if (lossless && std::fabs(qext - qsca) > 1e-3f * qsca + 1e-12f && r.x[std::size_t(i * r.layers)] > 0.01f) {
                fail("a lossless sphere absorbs");
            }
            for (int k = 0; k < 4; ++k) {
                for (std::size_t a = 0; a < row; ++a) {
                    if (is_canary(one.s[k][std::size_t(i) * row + a])) {
                        fail("an amplitude of an accepted sphere was not written");
                    }
                }
            }
        }
        if (r.layers == 1) {
            float q[4];
            int status = -1;
            quenlite_spheres(1, &r.x[std::size_t(i)], &r.m_re[std::size_t(i)], &r.m_im[std::size_t(i)], 2, &q[0],
                             &q[1], &q[2], &q[3], nullptr, nullptr, nullptr, nullptr, &status, 1);
            if (status != code) {
                fail("one layer is not checked as the homogeneous sphere");
            }
        }
    }
    if (r.with_status && rejected != one.returned) {
        fail("the return value is not the number of rejected spheres");
    }
    if (threads != 1) {
        const Outputs many = run(r, threads);
        for (int k = 0; k < 4; ++k) {
            if (std::memcmp(one.q[k].data(), many.q[k].data(), one.q[k].size() * 4) != 0) {
                fail("threads changed a result");
            }
            if (!one.s[k].empty() && std::memcmp(one.s[k].data(), many.s[k].data(), one.s[k].size() * 4) != 0) {
                fail("threads changed a result");
            }
        }
    }
    return 0;
}
