// Coverage-guided fuzzing of the exported mie.
//
// Input: 16 bytes or more, read as nang (any int), x, Re m and Im m (any
// float bit patterns); a 17th byte, when present, picks how the host's
// arrays are sized. Checks, on every input:
//  - a rejected request changes nothing the host owns: four efficiencies
//    and canary-filled arrays intact;
//  - an accepted one writes all four efficiencies and every one of the
//    2*nang-1 elements of each array, and nothing past them: the arrays are
//    allocated to exactly that size, so AddressSanitizer sees any overrun;
//  - the same input twice gives the same bits;
//  - small requests give the bits of the reference code path;
//  - physical input (finite x > 0 within the limits, 0 < Re m <= 100,
//    0 <= Im m <= 100) gives finite outputs and qsca >= 0.
#include "quenlite.h"

#include "bhmie.h"

#include "canary.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Host {
    float eff[4];
    std::vector<float> arr[4];
};

Host call(int nang, float x, float m_re, float m_im, std::size_t size)
{
    Host h;
    for (float& e : h.eff) {
        e = canary();
    }
    for (auto& a : h.arr) {
        a.assign(size, canary());
    }
    mie(nang, x, m_re, m_im, &h.eff[0], &h.eff[1], &h.eff[2], &h.eff[3], h.arr[0].data(), h.arr[1].data(),
        h.arr[2].data(), h.arr[3].data());
    return h;
}

bool same(const Host& a, const Host& b)
{
    if (std::memcmp(a.eff, b.eff, sizeof a.eff) != 0) {
        return false;
    }
    for (int k = 0; k < 4; ++k) {
        if (a.arr[k].size() != b.arr[k].size() ||
            std::memcmp(a.arr[k].data(), b.arr[k].data(), a.arr[k].size() * sizeof(float)) != 0) {
            return false;
        }
    }
    return true;
}

[[noreturn]] void fail(const char* what, int nang, float x, float m_re, float m_im)
{
    std::fprintf(stderr, "check failed: %s (nang=%d x=%a m=%a%+ai)\n", what, nang, double{x}, double{m_re},
                 double{m_im});
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 16) {
        return 0;
    }
    std::int32_t nang;
    float x, m_re, m_im;
    std::memcpy(&nang, data, 4);
    std::memcpy(&x, data + 4, 4);
    std::memcpy(&m_re, data + 8, 4);
    std::memcpy(&m_im, data + 12, 4);
    // Most inputs get a moderate angle count; the rest keep the whole range.
    if (size > 16 && (data[16] & 1) == 0) {
        nang = static_cast<std::int32_t>(static_cast<std::uint32_t>(nang) % 64u);
    }
    const bool grid_fits = nang >= 1 && nang <= static_cast<std::int32_t>(quenlite::MXNANG);
    const std::size_t count = grid_fits ? 2 * static_cast<std::size_t>(nang) - 1 : 1;

    std::FILE* out = std::freopen("/dev/null", "w", stdout);
    (void)out;
    const Host first = call(nang, x, m_re, m_im, count);
    const Host again = call(nang, x, m_re, m_im, count);
    if (!same(first, again)) {
        fail("same input, different bits", nang, x, m_re, m_im);
    }

    int written = 0;
    for (float e : first.eff) {
        written += !is_canary(e);
    }
    if (written == 0) {
        for (const auto& a : first.arr) {
            for (float v : a) {
                if (!is_canary(v)) {
                    fail("rejected request wrote an array", nang, x, m_re, m_im);
                }
            }
        }
        return 0;
    }
    if (written != 4 || !grid_fits) {
        fail("accepted request wrote only some efficiencies", nang, x, m_re, m_im);
    }
    for (const auto& a : first.arr) {
        for (float v : a) {
            if (is_canary(v)) {
                fail("accepted request left an array element unwritten", nang, x, m_re, m_im);
            }
        }
    }

    const bool physical = std::isfinite(x) && x > 0 && m_re > 0 && m_re <= 100 && m_im >= 0 && m_im <= 100;
    if (physical) {
        for (float e : first.eff) {
            if (!std::isfinite(e)) {
                fail("physical input gave a non-finite efficiency", nang, x, m_re, m_im);
            }
        }
        for (const auto& a : first.arr) {
            for (float v : a) {
                if (!std::isfinite(v)) {
                    fail("physical input gave a non-finite amplitude", nang, x, m_re, m_im);
                }
            }
        }
        if (!(first.eff[0] >= 0)) {
            fail("negative qsca", nang, x, m_re, m_im);
        }
    }

    // The reference path, where it is cheap enough.
    const double nstop = std::fabs(double{x}) + 4.0 * std::cbrt(std::fabs(double{x})) + 2.0;
    if (nstop * nang <= 2e4) {
        std::vector<quenlite::CSingle> s1(count + 1), s2(count + 1);
        float q[4];
        quenlite::bhmie_on_path(quenlite::CodePath::literal, x, quenlite::Complex(m_re, m_im),
                                static_cast<std::uint32_t>(nang), s1.data(), s2.data(), &q[1], &q[0], &q[2], &q[3]);
        if (std::memcmp(q, first.eff, sizeof q) != 0) {
            fail("efficiencies differ from the reference path", nang, x, m_re, m_im);
        }
        for (std::size_t k = 0; k < count; ++k) {
            const float want[4] = {s1[k + 1].re, s1[k + 1].im, s2[k + 1].re, s2[k + 1].im};
            for (int a = 0; a < 4; ++a) {
                if (std::memcmp(&want[a], &first.arr[a][k], sizeof(float)) != 0) {
                    fail("amplitudes differ from the reference path", nang, x, m_re, m_im);
                }
            }
        }
    }
    return 0;
}
