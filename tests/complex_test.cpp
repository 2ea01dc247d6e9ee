// The complex operations against exact expected bits. Every expected value
// here is exactly representable and either follows from the operation's
// definition by hand or is a known closed form (noted per row).
#include "csingle.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using quenlite::CSingle;
using namespace quenlite;
using quenlite_test::bits_of;

// As an expected value this stands for any not-a-number. The last test also relies on its sign
// bit.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The operation is held as a callable, so it runs inside the test loop, under the trace that names
// the row, and not while the table is being built.
struct Row {
    const char* what;
    std::function<CSingle()> compute;
    CSingle want;  // compared bit for bit; any not-a-number matches not-a-number
};

// Lets a float result such as Cabs share the complex table. Both sides then carry +0 as imaginary
// part, so only the real part tests anything.
CSingle of(float v) { return CSingle{v, 0.0f}; }

// Plain == would let -0 pass for +0 and would reject a not-a-number against itself. Comparing bits
// keeps the sign of zero significant, which the Conjg and Csqrt rows depend on. A not-a-number
// where a number is wanted still fails, because the bits differ.
bool same(float got, float want)
{
    if (std::isnan(want)) {
        return std::isnan(got);
    }
    return bits_of(got) == bits_of(want);
}

// 1 + 2^-13 and 1 - 2^-13: their product 1 - 2^-26 rounds to 1 in float,
// so only a product formed in double leaves -2^-26 after subtracting 1.
const float kUp = 1.0f + 0x1p-13f;
// With 1 as both imaginary parts, the row's real part is kUp * kDown - 1 and its imaginary part
// kUp + kDown = 2.
const float kDown = 1.0f - 0x1p-13f;

// Worked rows: (1+2i)/(1+i) = (1+2i)(1-i)/2 = 1.5+0.5i. In "Cadd rounds once", 2^-24 is half a
// unit in the last place of 1, and the tie goes to the even neighbour, 1. For Csqrt of -4-0i the
// sign of the zero lands on the real part and the imaginary part stays +2, whereas C's csqrt gives
// 0-2i.
const Row kRows[] = {
    {"Complex keeps both parts", [] { return Complex(-0.0f, 3.5f); }, {-0.0f, 3.5f}},
    {"Cadd", [] { return Cadd({1, 2}, {3, -4}); }, {4, -2}},
    {"Cadd rounds once", [] { return Cadd({1.0f, 0}, {0x1p-24f, 0}); }, {1.0f, 0}},
    {"Csub", [] { return Csub({1, 2}, {3, -4}); }, {-2, 6}},
    {"Cmul", [] { return Cmul({1, 2}, {3, 4}); }, {-5, 10}},
    {"Cmul forms products in double", [] { return Cmul({kUp, 1}, {kDown, 1}); }, {-0x1p-26f, 2.0f}},
    {"Cdiv second branch |b.re| < |b.im|", [] { return Cdiv({-5, 10}, {3, 4}); }, {1, 2}},
    {"Cdiv equal magnitudes take the first branch", [] { return Cdiv({1, 2}, {1, 1}); }, {1.5f, 0.5f}},
    {"Cdiv conjugate divisor", [] { return Cdiv({1, 2}, {1, -1}); }, {-0.5f, 1.5f}},
    {"Cdiv by zero is not-a-number", [] { return Cdiv({1, 0}, {0, 0}); }, {kNaN, kNaN}},
    {"Cdiv near the top of the range", [] { return Cdiv({3e38f, 3e38f}, {3e38f, 3e38f}); }, {1, 0}},
    {"Cdiv subnormal parts", [] { return Cdiv({0x1p-149f, 0}, {0x1p-149f, 0x1p-149f}); }, {0.5f, -0.5f}},
    {"Cdiv not-a-number divisor", [] { return Cdiv({1, 1}, {kNaN, 1}); }, {kNaN, kNaN}},
    {"Cabs 3-4-5", [] { return of(Cabs({3, 4})); }, of(5)},
    {"Cabs 4-3-5 (other branch)", [] { return of(Cabs({-4, 3})); }, of(5)},
    {"Cabs pure imaginary", [] { return of(Cabs({0, -2})); }, of(2)},
    {"Cabs pure real", [] { return of(Cabs({-2, 0})); }, of(2)},
    {"Cabs subnormal part stays exact", [] { return of(Cabs({0, 0x1p-149f})); }, of(0x1p-149f)},
    // 2e38 * sqrt(2) rounded to float; the naive form would overflow.
    {"Cabs near the top of the range", [] { return of(Cabs({2e38f, 2e38f})); },
     of(static_cast<float>(double{2e38f} * 1.4142135623730951))},
    {"Cabs not-a-number real part", [] { return of(Cabs({kNaN, 1})); }, of(kNaN)},
    {"Cabs not-a-number with zero", [] { return of(Cabs({kNaN, 0})); }, of(kNaN)},
    {"Cabs zero with not-a-number", [] { return of(Cabs({0, kNaN})); }, of(kNaN)},
    {"Csqrt zero", [] { return Csqrt({0, 0}); }, {0, 0}},
    {"Csqrt negative zeros give +0", [] { return Csqrt({-0.0f, -0.0f}); }, {0, 0}},
    {"Csqrt 3+4i", [] { return Csqrt({3, 4}); }, {2, 1}},
    {"Csqrt -3+4i", [] { return Csqrt({-3, 4}); }, {1, 2}},
    {"Csqrt -3-4i", [] { return Csqrt({-3, -4}); }, {1, -2}},
    {"Csqrt -4+0i", [] { return Csqrt({-4, 0.0f}); }, {0.0f, 2}},
    {"Csqrt -4-0i", [] { return Csqrt({-4, -0.0f}); }, {-0.0f, 2}},
    {"Csqrt 2i", [] { return Csqrt({0, 2}); }, {1, 1}},
    {"Csqrt -0+2i takes the right half-plane", [] { return Csqrt({-0.0f, 2}); }, {1, 1}},
    {"Conjg flips a zero", [] { return Conjg({1, 0}); }, {1, -0.0f}},
    {"Conjg", [] { return Conjg({1, -2}); }, {1, 2}},
    {"RCmul", [] { return RCmul(-2, {1.5f, -3}); }, {-3, 6}},
};

TEST(complex_test, every_operation_gives_the_defined_bits)
{
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.what);
        const CSingle got = row.compute();
        // The parts are checked separately and without stopping, so one run reports every wrong
        // part of every row.
        EXPECT_TRUE(same(got.re, row.want.re)) << "re " << got.re << " want " << row.want.re;
        EXPECT_TRUE(same(got.im, row.want.im)) << "im " << got.im << " want " << row.want.im;
    }
}

// This needs its own test because same() accepts a not-a-number of either sign, so a table row
// could not see the flip.
TEST(complex_test, conjugate_flips_the_sign_of_a_not_a_number)
{
    const CSingle c = Conjg({1, kNaN});
    EXPECT_TRUE(std::isnan(c.im));
    EXPECT_NE(std::signbit(c.im), std::signbit(kNaN));
}

}  // namespace
