// The promised bits themselves: a committed table of requests across the
// regimes with the exact bits of every efficiency and a digest of every
// amplitude, made once from the reference path (generate_pinned_bits.cpp).
// The paths test only compares paths with one another, so a change to code
// they share (a rounding point of the normalisation, the order of a
// product) passes it; it cannot pass this table.
#include "core_run.h"
#include "pinned_bits.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace quenlite_test;

const PinnedRow kPinned[] = {
#include "pinned_bits_table.inc"
};

std::string hex_bits(std::uint32_t b)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", b);
    return text;
}

void expect_pinned_bits(quenlite::CodePath path)
{
    const char* names[4] = {"qext", "qsca", "qback", "gsca"};
    for (const PinnedRow& row : kPinned) {
        SCOPED_TRACE(row.regime);
        const CoreRun r = run_core_on(path, row.x, {row.m_re, row.m_im}, row.nang);
        ASSERT_TRUE(r.computed);
        const float got[4] = {r.qext, r.qsca, r.qback, r.gsca};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(hex_bits(bits_of(got[k])), hex_bits(row.q[k])) << names[k] << " = " << got[k];
        }
        EXPECT_EQ(amplitude_digest(r.s1.data(), r.s2.data(), row.nang), row.amplitudes) << "S1, S2";
    }
}

TEST(pinned_bits_test, the_reference_path_gives_the_committed_bits)
{
    expect_pinned_bits(quenlite::CodePath::literal);
}

TEST(pinned_bits_test, the_dispatched_path_gives_the_committed_bits)
{
    expect_pinned_bits(quenlite::active_code_path());
}

}  // namespace
