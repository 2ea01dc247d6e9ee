/*
 * Tabulates Legendre polynomials, and with the expansion three Wigner d-functions, at a rule's
 * cosines, so later projections only multiply and add. Each cosine gets its own pass of upward
 * recurrences in l, whose results are scattered by parity into rows padded to four doubles. Sizing
 * and filling share one stride formula, so the estimate matches the allocation.
 */
#include "projection_tables.h"

#include "projection_recurrence.h"

#include <cmath>

namespace quenlite {
namespace population {

namespace {

// kP must stay first: without the expansion it is the sole function stored.
enum Function { kP, kD02, kD22, kD2m2, kFunctions };

// Even degrees, the larger parity class, rounded up to four: 10 moments give 5, hence 8.
long stride_of(long moments) { return ((moments + 1) / 2 + 3) / 4 * 4; }

}  // namespace

double table_doubles(long half, long moments, bool expansion)
{
    return double(expansion ? kFunctions : 1) * 2.0 * double(half) * double(stride_of(moments));
}

bool make_table(const HalfRule& rule, long moments, bool expansion, ProjectionTable& table)
{
    const long h = rule.half;
    const long stride = stride_of(moments);
    const int functions = expansion ? kFunctions : 1;
    // On failure the table's dimensions keep their earlier values.
    if (!table.values.resize(std::size_t(functions) * 2 * std::size_t(h) * std::size_t(stride))) {
        return false;
    }
    // Padding and the d-functions' degrees 0 and 1 are not written below, so they need this zero.
    for (double& v : table.values) {
        v = 0.0;
    }
    table.half = h;
    table.moments = moments;
    table.stride = stride;
    table.expansion = expansion;
    auto at = [&](int f, long l, long i) -> double& {
        // For f = 1, l = 5 this is row 3h + i, column 2.
        return table.values[std::size_t(((f * 2 + (l & 1)) * h + i) * stride + l / 2)];
    };
    const double root6_4 = std::sqrt(6.0) / 4.0;
    for (long i = 0; i < h; ++i) {
        const double mu = rule.mu[i];
        // P_l upward from P_0 = 1, P_1 = mu.
        double p_prev = 1.0, p = mu;
        for (long l = 0; l < moments; ++l) {
            if (l == 0) {
                at(kP, 0, i) = 1.0;
                continue;
            }
            at(kP, l, i) = p;
            const double next = double(2 * l + 1) / double(l + 1) * mu * p - double(l) / double(l + 1) * p_prev;
            p_prev = p;
            p = next;
        }
        if (!expansion) {
            continue;
        }
        // Equals 1 - mu without cancellation near mu = 1.
        const double one_minus = rule.sin2[i] / (1.0 + mu);
        double d02_prev = 0.0, d02 = root6_4 * rule.sin2[i];
        double d22_prev = 0.0, d22 = 0.25 * (1.0 + mu) * (1.0 + mu);
        double d2m2_prev = 0.0, d2m2 = 0.25 * one_minus * one_minus;
        // These functions start at l = 2, where the previous coefficient vanishes, so zero seeds
        // suffice.
        for (long l = 2; l < moments; ++l) {
            at(kD02, l, i) = d02;
            at(kD22, l, i) = d22;
            at(kD2m2, l, i) = d2m2;
            const WignerStep s02 = wigner_step(l, 0, 2), s22 = wigner_step(l, 2, 2), s2m2 = wigner_step(l, 2, -2);
            const double n02 = (s02.times_mu * mu + s02.constant) * d02 - s02.previous * d02_prev;
            const double n22 = (s22.times_mu * mu + s22.constant) * d22 - s22.previous * d22_prev;
            const double n2m2 = (s2m2.times_mu * mu + s2m2.constant) * d2m2 - s2m2.previous * d2m2_prev;
            d02_prev = d02;
            d02 = n02;
            d22_prev = d22;
            d22 = n22;
            d2m2_prev = d2m2;
            d2m2 = n2m2;
        }
    }
    return true;
}

long table_scratch(long half) { return kInputPlanes * half; }

}  // namespace population
}  // namespace quenlite
