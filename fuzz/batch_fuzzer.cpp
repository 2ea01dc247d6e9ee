// Coverage-guided fuzzing of the exported batch functions, against mie.
//
// Input: a control byte, an angle-count byte, then 12 bytes per sphere (x,
// Re m, Im m as any float bit patterns; at most 32 spheres), then any
// number of 8-byte cosine patterns. The control byte picks quenlite_spheres
// or quenlite_spheres_at, with or without amplitudes and status, the
// thread count, and whether sizes above 100 are kept. Checks, on every input:
//  - the return value is the number of nonzero statuses, or a call error
//    that wrote nothing;
//  - each sphere is accepted exactly when mie accepts it, and then has
//    mie's bits (the grid amplitudes too); a rejected sphere's outputs stay
//    untouched; the arrays are allocated to exactly their size, so
//    AddressSanitizer sees any overrun;
//  - one thread and several give the same bits;
//  - quenlite_coefficients of the first sphere agrees with its status.
#include "quenlite.h"
#include "quenlite_batch.h"

#include "canary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

bool same(const std::vector<float>& a, const std::vector<float>& b, std::size_t first, std::size_t n)
{
    return n == 0 || std::memcmp(a.data() + first, b.data() + first, n * sizeof(float)) == 0;
}

struct Outputs {
    std::vector<float> q[4];  // qext, qsca, qback, g
    std::vector<float> s[4];  // s1_re, s1_im, s2_re, s2_im
    std::vector<int> status;
    int returned = 0;
};

struct Request {
    bool at_cosines, amplitudes, with_status;
    int nang;
    std::vector<float> x, m_re, m_im;
    std::vector<double> mu;
    // Floats per sphere in each amplitude array; one for an angle count the
    // call rejects, so that the arrays still exist.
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

Outputs call(const Request& r, int threads)
{
    const std::size_t n = r.x.size();
    Outputs o;
    for (auto& v : o.q) {
        v.assign(n, canary());
    }
    for (auto& v : o.s) {
        v.assign(n * r.row(), canary());
    }
    o.status.assign(n, -999);
    float* s[4] = {nullptr, nullptr, nullptr, nullptr};
    if (r.amplitudes) {
        for (int k = 0; k < 4; ++k) {
            s[k] = o.s[k].data();
        }
    }
    int* status = r.with_status ? o.status.data() : nullptr;
    const long count = static_cast<long>(n);
    if (r.at_cosines) {
        o.returned = quenlite_spheres_at(count, r.x.data(), r.m_re.data(), r.m_im.data(), static_cast<long>(r.mu.size()),
                                         r.mu.data(), o.q[0].data(), o.q[1].data(), o.q[2].data(), o.q[3].data(), s[0],
                                         s[1], s[2], s[3], status, threads);
    } else {
        o.returned = quenlite_spheres(count, r.x.data(), r.m_re.data(), r.m_im.data(), r.nang, o.q[0].data(),
                                      o.q[1].data(), o.q[2].data(), o.q[3].data(), s[0], s[1], s[2], s[3], status,
                                      threads);
    }
    return o;
}

[[noreturn]] void fail(const char* what, std::size_t i, const Request& r)
{
    std::fprintf(stderr, "check failed: %s (sphere %zu of %zu", what, i, r.x.size());
    if (i < r.x.size()) {
        std::fprintf(stderr, ": x=%a m=%a%+ai", double{r.x[i]}, double{r.m_re[i]}, double{r.m_im[i]});
    }
    std::fprintf(stderr, ", nang %d, %zu cosines)\n", r.nang, r.mu.size());
    std::abort();
}

bool all_canary(const Outputs& o, std::size_t i, std::size_t row)
{
    for (const auto& v : o.q) {
        if (!is_canary(v[i])) {
            return false;
        }
    }
    for (const auto& v : o.s) {
        for (std::size_t k = 0; k < row; ++k) {
            if (!is_canary(v[i * row + k])) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // mie's diagnostics for the rejected spheres.
    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    (void)out;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 + 12) {
        return 0;
    }
    Request r;
    const std::uint8_t control = data[0];
    r.at_cosines = (control & 1) != 0;
    r.amplitudes = (control & 2) != 0;
    r.with_status = (control & 4) != 0;
    const int threads = (control >> 3) & 3;
    // Mostly valid angle counts; a byte of 0, 1 or above 200 tries the
    // limits (0 and 1 are rejected, 255 asks for 20001).
    r.nang = data[1] == 255 ? 20001 : data[1] > 200 ? 20000 : data[1];
    std::size_t pos = 2;
    while (pos + 12 <= size && r.x.size() < 32) {
        float v[3];
        std::memcpy(v, data + pos, 12);
        r.x.push_back(v[0]);
        r.m_re.push_back(v[1]);
        r.m_im.push_back(v[2]);
        pos += 12;
        if ((control & 0x80) != 0) {
            break;  // one sphere, and the rest of the input is cosines
        }
    }
    while (pos + 8 <= size && r.mu.size() < 64) {
        double mu;
        std::memcpy(&mu, data + pos, 8);
        r.mu.push_back(mu);
        pos += 8;
    }
    if (r.mu.empty() && (control & 0x40) == 0) {
        r.mu = {1.0, 0.0, -1.0};
    }
    // Keep most inputs cheap, so that the fuzzer gets through many: finite
    // sizes above 100 are folded below it unless bit 5 asks for them.
    if ((control & 0x20) == 0) {
        for (float& x : r.x) {
            if (std::isfinite(x) && std::fabs(x) > 100.0f) {
                x = std::fmod(x, 100.0f);
            }
        }
    }
    // The full angle grid only for small spheres.
    if (!r.at_cosines && r.amplitudes && r.nang > 64) {
        for (float& x : r.x) {
            if (std::fabs(x) > 10.0f) {
                x = 1.0f;
            }
        }
    }

    const Outputs first = call(r, 1);
    const std::size_t n = r.x.size();
    const std::size_t row = r.row();
    if (first.returned < 0) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!all_canary(first, i, row) || first.status[i] != -999) {
                fail("a rejected call wrote something", i, r);
            }
        }
        bool cosine_valid = true;
        for (double mu : r.mu) {
            cosine_valid = cosine_valid && mu >= -1.0 && mu <= 1.0;
        }
        const bool expected = r.at_cosines ? (r.mu.empty() || !cosine_valid) : (r.nang < 2 || r.nang > 20000);
        if (!expected) {
            fail("an unexpected call error", n, r);
        }
        return 0;
    }
    const Outputs threaded = call(r, threads);
    if (threaded.returned != first.returned || threaded.status != first.status) {
        fail("thread counts disagree on the statuses", n, r);
    }
    for (int k = 0; k < 4; ++k) {
        if (!same(first.q[k], threaded.q[k], 0, n) || !same(first.s[k], threaded.s[k], 0, n * row)) {
            fail("thread counts disagree on the bits", n, r);
        }
    }

    int rejected = 0;
    // The efficiencies do not depend on the grid: the smallest one serves
    // where no grid amplitudes are compared.
    const int mie_nang = (r.at_cosines || !r.amplitudes) ? 2 : r.nang;
    const std::size_t mie_row = 2 * std::size_t(mie_nang) - 1;
    std::vector<float> a(4 * mie_row);
    for (std::size_t i = 0; i < n; ++i) {
        float q[4] = {canary(), canary(), canary(), canary()};
        std::fill(a.begin(), a.end(), canary());
        mie(mie_nang, r.x[i], r.m_re[i], r.m_im[i], &q[1], &q[0], &q[2], &q[3], a.data(), a.data() + mie_row,
            a.data() + 2 * mie_row, a.data() + 3 * mie_row);
        const bool mie_accepted = !is_canary(q[0]);
        const bool accepted = !is_canary(first.q[0][i]);
        if (accepted != mie_accepted) {
            fail("accepted by one of mie and the batch only", i, r);
        }
        if (r.with_status && (first.status[i] == 0) != accepted) {
            fail("status disagrees with the outputs", i, r);
        }
        if (!accepted) {
            ++rejected;
            if (!all_canary(first, i, row)) {
                fail("a rejected sphere's outputs were written", i, r);
            }
            continue;
        }
        for (int k = 0; k < 4; ++k) {
            if (std::memcmp(&q[k], &first.q[k][i], sizeof(float)) != 0) {
                fail("efficiencies differ from mie", i, r);
            }
        }
        if (!r.at_cosines && r.amplitudes) {
            for (int k = 0; k < 4; ++k) {
                if (std::memcmp(a.data() + k * mie_row, first.s[k].data() + i * row, row * sizeof(float)) != 0) {
                    fail("amplitudes differ from mie", i, r);
                }
            }
        }
        for (const auto& v : first.s) {
            for (std::size_t k = 0; k < row; ++k) {
                if (is_canary(v[i * row + k])) {
                    fail("an accepted sphere's amplitude was left unwritten", i, r);
                }
            }
        }
    }
    if (first.returned != rejected) {
        fail("the return value is not the number of rejected spheres", n, r);
    }

    float c[4][4000];
    const int terms = quenlite_coefficients(r.x[0], r.m_re[0], r.m_im[0], 4000, c[0], c[1], c[2], c[3]);
    if ((terms > 0) == is_canary(first.q[0][0])) {
        fail("coefficients disagree with acceptance", 0, r);
    }
    return 0;
}
