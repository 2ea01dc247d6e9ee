// The factors of the series that depend on the order n alone, tabulated at
// compile time for every order the term limit allows. The compiler folds
// each with IEEE double arithmetic, rounding to nearest exactly as the same
// expression rounds at run time, so the table holds the bits the formulas
// give; it only takes three divisions a term off the coefficient loop.
#ifndef QUENLITE_ORDER_FACTORS_H
#define QUENLITE_ORDER_FACTORS_H

#include "limits_and_paths.h"
#include "series/series_terms.h"

namespace quenlite {

struct OrderFactors {
    double fn;          // term_factor(n)
    double g_cross;     // cross_order_factor(n)
    double inv_n;       // 1/n
};

constexpr OrderFactors order_factors_of(long n)
{
    const double en = static_cast<double>(n);
    return OrderFactors{term_factor(en), cross_order_factor(en), 1.0 / en};
}

struct OrderFactorTable {
    // Orders 1 ... NMXX; nstop stays below nmx, which the limit bounds.
    OrderFactors at[NMXX + 1];
    constexpr OrderFactorTable() : at{}
    {
        for (long n = 1; n <= NMXX; ++n) {
            at[n] = order_factors_of(n);
        }
    }
};

inline constexpr OrderFactorTable kOrderFactors{};

}  // namespace quenlite

#endif
