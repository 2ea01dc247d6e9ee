// The 15-point Gauss-Kronrod rule on [-1, 1]: the 7-point Gauss-Legendre
// rule and its Kronrod extension on the same nodes. The eight added nodes
// are the zeros of the Stieltjes polynomial of degree 8 (orthogonal to
// every polynomial of degree 7 or less under the weight P_7), which
// interlace the Gauss nodes; the Kronrod weights make the rule exact for
// degree 22 and the Gauss weights for degree 13. The constants were
// computed at 60 digits (tests/population/make_kronrod_rule.py) and rounded once to double.
#ifndef QUENLITE_POPULATION_QUADRATURE_RULES_H
#define QUENLITE_POPULATION_QUADRATURE_RULES_H

namespace quenlite {
namespace population {

constexpr int kRuleNodes = 15;

// Nodes in increasing order; Gauss weights are 0 at the added nodes.
constexpr double kRuleNode[kRuleNodes] = {
    -0x1.fba009d4d09b1p-1,  // -0.99145537112081263921
    -0x1.e5f178e7c6229p-1,  // -0.94910791234275852453
    -0x1.bacf827b9bb3ep-1,  // -0.86486442335976907279
    -0x1.7ba9f9be3a1d6p-1,  // -0.74153118559939443986
    -0x1.2c13a049dfa24p-1,  // -0.58608723546769113029
    -0x1.9f95df119fd62p-2,  // -0.40584515137739716691
    -0x1.a98b2892e0c77p-3,  // -0.20778495500789846760
    0.0,
    0x1.a98b2892e0c77p-3,
    0x1.9f95df119fd62p-2,
    0x1.2c13a049dfa24p-1,
    0x1.7ba9f9be3a1d6p-1,
    0x1.bacf827b9bb3ep-1,
    0x1.e5f178e7c6229p-1,
    0x1.fba009d4d09b1p-1,
};

constexpr double kKronrodWeight[kRuleNodes] = {
    0x1.77c5b67d57470p-6,   // 0.022935322010529224964
    0x1.026cdaa7b61c4p-4,   // 0.063092092629978553291
    0x1.ad384a34814c6p-4,   // 0.10479001032225018384
    0x1.200ed0f46e8c1p-3,   // 0.14065325971552591875
    0x1.5a1f266e47d5cp-3,   // 0.16900472663926790283
    0x1.85d6861c80eb1p-3,   // 0.19035057806478540991
    0x1.a2adbcbec9cd8p-3,   // 0.20443294007529889241
    0x1.ad04f9087090fp-3,   // 0.20948214108472782801
    0x1.a2adbcbec9cd8p-3,
    0x1.85d6861c80eb1p-3,
    0x1.5a1f266e47d5cp-3,
    0x1.200ed0f46e8c1p-3,
    0x1.ad384a34814c6p-4,
    0x1.026cdaa7b61c4p-4,
    0x1.77c5b67d57470p-6,
};

constexpr double kGaussWeight[kRuleNodes] = {
    0.0,
    0x1.092f69f826d57p-3,   // 0.12948496616886969327
    0.0,
    0x1.1e6b1713d8644p-2,   // 0.27970539148927666790
    0.0,
    0x1.86fe74ee32b3dp-2,   // 0.38183005050511894495
    0.0,
    0x1.abfd7e03c2fa6p-2,   // 0.41795918367346938776
    0.0,
    0x1.86fe74ee32b3dp-2,
    0.0,
    0x1.1e6b1713d8644p-2,
    0.0,
    0x1.092f69f826d57p-3,
    0.0,
};

}  // namespace population
}  // namespace quenlite

#endif
