// Elementary and special functions from +, -, *, / and sqrt alone.
//
// Every approximation below is a polynomial fitted by Chebyshev
// interpolation at 40 digits and rounded once to double
// (tests/population/make_elementary_coefficients.py prints them and their
// measured error; the errors quoted beside each set are that script's).
// Where a result needs more than a double's precision on the way (the
// argument of exp in pow and erfc, the logarithm in lgamma and in the
// incomplete gamma functions' prefactor), it is carried as an unevaluated
// sum of two doubles, formed with the exact two-sum and two-product
// (Dekker's splitting, no fused multiply-add).
//
// Errors measured against 50-digit references (elementary_test, ulps of the
// result): exp_d, expm1_d, log_d, log1p_d, pow_d, cos_d, sin_d and
// cos_degrees below 0.8 ulp; erf_d below 0.7; log_erfc_d below 1.7; erfc_d and
// lgamma_d (in relative terms near its zeros too) below 2.1; gamma_p and
// gamma_q below 8 ulps plus 0.06 times their condition number.
#include "elementary.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "elementary_tables.h"

#ifdef __FAST_MATH__
#error "the population engine's functions need IEEE arithmetic: build without -ffast-math"
#endif
static_assert(FLT_EVAL_METHOD == 0, "excess precision would change the rounding points");

namespace quenlite {
namespace population {

namespace {

constexpr double kInf = __builtin_inf();
constexpr double kNaN = __builtin_nan("");

std::uint64_t bits_of(double x)
{
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

double from_bits(std::uint64_t u)
{
    double x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

bool is_nan(double x) { return x != x; }

double abs_d(double x) { return from_bits(bits_of(x) & 0x7FFFFFFFFFFFFFFFull); }

// 2^k for -1022 <= k <= 1023.
double power_of_two(int k) { return from_bits(static_cast<std::uint64_t>(k + 1023) << 52); }

// y 2^k with one rounding, for y of moderate size and -2100 < k < 2100:
// the first factor keeps the product normal (and exact), so only the last
// multiplication rounds, into the subnormals when it must.
double scale(double y, int k)
{
    if (k > 1000) {
        y *= power_of_two(1000);
        k -= 1000;
        if (k > 1000) {
            y *= power_of_two(1000);
            k -= 1000;
        }
        return y * power_of_two(k > 1023 ? 1023 : k);
    }
    if (k < -1000) {
        y *= power_of_two(-1000);
        k += 1000;
        if (k < -1000) {
            y *= power_of_two(-1000);
            k += 1000;
        }
        return y * power_of_two(k < -1022 ? -1022 : k);
    }
    return y * power_of_two(k);
}

// Unevaluated sum hi + lo, |lo| <= ulp(hi) / 2.
struct Double2 {
    double hi;
    double lo;
};

Double2 two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

Double2 fast_two_sum(double a, double b)  // |a| >= |b|
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// The exact product (|a|, |b| below 2^995 so that the split cannot overflow).
Double2 two_prod(double a, double b)
{
    constexpr double kSplitter = 134217729.0;  // 2^27 + 1
    const double p = a * b;
    const double ca = kSplitter * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = kSplitter * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

// ------------------------------------------------------------------
// exp
// ------------------------------------------------------------------

// x = (64 k + j) ln2/64 + r, |r| <= ln2/128, e^x = 2^k 2^(j/64) e^r.
constexpr double kInvLn2N = 0x1.71547652b82fep+6;      // 64 / ln2
constexpr double kLn2NHead = 0x1.62e42fefa0000p-7;     // ln2/64 to 36 bits: k ln2/64 is exact
constexpr double kLn2NRest = 0x1.cf79abc9e3b3ap-46;    // 2.5728046223276689502e-14
constexpr double kRoundShift = 0x1.8p52;                // adding it rounds to an integer

// e^r - 1 = r + r^2 g(r), |r| <= ln2/128: the error of r^2 g is below
// 2^-61.4 of e^r - 1 itself, so that expm1 near 0 gets it too.
constexpr double kExpG[5] = {
    0x1.0000000000000p-1,   // 0.5
    0x1.5555555554dd4p-3,   // 0.16666666666661334
    0x1.5555555555195p-5,   // 0.041666666666660003
    0x1.111120af69dd1p-7,   // 0.0083333406062839083
    0x1.6c16d10a6f781p-10,  // 0.0013888897980076367
};

// e^r - 1 for |r| <= ln2/128.
double exp_kernel(double r)
{
    const double r2 = r * r;
    const double g = (kExpG[0] + r * kExpG[1]) + r2 * ((kExpG[2] + r * kExpG[3]) + r2 * kExpG[4]);
    return r + r2 * g;
}

// e^(hi + lo) = y 2^k for |hi| <= 746, |lo| <= 2^-40 |hi| + 2^-60: y in
// [0.99, 2.01], relative error below 0.52 ulp before the final rounding.
// With minus_one, returns e^(hi + lo) - 1 instead (k = 0), accurate in
// relative terms near 0.
struct ExpParts {
    double y;
    int k;
};

ExpParts exp_parts(double hi, double lo)
{
    double kd = hi * kInvLn2N + kRoundShift;
    kd -= kRoundShift;
    const std::int64_t ki = static_cast<std::int64_t>(kd);
    const double r = (hi - kd * kLn2NHead) - kd * kLn2NRest + lo;
    const int j = static_cast<int>(ki & 63);
    const int k = static_cast<int>((ki - j) / 64);
    const double p = exp_kernel(r);
    const double t_head = kExp2Table[j][0];
    const double t_rest = kExp2Table[j][1];
    return {t_head + (t_rest + t_head * p), k};
}

// e^(hi + lo), overflow and underflow included.
double exp_two(double hi, double lo)
{
    if (is_nan(hi)) {
        return hi;
    }
    if (hi > 710.0) {
        return kInf;
    }
    if (hi < -746.0) {
        return 0.0;
    }
    const ExpParts e = exp_parts(hi, lo);
    return scale(e.y, e.k);
}

// ------------------------------------------------------------------
// log
// ------------------------------------------------------------------

// Splits a positive finite x as 2^k m, m in [sqrt(2)/2, sqrt(2)).
void reduce_sqrt2(double x, int* k, double* m)
{
    std::uint64_t ix = bits_of(x);
    int adjust = 0;
    if (ix < 0x0010000000000000ull) {  // subnormal: scale into the normals
        ix = bits_of(x * 0x1p54);
        adjust = -54;
    }
    constexpr std::uint64_t kHalfSqrt2 = 0x3FE6A09E667F3BCDull;  // sqrt(2)/2
    const std::uint64_t t = ix - kHalfSqrt2;
    const int e = static_cast<int>(static_cast<std::int64_t>(t) >> 52);
    *k = e + adjust;
    *m = from_bits(ix - (static_cast<std::uint64_t>(static_cast<std::int64_t>(e)) << 52));
}

// log(1 + f) = 2 atanh(u), u = f/(2 + f), |u| <= 3 - 2 sqrt(2); with
// 2 atanh(u) = 2u + u z R1(z), z = u^2, and 2u = f - u f:
//   log(1 + f) = f - (f^2/2 - u (f^2/2 + z R1(z))).
// R1's relative error is below 2^-54 (its own size is 2/3), and z R1(z)
// contributes less than 2^-7.8 of the logarithm.
constexpr double kLogR1[8] = {
    0x1.5555555555555p-1,  // 0.66666666666666663
    0x1.9999999999a38p-2,  // 0.40000000000000879
    0x1.2492492476cccp-2,  // 0.28571428570803614
    0x1.c71c720159177p-3,  // 0.22222222391713917
    0x1.745cf9048dd95p-3,  // 0.18181795640132906
    0x1.3b1c355a8f7a2p-3,  // 0.15386239702814658
    0x1.0fbe95d716020p-3,  // 0.13268773138656886
    0x1.0c039c49989c6p-3,  // 0.13086626147840102
};
constexpr double kLn2Head = 0x1.62e42ff000000p-1;   // ln 2 to 32 bits: k ln2 is exact
constexpr double kLn2Rest = -0x1.718432a1b0e26p-35;  // -4.2009150726810847292e-11

// z R1(z): the series of 2 atanh(u) beyond 2u, over u.
double log_tail(double z)
{
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const double a = (kLogR1[0] + z * kLogR1[1]) + z2 * (kLogR1[2] + z * kLogR1[3]);
    const double b = (kLogR1[4] + z * kLogR1[5]) + z2 * (kLogR1[6] + z * kLogR1[7]);
    return z * (a + z4 * b);
}

// k ln2 + log(1 + f) + c, for f in [sqrt(2)/2 - 1, sqrt(2) - 1] and a small
// correction c.
double log_kernel(int k, double f, double c)
{
    const double u = f / (2.0 + f);
    const double hfsq = 0.5 * f * f;
    const double kd = k;
    return kd * kLn2Head + (f - (hfsq - (u * (hfsq + log_tail(u * u)) + (kd * kLn2Rest + c))));
}

// The two-part logarithm, to about 2^-68 relative: x = 2^k z, z in
// [0.6875, 1.375), c the table's reciprocal of z's subinterval centre,
// r = z c - 1 exactly as a two-part sum (|r| <= 2^-7), and
//   log x = k ln2 - log c + log1p(r),
//   log1p(r) = r - r^2/2 + r^3 P(r), P's relative error below 2^-53.7.
constexpr double kLog1pP[7] = {
    0x1.5555555555555p-2,   // 0.33333333333333331
    -0x1.000000000002dp-2,  // -0.2500000000000025
    0x1.99999999999ebp-3,   // 0.20000000000000226
    -0x1.5555554a21e57p-3,  // -0.16666666634067681
    0x1.2492491a63858p-3,   // 0.14285714256078808
    -0x1.000599b0ef46fp-3,  // -0.12501068183147221
    0x1.c726a07dd3b00p-4,   // 0.11112082187649364
};
constexpr double kLn2Head42 = 0x1.62e42fefa3800p-1;  // ln 2 to 42 bits
constexpr double kLn2Rest42 = 0x1.ef35793c76730p-45;  // 5.4979230187083711747e-14

// The one-part logarithm's log1p(r) = r + r^2 Q(r), |r| <= 2^-7: the error
// of r^2 Q is below 2^-57 of log1p(r).
constexpr double kLogQ[6] = {
    -0x1.0000000000008p-1,  // -0.50000000000000089
    0x1.5555555555564p-2,   // 0.33333333333333415
    -0x1.fffffff6ffd66p-3,  // -0.24999999973804704
    0x1.999999919973cp-3,   // 0.19999999976715255
    -0x1.555b556aef384p-3,  // -0.16667811138713884
    0x1.24979e8d8acaep-3,   // 0.14286731595470797
};

// log x for a positive finite x, as hi + lo.
Double2 log_two(double x)
{
    std::uint64_t ix = bits_of(x);
    int adjust = 0;
    if (ix < 0x0010000000000000ull) {
        ix = bits_of(x * 0x1p54);
        adjust = -54;
    }
    constexpr std::uint64_t kOffset = 0x3FE6000000000000ull;  // 0.6875
    const std::uint64_t t = ix - kOffset;
    const int i = static_cast<int>((t >> 45) & 127);
    const int e = static_cast<int>(static_cast<std::int64_t>(t) >> 52);
    const double z = from_bits(ix - (t & 0xFFF0000000000000ull));
    const double c = kLogTable[i][0];
    const Double2 zc = two_prod(z, c);
    const Double2 r = fast_two_sum(zc.hi - 1.0, zc.lo);  // z c - 1 is exact: zc.hi is in [0.99, 1.01]
    const Double2 sq = two_prod(r.hi, r.hi);
    double p = kLog1pP[6];
    for (int n = 5; n >= 0; --n) {
        p = p * r.hi + kLog1pP[n];
    }
    const double cube = sq.hi * r.hi * p;
    const double kd = e + adjust;
    // Heads first, in decreasing size where they can cancel.
    Double2 s = two_sum(kd * kLn2Head42, kLogTable[i][1]);
    Double2 u = two_sum(s.hi, r.hi);
    Double2 v = two_sum(u.hi, -0.5 * sq.hi);
    const double rest = s.lo + u.lo + v.lo + kd * kLn2Rest42 + kLogTable[i][2] + r.lo - 0.5 * sq.lo -
                        r.hi * r.lo + cube;
    return fast_two_sum(v.hi, rest);
}

// ------------------------------------------------------------------
// sin and cos
// ------------------------------------------------------------------

// sin r = r + r^3 S(z), cos r = 1 - z/2 + z^2 C(z), z = r^2 <= (pi/4)^2;
// relative errors of S and C below 2^-53.9, of sin and cos (before their
// last rounding) below 2^-56.
constexpr double kSinS[7] = {
    -0x1.5555555555555p-3,   // -0.16666666666666666
    0x1.1111111111110p-7,    // 0.0083333333333333315
    -0x1.a01a01a019938p-13,  // -0.00019841269841265065
    0x1.71de3a546095bp-19,   // 2.7557319219339167e-6
    -0x1.ae645412c560cp-26,  // -2.5052106232447578e-8
    0x1.61217f0b800d5p-33,   // 1.6058531618986147e-10
    -0x1.ab17d404de5b3p-41,  // -7.5866971177069183e-13
};
constexpr double kCosC[7] = {
    0x1.5555555555555p-5,    // 0.041666666666666664
    -0x1.6c16c16c16c16p-10,  // -0.0013888888888888887
    0x1.a01a01a019d0ap-16,   // 2.4801587301584645e-5
    -0x1.27e4fb7712d65p-22,  // -2.7557319221402824e-7
    0x1.1eed8deb97a97p-29,   // 2.0876755791080422e-9
    -0x1.9394ba0cd6ed5p-37,  // -1.1470460887609959e-11
    0x1.ab785b00b4646p-45,   // 4.7458719020432915e-14
};

double poly7(const double* c, double z)
{
    const double z2 = z * z;
    const double a = (c[0] + z * c[1]) + z2 * (c[2] + z * c[3]);
    const double b = (c[4] + z * c[5]) + z2 * c[6];
    return a + (z2 * z2) * b;
}

// sin(r + rl), |r| <= pi/4, |rl| <= ulp(r).
double sin_kernel(double r, double rl)
{
    const double z = r * r;
    const double v = z * r;
    return r + (rl * (1.0 - 0.5 * z) + v * poly7(kSinS, z));
}

// cos(r + rl), |r| <= pi/4, |rl| <= ulp(r): r^2 is taken exactly, so that
// 1 - r^2/2 rounds once.
double cos_kernel(double r, double rl)
{
    const Double2 z = two_prod(r, r);
    const double hz = 0.5 * z.hi;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + (z.hi * z.hi * poly7(kCosC, z.hi) - (0.5 * z.lo + r * rl)));
}

// pi/2 in three parts of 33, 33 and 53 bits: k p1 and k p2 are exact for
// |k| < 2^20; p1 + p2 + p3 is within 1.0e-37 of pi/2.
constexpr double kPio2Part1 = 0x1.921fb54400000p+0;   // 1.5707963267341256142
constexpr double kPio2Part2 = 0x1.0b4611a600000p-34;  // 6.0771005063039659766e-11
constexpr double kPio2Part3 = 0x1.3198a2e037073p-69;  // 2.0222662487959506315e-21
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;   // 0.63661977236758134

// x = q pi/2 + r + rl, for |x| <= 1e6: the reduced argument's absolute
// error is below 2^-98 (|q| < 2^20 times the three parts' 1e-37), so it is
// accurate in relative terms except within about 2^-44 of a nonzero
// multiple of pi/2.
int reduce_pio2(double x, double* r, double* rl)
{
    double kd = x * kTwoOverPi + kRoundShift;
    kd -= kRoundShift;
    const std::int64_t ki = static_cast<std::int64_t>(kd);
    const double t = x - kd * kPio2Part1;  // exact: t and kd p1 agree in their leading bits
    const Double2 a = two_sum(t, -kd * kPio2Part2);
    const Double2 b = two_sum(a.hi, -kd * kPio2Part3);
    const Double2 s = fast_two_sum(b.hi, a.lo + b.lo);
    *r = s.hi;
    *rl = s.lo;
    return static_cast<int>(ki & 3);
}

constexpr double kPiOver180Head = 0x1.1df46a2529d39p-6;  // 0.017453292519943295474
constexpr double kPiOver180Rest = 0x1.5c1d8becdd291p-62;  // 2.9486522708701685526e-19

// ------------------------------------------------------------------
// erfc
// ------------------------------------------------------------------

// erf(x) = x E(x^2) for |x| < 1/2; relative error of E below 2^-55.
constexpr double kErfE[9] = {
    0x1.20dd750429b6dp+0,   // 1.1283791670955126
    -0x1.812746b0379b5p-2,  // -0.37612638903183476
    0x1.ce2f21a03d814p-4,   // 0.11283791670925353
    -0x1.b82ce30f2b28fp-6,  // -0.026866170632887928
    0x1.565bcbf8e0365p-8,   // 0.0052239773730214699
    -0x1.c02d4f6e4921ap-11, // -0.00085482977536749665
    0x1.f98db34e8872ep-14,  // 0.00012053335124353741
    -0x1.f224dfc5409afp-17, // -1.4845849259707869e-5
    0x1.8b4b60851826bp-20,  // 1.4725865480556744e-6
};

// erfc(x) = e^(-x^2) F(x) for x in [1/2, 3], F in x - centre on four
// pieces; relative errors below 2^-52.9, 2^-56.4, 2^-54.6, 2^-54.6.
constexpr double kErfcF1[17] = {
    0x1.038d54ea3d834p-1,   // 0.50693765029314486
    -0x1.78cdd551ee51ap-2,  // -0.36797269165579538
    0x1.d90093ae10928p-3,   // 0.2309581315512983
    -0x1.09e77d40e0239p-3,  // -0.1298360619948811
    0x1.1192f5bd6877dp-4,   // 0.066790542527568733
    -0x1.054d68295b17ep-5,  // -0.031897262039680449
    0x1.d43a7c7a660cep-7,   // 0.01428919866593539
    -0x1.8c97dd4ecb603p-8,  // -0.006051532297346454
    0x1.3f81897cfee82p-9,   // 0.0024376373607973298
    -0x1.ec0cf4a29082dp-11, // -0.00093851205412698801
    0x1.6b982bf7cc122p-12,  // 0.00034675066079882706
    -0x1.02b17ec58f27cp-13, // -0.0001233545973934497
    0x1.637258c508aeep-15,  // 4.2372544648358132e-5
    -0x1.d89a2e82658dbp-17, // -1.4084645276562734e-5
    0x1.30d9b679ab763p-18,  // 4.5426255554213065e-6
    -0x1.879bb4360f29bp-20, // -1.4588542973779605e-6
    0x1.dd537718ef76cp-22,  // 4.4454451280847605e-7
};
constexpr double kErfcF2[14] = {
    0x1.78a692138767ap-2,   // 0.36782291645236109
    -0x1.abaacdbfa8b07p-3,  // -0.20882187596460985
    0x1.b56f45eef7e3fp-4,   // 0.10679557149659845
    -0x1.9b635ac624ac6p-5,  // -0.050218274395907467
    0x1.68a25a664836fp-6,   // 0.022011364250946238
    -0x1.299636d6c9209p-7,  // -0.0090816276329599589
    0x1.d1b69597f0c3dp-9,   // 0.0035531098946832971
    -0x1.5b8bc9419d840p-10, // -0.0013257829272368543
    0x1.f0fe8a88d3cd7p-12,  // 0.00047397070061534541
    -0x1.55c08c80d2503p-13, // -0.00016296012111131222
    0x1.c55c924775cc5p-15,  // 5.4044915085144032e-5
    -0x1.22f10017ec710p-16, // -1.7341459254977562e-5
    0x1.71368494f04cfp-18,  // 5.501701839828387e-6
    -0x1.bde45264f2361p-20, // -1.6610767030625112e-6
};
constexpr double kErfcF3[14] = {
    0x1.23cfc2f1dc7e0p-2,   // 0.28497223473743638
    -0x1.0c3d538446447p-3,  // -0.1309763455144852
    0x1.c8d0cef0f8107p-5,   // 0.055763630087087228
    -0x1.6cb52fe48945cp-6,  // -0.022259995241388317
    0x1.13648a12017fcp-7,   // 0.0084043192073401871
    -0x1.8bf716a8ec6bep-9,  // -0.0030209746514281146
    0x1.106bd5bb7a2eep-10,  // 0.001039204521356914
    -0x1.68388845b02b1p-12, // -0.00034353335318474803
    0x1.cb4c7627a9281p-14,  // 0.00010950533816840061
    -0x1.1b2919f9d4442p-15, // -3.375536830552878e-5
    0x1.5269f21f31c3cp-17,  // 1.0085518680104132e-5
    -0x1.88f0ad9976924p-19, // -2.9276322492780201e-6
    0x1.c3515d18ecf45p-21,  // 8.4064496085618533e-7
    -0x1.f0bcbed45e35cp-23, // -2.3131132443809953e-7
};
constexpr double kErfcF4[17] = {
    0x1.afbb3f3b7343bp-3,   // 0.21080636406114359
    -0x1.3086d7f01ac85p-4,  // -0.074347346789794669
    0x1.98958a7a8e4a3p-6,   // 0.024937997086656904
    -0x1.0632076809e11p-7,  // -0.0080015693821016438
    0x1.435c04e207cb3p-9,   // 0.002467036815701451
    -0x1.809ce8ab4eb77p-11, // -0.0007335909371371925
    0x1.ba8a67cfbaca3p-13,  // 0.00021101982428404107
    -0x1.edd423a02acbfp-15, // -5.8868964744129743e-5
    0x1.0bcba32343445p-16,  // 1.5961853148605915e-5
    -0x1.1ad10ab8a5671p-18, // -4.2142952955313929e-6
    0x1.234fec1129a77p-20,  // 1.0852224970131965e-6
    -0x1.2516089fa8258p-22, // -2.7295767244566295e-7
    0x1.205ea2f0d65d1p-24,  // 6.7141296756186818e-8
    -0x1.156b068cd3e63p-26, // -1.6147856873967758e-8
    0x1.05f2cb2c45b9dp-28,  // 3.8118510954230204e-9
    -0x1.006c9c222404fp-30, // -9.328660140673967e-10
    0x1.d182456c55dc3p-33,  // 2.1168892627144388e-10
};
// erfc(x) = e^(-x^2) t H(t), t = 1/x, for x >= 3, in t - centre on two
// pieces (t in [1/6, 1/3] and [0, 1/6]); relative errors below 2^-54.
constexpr double kErfcH1[15] = {
    0x1.18932bf08e154p-1,   // 0.54799783050024553
    -0x1.e9412fa33c749p-4,  // -0.1194469319196091
    -0x1.57a0492f04e84p-3,  // -0.16778618979207149
    0x1.c1900888c7addp-3,   // 0.21951300303859159
    -0x1.cc2a32e456ab5p-6,  // -0.028086232852141808
    -0x1.174f59c1b06b3p-2,  // -0.27276363606152215
    0x1.a4f7a3f4f68afp-2,   // 0.41110092337261056
    -0x1.90fd77ed6f686p-4,  // -0.097897976366733003
    -0x1.6a91612cd8ff5p-1,  // -0.70814040825325597
    0x1.7a964dda65e1bp+0,   // 1.4788559587667638
    -0x1.053e7f8022976p+0,  // -1.0204848945455445
    -0x1.ee58a47735f3cp+0,  // -1.931040076355159
    0x1.be48c35ed6f86p+2,   // 6.9731911111993039
    -0x1.16a09722d545fp+3,  // -8.7071033172925905
    -0x1.efc7f7a2755ffp+0,  // -1.936645009196013
};
constexpr double kErfcH2[17] = {
    0x1.1fdf5146864bap-1,   // 0.56225065217872516
    -0x1.7954f30245d99p-5,  // -0.046061014773097493
    -0x1.0f8f8c6554056p-2,  // -0.26519603126962943
    0x1.0963bfee4866ap-3,   // 0.12958478876048513
    0x1.4c2855e42e7c6p-2,   // 0.32437261777124282
    -0x1.b22bba8f949a8p-2,  // -0.42399493695588797
    -0x1.ed8581e418a03p-2,  // -0.48195460276306806
    0x1.8dee837351d2fp+0,   // 1.5544206768552831
    0x1.9069da508684ep-3,   // 0.19551439817661492
    -0x1.77f774bde3bf4p+2,  // -5.8744785169974314
    0x1.63a97cc4c657fp+2,   // 5.5572196885708527
    0x1.3d10970104640p+4,   // 19.81655025861096
    -0x1.a484786e497b7p+5,  // -52.564682828538416
    -0x1.105b3b9f631b7p+5,  // -34.044547314846049
    0x1.59a371f6a860ap+8,   // 345.63845769511011
    -0x1.a66ccac6490c4p+7,  // -211.21248454705903
    -0x1.8851fef39a528p+10, // -1569.281186009126
};

double horner(const double* c, int count, double v)
{
    double p = c[count - 1];
    for (int i = count - 2; i >= 0; --i) {
        p = p * v + c[i];
    }
    return p;
}

// erfc(x) for x >= 1/2.
double erfc_upper(double x)
{
    if (x > 27.3) {  // erfc(27.3) = 5e-326 rounds to 0
        return 0.0;
    }
    double f;
    if (x < 1.0) {
        f = horner(kErfcF1, 17, x - 0.75);
    } else if (x < 1.5) {
        f = horner(kErfcF2, 14, x - 1.25);
    } else if (x < 2.0) {
        f = horner(kErfcF3, 14, x - 1.75);
    } else if (x < 3.0) {
        f = horner(kErfcF4, 17, x - 2.5);
    } else {
        const double t = 1.0 / x;
        f = t * (t > 0x1.5555555555555p-3 ? horner(kErfcH1, 15, t - 0.25)
                                          : horner(kErfcH2, 17, t - 0x1.5555555555555p-4));
    }
    // e^(-x^2) with x^2 exact as two parts, scaled once at the end so that
    // results in the subnormals round once.
    const Double2 sq = two_prod(x, x);
    const ExpParts e = exp_parts(-sq.hi, -sq.lo);
    return scale(e.y * f, e.k);
}

// ------------------------------------------------------------------
// lgamma
// ------------------------------------------------------------------

// lgamma(2 + z) = z L2(z), |z| <= 1/2; relative error of L2 below 2^-55.5.
constexpr double kLgammaL2[21] = {
    0x1.b0ee6072093cep-2,   // 0.42278433509846713
    0x1.4a34cc4a60fa6p-2,   // 0.3224670334241132
    -0x1.13e001a557606p-4,  // -0.067352301053198088
    0x1.51322ac7d849bp-6,   // 0.02058080842778463
    -0x1.e404fc218f61fp-8,  // -0.0073855510286740247
    0x1.7add6eadb2c11p-9,   // 0.0028905103307344045
    -0x1.38ac5c2bf50a2p-10, // -0.0011927539116998527
    0x1.0b36af88b2884p-11,  // 0.00050966952502419548
    -0x1.d3fd4c7b8f6a9p-13, // -0.00022315475858818615
    0x1.a127af44aaf71p-14,  // 9.9457506687881397e-5
    -0x1.78de5a3d2d4d3p-15, // -4.4926233820610826e-5
    0x1.580e260121a51p-16,  // 2.0507291996563825e-5
    -0x1.3cbce9a3c4ad1p-17, // -9.4395262020588179e-6
    0x1.258c9651dbedcp-18,  // 4.3742234810820482e-6
    -0x1.11a85684e8499p-19, // -2.0389077825677104e-6
    0x1.01462b5944f7dp-20,  // 9.5842070485949867e-7
    -0x1.e40f95a8192dep-22, // -4.5081682254468382e-7
    0x1.b1a8c8bf04f15p-23,  // 2.0193835401136915e-7
    -0x1.9a854795e5fe9p-24, // -9.5581781016351946e-8
    0x1.15fea8732cd9fp-24,  // 6.4725698400647242e-8
    -0x1.091589d02d1a3p-25, // -3.0859854783905772e-8
};

// The Stirling remainder lgamma(x) - (x - 1/2) ln x + x - ln(2 pi)/2 =
// W(1/x^2)/x for x >= 3; relative error of W below 2^-54.
constexpr double kStirlingW[12] = {
    0x1.5555555555555p-4,   // 0.083333333333333329
    -0x1.6c16c16c10e31p-9,  // -0.0027777777777673531
    0x1.a01a01781724cp-11,  // 0.00079365078910204881
    -0x1.3813661cb3f7ep-11, // -0.00059523730632270156
    0x1.b94839823eb39p-11,  // 0.00084167886259876098
    -0x1.f5a098f66523bp-10, // -0.0019135564194573535
    0x1.9aabfe19aa4b2p-8,   // 0.0062663550722074513
    -0x1.a8a27132db91bp-6,  // -0.025917635484284589
    0x1.cbf7990eae6c5p-4,   // 0.11229667461420963
    -0x1.a6f12de4e5280p-2,  // -0.41302940091672014
    0x1.0953f9f7b3684p+0,   // 1.0364376287210755
    -0x1.42593c7e1f9dbp+0,  // -1.2591741378706647
};
constexpr double kHalfLn2Pi = 0x1.d67f1c864beb5p-1;  // ln(2 pi)/2 = 0.91893853320467278056

double lgamma_near_two(double z) { return z * horner(kLgammaL2, 21, z); }

// The Stirling remainder for x >= 3.
double stirling_remainder(double x)
{
    const double t = 1.0 / x;
    return t * horner(kStirlingW, 12, t * t);
}

// lgamma(1 + s) for 0 <= s <= 1/2, accurate in relative terms near 0:
// lgamma(1 + s) = lgamma(2 + s) - log1p(s).
double lgamma_one_plus(double s) { return lgamma_near_two(s) - log1p_d(s); }

// ------------------------------------------------------------------
// The incomplete gamma functions
// ------------------------------------------------------------------

constexpr double kEpsilon = 0x1p-53;
constexpr double kMaxShape = 1e10;
// The sums need about 9 sqrt(s) terms near x = s, 9e5 at the largest shape.
constexpr long kMaxIterations = 2000000;

// D(s, x) = x^s e^-x / Gamma(s + 1), the prefactor of both expansions.
// For s < 3, from its logarithm carried in two parts; above, from
//   D = e^(-s phi(t) - mu(s)) / sqrt(2 pi s),  t = (x - s)/s,
// where phi(t) = t - log1p(t) >= 0 and mu is the Stirling remainder of
// lgamma(s + 1) (= that of lgamma(s)), so that no large logarithms
// cancel. Near t = 0, phi comes from the logarithm's own series,
// phi = t u - u z R1(z), u = t/(2 + t), z = u^2; beyond, from x - s and
// s (ln x - ln s) carried in two parts.
double prefactor(double s, double x)
{
    if (s < 3.0) {
        const Double2 l = log_two(x);
        const Double2 sl = two_prod(s, l.hi);
        const Double2 a = two_sum(sl.hi, -x);
        const double lg = s <= 0.5 ? lgamma_one_plus(s) : lgamma_d(1.0 + s);
        const Double2 b = two_sum(a.hi, -lg);
        return exp_two(b.hi, b.lo + a.lo + sl.lo + s * l.lo);
    }
    const Double2 d = two_sum(x, -s);
    const double t = d.hi / s;
    const double mu = stirling_remainder(s);
    const double sqrt_2pi_s = __builtin_sqrt(0x1.921fb54442d18p+2 * s);  // 2 pi = 6.2831853071795862
    // The series loses about 6 ulps of s phi (3e-16 s t^2); the two-part
    // logarithms are good to 2^-74 absolute each (1e-22 s in s phi): the
    // series for |t| < 5e-4, where it is the better of the two.
    if (abs_d(t) < 5e-4) {
        const double u = t / (2.0 + t);
        const double s_phi = s * (t * u - u * log_tail(u * u));
        return exp_two(-s_phi - mu, 0.0) / sqrt_2pi_s;
    }
    // s phi = (x - s) - s ln(x/s), every part in two: the terms reach
    // hundreds where the result is still a normal double.
    const Double2 lx = log_two(x);
    const Double2 ls = log_two(s);
    const Double2 ratio = two_sum(lx.hi, -ls.hi);
    const Double2 product = two_prod(s, ratio.hi);
    const Double2 phi = two_sum(d.hi, -product.hi);
    const Double2 arg = two_sum(-phi.hi, -mu);
    const double rest = arg.lo - phi.lo - d.lo + product.lo + s * (ratio.lo + lx.lo - ls.lo);
    return exp_two(arg.hi, rest) / sqrt_2pi_s;
}

// P(s, x) by its series, for x < max(s, 1):
//   P = D(s, x) sum_{n>=0} x^n / ((s+1)(s+2)...(s+n)).
double lower_series(double s, double x)
{
    double term = 1.0;
    double sum = 1.0;
    for (long n = 1; n < kMaxIterations; ++n) {
        term *= x / (s + static_cast<double>(n));
        sum += term;
        if (term < sum * kEpsilon) {
            break;
        }
    }
    return prefactor(s, x) * sum;
}

// Q(s, x) by its continued fraction, for x >= max(s, 1):
//   Q = s D(s, x) / (x + 1 - s - 1(1 - s)/(x + 3 - s - 2(2 - s)/(x + 5 - s - ...))).
// The modified Lentz method, run forward, finds how many levels converge;
// the fraction is then evaluated backward from that depth, where each
// level's rounding is damped by the levels above it instead of compounding
// (the forward product carries a rounding per level: 10 ulps near x = 1).
double upper_fraction(double s, double x)
{
    constexpr double kTiny = 0x1p-1000;
    double b = x + 1.0 - s;
    double c = 1.0 / kTiny;
    double d = 1.0 / b;
    long depth = 1;
    for (; depth < kMaxIterations; ++depth) {
        const double nd = static_cast<double>(depth);
        const double a = -nd * (nd - s);
        b += 2.0;
        d = a * d + b;
        if (abs_d(d) < kTiny) {
            d = kTiny;
        }
        c = b + a / c;
        if (abs_d(c) < kTiny) {
            c = kTiny;
        }
        d = 1.0 / d;
        // Converged when the level changes the value by at most an ulp of 1
        // either way (for x far above s, 1/b times b itself rounds so).
        if (abs_d(d * c - 1.0) <= 2.0 * kEpsilon) {
            break;
        }
    }
    double t = x + 1.0 - s + 2.0 * static_cast<double>(depth + 1);
    for (long n = depth + 1; n >= 1; --n) {
        const double nd = static_cast<double>(n);
        t = (x + 2.0 * nd - 1.0 - s) - nd * (nd - s) / t;
    }
    return s * prefactor(s, x) / t;
}

// Q(s, x) for s < 1 and x < 1, where P is close to 1 for small s:
//   Q = (1 - x^s/Gamma(s+1)) - x^s/Gamma(s+1) sum_{n>=1} s (-x)^n / (n! (s+n)),
// the first part from expm1 of its logarithm, the alternating sum without
// cancellation (its terms fall at least as fast as x^n / n!).
double upper_small_shape(double s, double x)
{
    const double lg = s <= 0.5 ? lgamma_one_plus(s) : lgamma_d(1.0 + s);
    const double log_power = s * log_d(x) - lg;  // log(x^s / Gamma(s + 1))
    const double u = -expm1_d(log_power);
    double term = 1.0;
    double sum = 0.0;
    for (int n = 1; n < 200; ++n) {
        term *= -x / n;
        const double add = term / (s + n);
        sum += add;
        if (abs_d(add) < abs_d(sum) * kEpsilon) {
            break;
        }
    }
    return u - exp_d(log_power) * s * sum;
}

// P or Q. The series gives P where it is at most about 0.6 (x < s), the
// continued fraction Q where it is at most about 0.6 (x >= s), each
// accurate in relative terms, and the other is 1 less it; for s < 1 and
// x < 1, where P is close to 1, Q has its own sum.
double incomplete_gamma(double s, double x, bool upper)
{
    if (is_nan(s) || is_nan(x) || !(s > 0.0) || !(x >= 0.0) || s > kMaxShape) {
        return kNaN;
    }
    if (x == 0.0) {
        return upper ? 1.0 : 0.0;
    }
    if (x == kInf) {
        return upper ? 0.0 : 1.0;
    }
    if (s < 1.0 && x < 1.0) {
        return upper ? upper_small_shape(s, x) : lower_series(s, x);
    }
    if (x < s) {
        const double p = lower_series(s, x);
        return upper ? 1.0 - p : p;
    }
    const double q = upper_fraction(s, x);
    return upper ? q : 1.0 - q;
}

}  // namespace

double exp_d(double x)
{
    // |x| < 708: the result is a normal double, 2^k with |k| <= 1022.
    if (!(abs_d(x) < 708.0)) {
        return exp_two(x, 0.0);
    }
    const ExpParts e = exp_parts(x, 0.0);
    return e.y * power_of_two(e.k);
}

double expm1_d(double x)
{
    if (is_nan(x)) {
        return x;
    }
    if (abs_d(x) < 0x1p-54) {  // x + x^2/2 rounds to x (0 and subnormals included)
        return x;
    }
    if (x > 700.0) {
        return exp_d(x);
    }
    if (x < -40.0) {  // e^-40 is below half an ulp of 1
        return -1.0;
    }
    double kd = x * kInvLn2N + kRoundShift;
    kd -= kRoundShift;
    const std::int64_t ki = static_cast<std::int64_t>(kd);
    const double r = (x - kd * kLn2NHead) - kd * kLn2NRest;
    const int j = static_cast<int>(ki & 63);
    const int k = static_cast<int>((ki - j) / 64);
    const double p = exp_kernel(r);
    if (ki == 0) {
        return p;
    }
    // 2^k 2^(j/64) e^r - 1 = (2^k t_head - 1) + 2^k (t_rest + t_head p), the
    // first difference exact where it cancels (2^k t_head in [1/2, 2]).
    const double two_k = power_of_two(k);
    const double head = two_k * kExp2Table[j][0];
    return (head - 1.0) + two_k * (kExp2Table[j][1] + kExp2Table[j][0] * p);
}

double log_d(double x)
{
    std::uint64_t ix = bits_of(x);
    int adjust = 0;
    // One unsigned comparison admits the positive normal numbers.
    if (ix - 0x0010000000000000ull >= 0x7FE0000000000000ull) {
        if (is_nan(x) || x < 0.0) {
            return kNaN;
        }
        if (x == 0.0) {
            return -kInf;
        }
        if (x == kInf) {
            return x;
        }
        ix = bits_of(x * 0x1p54);  // subnormal: scale into the normals
        adjust = -54;
    }
    // x = 2^k z, z in [0.6875, 1.375) (as in log_two), r = z c - 1 with one
    // rounding, |r| <= 2^-7, and log x = k ln2 - log c + r + r^2 Q(r).
    constexpr std::uint64_t kOffset = 0x3FE6000000000000ull;
    const std::uint64_t t = ix - kOffset;
    const int i = static_cast<int>((t >> 45) & 127);
    const double kd = static_cast<double>(static_cast<int>(static_cast<std::int64_t>(t) >> 52) + adjust);
    const double z = from_bits(ix - (t & 0xFFF0000000000000ull));
    const double r = ((z - kLogCentre[i][0]) - kLogCentre[i][1]) * kLogTable[i][0];
    const double r2 = r * r;
    const double q = (kLogQ[0] + r * kLogQ[1]) + r2 * ((kLogQ[2] + r * kLogQ[3]) + r2 * (kLogQ[4] + r * kLogQ[5]));
    // The two large parts summed exactly, their rounding errors carried on.
    // Each sum is ordered: |k ln2| >= ln2 exceeds |log c| <= 0.38 unless
    // k = 0, and |log c| >= 2^-8 exceeds |r| unless c = 1 (log c = 0).
    const Double2 w = fast_two_sum(kd * kLn2Head42, kLogTable[i][1]);
    const Double2 hi = fast_two_sum(w.hi, r);
    return hi.hi + ((hi.lo + w.lo) + (kd * kLn2Rest42 + kLogTable[i][2] + r2 * q));
}

double log1p_d(double x)
{
    if (is_nan(x) || x < -1.0) {
        return kNaN;
    }
    if (x == -1.0) {
        return -kInf;
    }
    if (x == kInf) {
        return x;
    }
    if (abs_d(x) < 0x1p-54) {
        return x;
    }
    if (x > -0.2928 && x < 0.4142) {  // 1 + x within [sqrt(2)/2, sqrt(2)]: x is f itself
        return log_kernel(0, x, 0.0);
    }
    const double u = 1.0 + x;
    // The part of 1 + x that u lost, exactly, and its share of the logarithm.
    const double lost = x < 1.0 ? x - (u - 1.0) : 1.0 - (u - x);
    int k;
    double m;
    reduce_sqrt2(u, &k, &m);
    return log_kernel(k, m - 1.0, lost / u);
}

double pow_d(double x, double y)
{
    if (y == 0.0 || x == 1.0) {
        return 1.0;
    }
    if (is_nan(x) || is_nan(y) || x < 0.0) {
        return kNaN;
    }
    if (x == 0.0) {
        return y > 0.0 ? 0.0 : kInf;
    }
    if (x == kInf) {
        return y > 0.0 ? kInf : 0.0;
    }
    if (abs_d(y) == kInf) {
        return (x > 1.0) == (y > 0.0) ? kInf : 0.0;
    }
    const Double2 l = log_two(x);
    const double head = y * l.hi;
    if (head > 710.0) {
        return kInf;
    }
    if (head < -746.0) {
        return 0.0;
    }
    // |head| <= 746 and |log x| >= 2^-53 keep |y| below 2^63: the split is safe.
    const Double2 p = two_prod(y, l.hi);
    return exp_two(p.hi, p.lo + y * l.lo);
}

double sin_d(double x)
{
    if (is_nan(x) || !(abs_d(x) <= 1e6)) {
        return kNaN;
    }
    if (abs_d(x) <= 0x1.921fb54442d18p-1) {  // pi/4
        return abs_d(x) < 0x1p-27 ? x : sin_kernel(x, 0.0);
    }
    double r, rl;
    switch (reduce_pio2(x, &r, &rl)) {
    case 0:
        return sin_kernel(r, rl);
    case 1:
        return cos_kernel(r, rl);
    case 2:
        return -sin_kernel(r, rl);
    default:
        return -cos_kernel(r, rl);
    }
}

double cos_d(double x)
{
    if (is_nan(x) || !(abs_d(x) <= 1e6)) {
        return kNaN;
    }
    if (abs_d(x) <= 0x1.921fb54442d18p-1) {
        return cos_kernel(x, 0.0);
    }
    double r, rl;
    switch (reduce_pio2(x, &r, &rl)) {
    case 0:
        return cos_kernel(r, rl);
    case 1:
        return -sin_kernel(r, rl);
    case 2:
        return -cos_kernel(r, rl);
    default:
        return sin_kernel(r, rl);
    }
}

double cos_degrees(double d)
{
    if (is_nan(d) || d < 0.0 || d > 180.0) {
        return kNaN;
    }
    // The angle in radians as two parts; 90 - d and 180 - d are exact
    // where they are taken.
    if (d <= 45.0) {
        const Double2 r = two_prod(d, kPiOver180Head);
        return cos_kernel(r.hi, r.lo + d * kPiOver180Rest);
    }
    if (d <= 135.0) {
        const double a = 90.0 - d;
        const Double2 r = two_prod(a, kPiOver180Head);
        return sin_kernel(r.hi, r.lo + a * kPiOver180Rest);
    }
    const double a = 180.0 - d;
    const Double2 r = two_prod(a, kPiOver180Head);
    return -cos_kernel(r.hi, r.lo + a * kPiOver180Rest);
}

double erfc_d(double x)
{
    if (is_nan(x)) {
        return x;
    }
    if (abs_d(x) < 0.5) {
        return 1.0 - x * horner(kErfE, 9, x * x);
    }
    if (x > 0.0) {
        return erfc_upper(x);
    }
    return 2.0 - erfc_upper(-x);
}

double erf_d(double x)
{
    if (is_nan(x)) {
        return x;
    }
    if (abs_d(x) < 0.5) {
        return x * horner(kErfE, 9, x * x);
    }
    return x > 0.0 ? 1.0 - erfc_upper(x) : erfc_upper(-x) - 1.0;
}

double log_erfc_d(double x)
{
    if (is_nan(x)) {
        return x;
    }
    if (x < 3.0) {
        return log_d(erfc_d(x));
    }
    if (x == kInf) {
        return -kInf;
    }
    const double t = 1.0 / x;
    const double f = t * (t > 0x1.5555555555555p-3 ? horner(kErfcH1, 15, t - 0.25)
                                                   : horner(kErfcH2, 17, t - 0x1.5555555555555p-4));
    if (x > 0x1p500) {
        return -(x * x);
    }
    const Double2 sq = two_prod(x, x);
    return -sq.hi + (log_d(f) - sq.lo);
}

double lgamma_difference(double s, double d)
{
    const double e = s + d;
    if (is_nan(e) || !(s > 0.0) || !(e > 0.0)) {
        return kNaN;
    }
    if (d == 0.0) {
        return 0.0;
    }
    if (s < 8.0 || e < 8.0 || s == kInf || e == kInf) {
        return lgamma_d(e) - lgamma_d(s);
    }
    // (s + d - 1/2) ln(s + d) - (s - 1/2) ln s - d + the remainders.
    return (s - 0.5) * log1p_d(d / s) + d * (log_d(e) - 1.0) + (stirling_remainder(e) - stirling_remainder(s));
}

double lgamma_d(double x)
{
    if (is_nan(x) || x < 0.0) {
        return kNaN;
    }
    if (x == 0.0 || x == kInf) {
        return kInf;
    }
    if (x < 0.5) {
        // lgamma(x) = lgamma(2 + x) - log(x) - log1p(x), with no rounding of 2 + x.
        return x < 0x1p-60 ? -log_d(x) : lgamma_near_two(x) - (log_d(x) + log1p_d(x));
    }
    if (x < 1.5) {
        // lgamma(x) = lgamma(2 + z) - log1p(z), z = x - 1 exact: both vanish at 1.
        const double z = x - 1.0;
        return lgamma_near_two(z) - log1p_d(z);
    }
    if (x < 2.5) {
        return lgamma_near_two(x - 2.0);
    }
    if (x < 8.0) {
        // lgamma(x) = lgamma(x - n) + log((x - 1)(x - 2)...(x - n)), x - n in
        // [1.5, 2.5); every x - i is exact and the product is carried in two
        // parts.
        double y = x - 1.0;
        Double2 product = {y, 0.0};
        while (y >= 2.5) {
            y -= 1.0;
            const Double2 p = two_prod(product.hi, y);
            product = fast_two_sum(p.hi, p.lo + product.lo * y);
        }
        const Double2 l = log_two(product.hi);
        return lgamma_near_two(y - 2.0) + (l.hi + (l.lo + product.lo / product.hi));
    }
    // Stirling: (x - 1/2) ln x - x + ln(2 pi)/2 + W(1/x^2)/x, written as
    // x (ln x - 1) - (ln x)/2 + ..., with ln x - 1 exact in its head.
    const Double2 l = log_two(x);
    const double lm1 = l.hi - 1.0;
    return x * lm1 + (x * l.lo - 0.5 * l.hi + kHalfLn2Pi + stirling_remainder(x));
}

double gamma_p(double s, double x) { return incomplete_gamma(s, x, false); }

double gamma_q(double s, double x) { return incomplete_gamma(s, x, true); }

}  // namespace population
}  // namespace quenlite
