// Two registers of a double-lane type L used as one of twice the width.
// A sphere's logarithmic-derivative chain and its psi recurrence are
// strings of dependent operations (two divisions in a row, conversions to
// float and back) whose latency is several times
// the divider's throughput; one register of four lanes leaves the core
// waiting on them. Two independent registers per step give the core two
// chains to overlap. Every operation is L's, applied to each half, so the
// lanes' bits are L's.
#ifndef QUENLITE_BATCH_PAIRED_LANES_H
#define QUENLITE_BATCH_PAIRED_LANES_H

namespace quenlite {
namespace batch {
namespace {

template <class L>
struct PairedLanes {
    static constexpr int width = 2 * L::width;
    struct D {
        typename L::D lo, hi;
    };
    struct M {
        typename L::M lo, hi;
    };
    static D load(const double* p) { return {L::load(p), L::load(p + L::width)}; }
    static void store(double* p, D v)
    {
        L::store(p, v.lo);
        L::store(p + L::width, v.hi);
    }
    static D splat(double v) { return {L::splat(v), L::splat(v)}; }
    static D add(D a, D b) { return {L::add(a.lo, b.lo), L::add(a.hi, b.hi)}; }
    static D sub(D a, D b) { return {L::sub(a.lo, b.lo), L::sub(a.hi, b.hi)}; }
    static D mul(D a, D b) { return {L::mul(a.lo, b.lo), L::mul(a.hi, b.hi)}; }
    static D div(D a, D b) { return {L::div(a.lo, b.lo), L::div(a.hi, b.hi)}; }
    static D sqrt(D a) { return {L::sqrt(a.lo), L::sqrt(a.hi)}; }
    static D abs(D a) { return {L::abs(a.lo), L::abs(a.hi)}; }
    static D neg(D a) { return {L::neg(a.lo), L::neg(a.hi)}; }
    static M lt(D a, D b) { return {L::lt(a.lo, b.lo), L::lt(a.hi, b.hi)}; }
    static M le(D a, D b) { return {L::le(a.lo, b.lo), L::le(a.hi, b.hi)}; }
    static M gt(D a, D b) { return {L::gt(a.lo, b.lo), L::gt(a.hi, b.hi)}; }
    static M ge(D a, D b) { return {L::ge(a.lo, b.lo), L::ge(a.hi, b.hi)}; }
    static M eq(D a, D b) { return {L::eq(a.lo, b.lo), L::eq(a.hi, b.hi)}; }
    static M both(M a, M b) { return {L::both(a.lo, b.lo), L::both(a.hi, b.hi)}; }
    static D select(M m, D a, D b) { return {L::select(m.lo, a.lo, b.lo), L::select(m.hi, a.hi, b.hi)}; }
    static D round_to_float(D a) { return {L::round_to_float(a.lo), L::round_to_float(a.hi)}; }
    static D div_shared(D u, D den, D rcp) { return {L::div_shared(u.lo, den.lo, rcp.lo), L::div_shared(u.hi, den.hi, rcp.hi)}; }

    struct F {
        typename L::F lo, hi;
    };
    struct MF {
        typename L::MF lo, hi;
    };
    static F load_f(const float* p) { return {L::load_f(p), L::load_f(p + L::width)}; }
    static void store_f(float* p, F v)
    {
        L::store_f(p, v.lo);
        L::store_f(p + L::width, v.hi);
    }
    static F splat_f(float v) { return {L::splat_f(v), L::splat_f(v)}; }
    static F narrow(D a) { return {L::narrow(a.lo), L::narrow(a.hi)}; }
    static D widen(F a) { return {L::widen(a.lo), L::widen(a.hi)}; }
    static F add_f(F a, F b) { return {L::add_f(a.lo, b.lo), L::add_f(a.hi, b.hi)}; }
    static F sub_f(F a, F b) { return {L::sub_f(a.lo, b.lo), L::sub_f(a.hi, b.hi)}; }
    static F mul_f(F a, F b) { return {L::mul_f(a.lo, b.lo), L::mul_f(a.hi, b.hi)}; }
    static F abs_f(F a) { return {L::abs_f(a.lo), L::abs_f(a.hi)}; }
    static F neg_f(F a) { return {L::neg_f(a.lo), L::neg_f(a.hi)}; }
    static MF lt_f(F a, F b) { return {L::lt_f(a.lo, b.lo), L::lt_f(a.hi, b.hi)}; }
    static MF le_f(F a, F b) { return {L::le_f(a.lo, b.lo), L::le_f(a.hi, b.hi)}; }
    static MF eq_f(F a, F b) { return {L::eq_f(a.lo, b.lo), L::eq_f(a.hi, b.hi)}; }
    static MF both_f(MF a, MF b) { return {L::both_f(a.lo, b.lo), L::both_f(a.hi, b.hi)}; }
    static F select_f(MF m, F a, F b) { return {L::select_f(m.lo, a.lo, b.lo), L::select_f(m.hi, a.hi, b.hi)}; }
};

}  // namespace
}  // namespace batch
}  // namespace quenlite

#endif
