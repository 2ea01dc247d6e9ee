/*
 * Folds the values at +mu and -mu of each set into weighted combinations once, so that the loop
 * over l needs sums over the positive cosines alone. At each l it first projects every set on the
 * current basis values and then advances the basis, which all sets share. Basis arrays and folded
 * inputs live in the caller's scratch, which must hold projection_scratch doubles and not overlap
 * the outputs.
 */
#include "angular_projection.h"

#include "projection_recurrence.h"

#include <cmath>

namespace quenlite {
namespace population {

namespace {

// sum a[i] b[i], i < n, in four interleaved partial sums.
double dot(const double* a, const double* b, long n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    long i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    // The last n mod 4 products all join s0: for n = 6, s0 takes indices 0, 4 and 5 while s1 takes
    // only 1.
    for (; i < n; ++i) {
        s0 += a[i] * b[i];
    }
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

long projection_scratch(long half, int vectors)
{
    // Eight basis arrays, a previous and a current one for each of four functions, then
    // kInputPlanes folded planes per set; this must match the pointer layout in project_products.
    return (8 + kInputPlanes * long(vectors)) * half;
}

void project_products(const HalfRule& rule, long moments, bool expansion, const double* const* products,
                      int vectors, double* const* out, double* scratch)
{
    const long h = rule.half;
    double* p_prev = scratch;
    double* p = p_prev + h;
    double* d02_prev = p + h;
    double* d02 = d02_prev + h;
    double* d22_prev = d02 + h;
    double* d22 = d22_prev + h;
    double* d2m2_prev = d22 + h;
    double* d2m2 = d2m2_prev + h;
    double* inputs = d2m2 + h;
    for (int v = 0; v < vectors; ++v) {
        const double* s = products[v];
        double* in = inputs + v * kInputPlanes * h;
        for (long i = 0; i < h; ++i) {
            const double w = rule.w[i];
            // All eight planes are read even without the expansion, so a caller must supply them
            // all.
            const double a11 = s[kS11Plus * h + i], b11 = s[kS11Minus * h + i];
            const double a33 = s[kS33Plus * h + i], b33 = s[kS33Minus * h + i];
            const double a12 = s[kS12Plus * h + i], b12 = s[kS12Minus * h + i];
            const double a34 = s[kS34Plus * h + i], b34 = s[kS34Minus * h + i];
            // The weight enters here, so later dot products carry none. With w = 1, a11 = 3 and
            // b11 = 1, even l sees 4 and odd l sees 2.
            in[k11Even * h + i] = w * (a11 + b11);
            in[k11Odd * h + i] = w * (a11 - b11);
            in[k33Even * h + i] = w * (a33 + b33);
            in[k33Odd * h + i] = w * (a33 - b33);
            in[k12Even * h + i] = w * (a12 + b12);
            in[k12Odd * h + i] = w * (a12 - b12);
            in[k34Even * h + i] = w * (a34 + b34);
            in[k34Odd * h + i] = w * (a34 - b34);
            // The two signs of mu stay apart here, because reflection swaps d22 and d2m2 and each
            // half needs its own function.
            in[kUPlus * h + i] = w * (a11 + a33);
            in[kUMinus * h + i] = w * (b11 + b33);
            in[kVPlus * h + i] = w * (a11 - a33);
            in[kVMinus * h + i] = w * (b11 - b33);
        }
    }
    const double root6_4 = std::sqrt(6.0) / 4.0;
    for (long i = 0; i < h; ++i) {
        const double mu = rule.mu[i];
        // Subtracting mu from 1 directly would lose digits near mu = 1, and d2m2 squares the
        // result.
        const double one_minus = rule.sin2[i] / (1.0 + mu);
        p_prev[i] = 1.0;
        p[i] = mu;
        // Zero stands for the values at l = 1, where functions with an index of 2 vanish.
        d02_prev[i] = d22_prev[i] = d2m2_prev[i] = 0.0;
        d02[i] = root6_4 * rule.sin2[i];
        d22[i] = 0.25 * (1.0 + mu) * (1.0 + mu);
        d2m2[i] = 0.25 * one_minus * one_minus;
    }
    for (long l = 0; l < moments; ++l) {
        const bool odd = (l & 1) != 0;
        // P_0 sits in p_prev until the basis first advances, at l = 1.
        const double* legendre = l == 0 ? p_prev : p;
        for (int v = 0; v < vectors; ++v) {
            const double* in = inputs + v * kInputPlanes * h;
            double* o = out[v];
            o[l] = dot(legendre, in + (odd ? k11Odd : k11Even) * h, h);
            if (!expansion) {
                continue;
            }
            o[3 * moments + l] = dot(legendre, in + (odd ? k33Odd : k33Even) * h, h);
            // The d arrays already hold their l = 2 values here, so they must not be used yet.
            if (l < 2) {
                o[moments + l] = o[2 * moments + l] = o[4 * moments + l] = o[5 * moments + l] = 0.0;
                continue;
            }
            // u+ d22 + (-1)^l u- d2m2 and v+ d2m2 + (-1)^l v- d22.
            const double up = dot(d22, in + kUPlus * h, h), um = dot(d2m2, in + kUMinus * h, h);
            const double vp = dot(d2m2, in + kVPlus * h, h), vm = dot(d22, in + kVMinus * h, h);
            o[moments + l] = odd ? up - um : up + um;
            o[2 * moments + l] = odd ? vp - vm : vp + vm;
            o[4 * moments + l] = dot(d02, in + (odd ? k12Odd : k12Even) * h, h);
            o[5 * moments + l] = dot(d02, in + (odd ? k34Odd : k34Even) * h, h);
        }
        // P_0 and P_1 are both preset, so l = 0 needs no step. At l = 1, a = 1.5 and b = 0.5, so
        // mu = 0.5 gives P_2 = 0.375 - 0.5 = -0.125.
        if (l >= 1) {
            const double a = double(2 * l + 1) / double(l + 1), b = double(l) / double(l + 1);
            for (long i = 0; i < h; ++i) {
                const double next = a * rule.mu[i] * p[i] - b * p_prev[i];
                p_prev[i] = p[i];
                p[i] = next;
            }
        }
        // Moves the d functions from l to l + 1; starting earlier would put them out of step with
        // l.
        if (expansion && l >= 2) {
            const WignerStep s02 = wigner_step(l, 0, 2), s22 = wigner_step(l, 2, 2), s2m2 = wigner_step(l, 2, -2);
            for (long i = 0; i < h; ++i) {
                const double mu = rule.mu[i];
                const double n02 = (s02.times_mu * mu + s02.constant) * d02[i] - s02.previous * d02_prev[i];
                const double n22 = (s22.times_mu * mu + s22.constant) * d22[i] - s22.previous * d22_prev[i];
                const double n2m2 = (s2m2.times_mu * mu + s2m2.constant) * d2m2[i] - s2m2.previous * d2m2_prev[i];
                d02_prev[i] = d02[i];
                d02[i] = n02;
                d22_prev[i] = d22[i];
                d22[i] = n22;
                d2m2_prev[i] = d2m2[i];
                d2m2[i] = n2m2;
            }
        }
    }
}

}  // namespace population
}  // namespace quenlite
