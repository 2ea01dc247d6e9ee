// The library's own sin and cos (series/sine_cosine.h) round correctly.
// Each row's reference is the double nearest the true value, from Machin's
// formula for pi and the Taylor series in exact rational arithmetic (Python
// fractions, to 2^-200). The first rows are floats that glibc 2.36 rounds
// the other way (its sin or cos there is 0.500001 ulp off or so): the
// boundary cases a lax evaluation gets wrong. Then arguments near multiples
// of pi/2, where the reduction must keep its accuracy, and the ends of the
// domain.
#include "series/sine_cosine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

struct Row {
    double x;
    double sin;
    double cos;
};

const Row kRows[] = {
    {0x1.d565480000000p-12, 0x1.d56546f8fb51bp-12, 0x1.fffffca353bf1p-1},
    {0x1.8d3f200000000p-11, 0x1.8d3f1d824f792p-11, 0x1.fffff65e4ca47p-1},
    {0x1.f292520000000p-11, 0x1.f2924d134d221p-11, 0x1.fffff0d409a89p-1},
    {0x1.c4fa1a0000000p-10, 0x1.c4fa0b3a09ec7p-10, 0x1.ffffcde7becebp-1},
    {0x1.086d6a0000000p-7, 0x1.086cadeb0facdp-7, 0x1.fffbbb7a1efe5p-1},
    {0x1.0f68c00000000p-7, 0x1.0f67f49f99215p-7, 0x1.fffb8105e9ca7p-1},
    {0x1.17ce4a0000000p-7, 0x1.17cd6b28656a1p-7, 0x1.fffb38b4b9049p-1},
    {0x1.1b72820000000p-7, 0x1.1b719a57fbd44p-7, 0x1.fffb18a8866cbp-1},
    {0x1.003cd60000000p+0, 0x1.af16fa1bba059p-1, 0x1.143c1709398f9p-1},
    {0x1.004ea20000000p+0, 0x1.af2a2d2e72c52p-1, 0x1.141e1e5172da7p-1},
    {0x1.004ffc0000000p+0, 0x1.af2ba25d9defbp-1, 0x1.141bd79175987p-1},
    {0x1.00686a0000000p+0, 0x1.af45f9a728a05p-1, 0x1.13f2b0f3b4db9p-1},
    {0x1.0000780000000p+3, 0x1.fa8c12987612ep-1, -0x1.2a199a3379a69p-3},
    {0x1.0001320000000p+3, 0x1.fa8a6149d5267p-1, -0x1.2a479b587d4edp-3},
    {0x1.00050c0000000p+3, 0x1.fa8163eef8af7p-1, -0x1.2b3b784e22793p-3},
    {0x1.0030a80000000p+3, 0x1.fa199b0c555c1p-1, -0x1.36036b6dc2325p-3},
    {0x1.0006280000000p+7, 0x1.6ce10baf4dbdbp-1, -0x1.672d01142a7b1p-1},
    {0x1.0009820000000p+7, 0x1.6a85260909919p-1, -0x1.698e7cc375198p-1},
    {0x1.000ab40000000p+7, 0x1.69accf2eab3dep-1, -0x1.6a66e5b7ad50dp-1},
    {0x1.000aee0000000p+7, 0x1.6983bf34a78fep-1, -0x1.6a8fdbf7c927dp-1},
    {0x1.0004480000000p+11, -0x1.77f5add142501p-3, 0x1.f74c8c0124f33p-1},
    {0x1.0004ca0000000p+11, -0x1.57f74b783cefbp-3, 0x1.f8ba244e8cb1ep-1},
    {0x1.0014780000000p+11, 0x1.4351ce75b1b5fp-2, 0x1.e5cf0885403abp-1},
    {0x1.0026080000000p+11, 0x1.875bbc71bb97dp-1, 0x1.4a200cfc0d141p-1},
    {0x1.0c6f7a0b5ed8dp-20, 0x1.0c6f7a0b5ea7ap-20, 0x1.fffffffffee68p-1},
    {0x1.0000000000000p-20, 0x1.ffffffffffaabp-21, 0x1.ffffffffff000p-1},
    {0x1.0000000000000p-1, 0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
    {0x1.0000000000000p+0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
    {0x1.921fb54442d18p+0, 0x1.0000000000000p+0, 0x1.1a62633145c07p-54},
    {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53, -0x1.0000000000000p+0},
    {0x1.6300000000000p+8, -0x1.f9bd0307d1de3p-16, -0x1.fffffffc18e4cp-1},
    {0x1.921fb60000000p+0, 0x1.ffffffffffff7p-1, -0x1.777a5cf72ceccp-25},
    {0x1.6d00000000000p+11, -0x1.fce275845186ap-1, -0x1.c32a166271fc1p-4},
    {0x1.9639000000000p+16, -0x1.40efdf1eb8de7p-16, 0x1.fffffffe6da77p-1},
    {0x1.fffffe0000000p+19, 0x1.1566584a3fd94p-2, 0x1.ecdaf47bd0923p-1},
};

std::uint64_t bits(double v)
{
    std::uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

TEST(sine_cosine_test, rounds_correctly_where_a_lax_evaluation_does_not)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << "x = " << row.x);
        const quenlite::SineCosine sc = quenlite::sine_cosine(row.x);
        EXPECT_EQ(bits(sc.sin), bits(row.sin)) << std::hexfloat << sc.sin;
        EXPECT_EQ(bits(sc.cos), bits(row.cos)) << std::hexfloat << sc.cos;
        EXPECT_EQ(bits(quenlite::cosine(row.x)), bits(row.cos));
        // sin is odd and cos even.
        const quenlite::SineCosine minus = quenlite::sine_cosine(-row.x);
        EXPECT_EQ(bits(minus.sin), bits(-row.sin));
        EXPECT_EQ(bits(minus.cos), bits(row.cos));
    }
}

// Over a sweep of every quadrant and binade of the domain, no result is
// more than one ulp from the C library's (itself within one ulp of the
// true value): a wrong quadrant, sign or table point would be far off.
TEST(sine_cosine_test, stays_within_an_ulp_of_the_c_library_over_the_domain)
{
    long worst = 0;
    double worst_x = 0.0;
    for (double x = 0x1p-20; x < 0x1p20; x *= 1.0001) {
        const quenlite::SineCosine sc = quenlite::sine_cosine(x);
        const long ds = std::labs(static_cast<long>(bits(sc.sin) - bits(std::sin(x))));
        const long dc = std::labs(static_cast<long>(bits(sc.cos) - bits(std::cos(x))));
        if (std::signbit(sc.sin) != std::signbit(std::sin(x)) || std::signbit(sc.cos) != std::signbit(std::cos(x))) {
            ADD_FAILURE() << std::hexfloat << "sign of sin or cos at x = " << x;
        }
        if (ds > worst || dc > worst) {
            worst = ds > dc ? ds : dc;
            worst_x = x;
        }
    }
    EXPECT_LE(worst, 1) << std::hexfloat << "at x = " << worst_x;
}

TEST(sine_cosine_test, keeps_the_sign_of_zero_and_passes_other_arguments_on)
{
    EXPECT_EQ(bits(quenlite::sine_cosine(-0.0).sin), bits(-0.0));
    EXPECT_EQ(quenlite::sine_cosine(0.0).cos, 1.0);
    EXPECT_TRUE(std::isnan(quenlite::sine_cosine(NAN).sin));
    EXPECT_TRUE(std::isnan(quenlite::sine_cosine(INFINITY).cos));
    EXPECT_EQ(bits(quenlite::sine_cosine(0x1p30).sin), bits(std::sin(0x1p30)));
}

}  // namespace
