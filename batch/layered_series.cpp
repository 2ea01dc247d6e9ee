// The coefficients of a layered sphere from logarithmic derivatives and
// ratios of Riccati-Bessel functions, never from the functions themselves,
// whose products overflow in absorbing layers and cancel in thin ones.
//
// Notation: layer j = 1 ... L (innermost first) has index m_j and outer
// size parameter x_j; in layer l the field's radial function is a
// combination of psi_n(z) and xi_n(z) = psi_n(z) - i chi_n(z), z = m_l k r.
// For each order n and each argument z:
//   D1_n(z) = psi_n'/psi_n, by downward recurrence
//       D1_{n-1} = n/z - 1/(D1_n + n/z), from D1 = 0 well above n and |z|,
//     stable downward for every z;
//   P_n(z) = psi_n xi_n, upward from P_0 = (1 - exp(2iz))/2 by
//       P_n = P_{n-1} (psi_n/psi_{n-1}) (xi_n/xi_{n-1}),
//     psi_n/psi_{n-1} = 1/(D1_n + n/z) and xi_n/xi_{n-1} = n/z - D3_{n-1};
//   D3_n(z) = xi_n'/xi_n = D1_n + i/P_n (the Wronskian), from D3_0 = i.
// Neither psi nor xi appears alone: for Im z >= 0, |P_n| stays of order
// one where psi_n grows and xi_n decays like exp(Im z).
//
// The layers are joined from the core outward. H_n, the logarithmic
// derivative of layer l's radial function at its outer radius (argument
// z1 = m_l x_l), starts as D1_n(m_1 x_1) in the core. Crossing into layer l,
// the inner boundary's argument is z2 = m_l x_{l-1}, and matching the
// tangential fields there gives
//   H^a_l = (G2 D1_n(z1) - Q_n G1 D3_n(z1)) / (G2 - Q_n G1),
//   G1 = m_l H^a_{l-1} - m_{l-1} D1_n(z2), G2 = m_l H^a_{l-1} - m_{l-1} D3_n(z2),
// and the same for H^b with m_l and m_{l-1} exchanged in G1 and G2. Q_n is
// the ratio of psi_n/xi_n at z2 to psi_n/xi_n at z1: at most about
// exp(-2 Im m_l (x_l - x_{l-1})) (x_{l-1}/x_l)^(2n+1), it only underflows
// harmlessly where the inner field no longer reaches the outer boundary.
// Q runs upward by the same two factors as P, started in a form that
// cancels nothing for thin shells or small z (below).
//
// At the outer boundary, with R_n = psi_n(x)/xi_n(x) of the real x = x_L,
//   a_n = R_n (H^a/m_L - D1_n(x)) / (H^a/m_L - D3_n(x)),
//   b_n = R_n (m_L H^b - D1_n(x)) / (m_L H^b - D3_n(x)),
// which is the homogeneous sphere's a_n and b_n when L = 1.
//
// The stages (layered_lanes.h) run these recurrences order by order; this
// unit forms each stage's starting values, which need sines, cosines and
// exponentials, and runs the stages, for one sphere with the scalar
// instance or for a group in the lanes of a code path. Every starting value
// comes from the library's own sine and cosine (correctly rounded) and from
// exponentials made of additions, multiplications and divisions
// (layered_elementary.h), never from the C library's transcendental
// functions, so that the bits are the same on every platform.
#include "layered_series.h"

#include "layered_elementary.h"
#include "layered_lanes.h"
#include "limits_and_paths.h"
#include "quenlite_batch.h"
#include "series/sine_cosine.h"
#include "series/sphere_check.h"
#include "series/term_counts.h"
#include "simd/double_lanes_scalar.h"
#include "status_codes.h"

#include <cmath>
#include <cstddef>

namespace quenlite {
namespace batch {

namespace {

// exp(i w) - 1 for complex w, without cancellation when w is small:
// exp(-b) (cos a + i sin a) - 1 = expm1(-b) cos a - 2 sin^2(a/2) + i exp(-b) sin a,
// with cos a = 1 - 2 sin^2(a/2) and sin a = 2 sin(a/2) cos(a/2) from one
// evaluation at a/2 (within 2 ulp of each).
DComplex expm1_i(DComplex w)
{
    const SineCosine half = sine_cosine(0.5 * w.re);
    const double two_s2 = 2.0 * half.sin * half.sin;
    const double cos_a = 1.0 - two_s2;
    const double sin_a = 2.0 * half.sin * half.cos;
    return DComplex{exponential_minus_one(-w.im) * cos_a - two_s2, exponential(-w.im) * sin_a};
}

// exp(i w).
DComplex exp_i(DComplex w)
{
    const double e = exponential(-w.im);
    const SineCosine sc = sine_cosine(w.re);
    return DComplex{e * sc.cos, e * sc.sin};
}

// The order at which the downward recurrence for D1(z) starts. Its start
// value 0 is wrong; the error shrinks by a factor of order n/|z| per step
// only past |z|, barely across the transition region (width about
// |z|^(1/3)) around it: six widths past |z| bring it below 1e-15, as for
// the homogeneous series, and at least 16 orders past the last term.
double chain_start(double modulus, long nstop)
{
    const double start = std::trunc(modulus + 6.0 * cube_root(modulus) + 16.0);
    const double least = static_cast<double>(nstop) + 16.0;
    return start > least ? start : least;
}

// The guard of a vanishing denominator of the downward recurrence: the
// recurrence passes through a pole of D1 (a zero of psi), and a denominator
// of exactly zero stands for a rounding error's worth of n/z.
DComplex nonzero(DComplex den, DComplex nz)
{
    if (den.re == 0.0 && den.im == 0.0) {
        return DComplex{(std::fabs(nz.re) + std::fabs(nz.im)) * 0x1p-60, 0.0};
    }
    return den;
}

// The scalar instance's quotients: the plain branch where the lanes take
// it, with the same operations, and the scaled one beyond; the guard of a
// chain's vanishing denominator. Nothing is ever in trouble.
struct CarefulDivision {
    using L = ScalarDoubleLanes;
    static Lc<L> of(DComplex z) { return {z.re, z.im}; }
    static DComplex to(Lc<L> z) { return DComplex{z.re, z.im}; }
    static Lc<L> inverse(Lc<L> b, bool& /*ok*/) { return of(dinv(to(b))); }
    static Lc<L> inverse_guarded(Lc<L> den, Lc<L> nz, bool& /*ok*/) { return of(dinv(nonzero(to(den), to(nz)))); }
    static Lc<L> i_over(Lc<L> b, bool& /*ok*/) { return of(batch::i_over(to(b))); }
    static Lc<L> quotient(Lc<L> a, Lc<L> b, bool& /*ok*/) { return of(ddiv(to(a), to(b))); }
    static double real_inverse_guarded(double den, double nz, bool& /*ok*/)
    {
        return 1.0 / (den == 0.0 ? std::fabs(nz) * 0x1p-60 : den);
    }
};

struct Layers {
    int count;
    const double* x;
    const double* m_re;
    const double* m_im;
    DComplex m(int j) const { return DComplex{m_re[j], m_im[j]}; }
};

// Q_0 = (psi_0/xi_0)(z2) / (psi_0/xi_0)(z1) with psi_0/xi_0 = (1 - exp(-2iz))/2,
// z1 = m x_outer, z2 = m x_inner and w = z1 - z2 = m (x_outer - x_inner)
// formed from the difference of the sizes, exact for a thin shell. For an
// absorbing layer (Im m >= 0) it is exp(2iw) expm1(2i z2)/expm1(2i z1),
// every factor at most of order one (e1, e2 are the two expm1 values, at
// hand from P_0); for an amplifying one the quotient of expm1(-2i z2) and
// expm1(-2i z1) is.
DComplex start_ratio(DComplex m, double x_outer, double x_inner, DComplex e1, DComplex e2)
{
    if (m.im >= 0.0) {
        const double dx = x_outer - x_inner;
        return dmul(exp_i(DComplex{2.0 * m.re * dx, 2.0 * m.im * dx}), ddiv(e2, e1));
    }
    const DComplex z1{m.re * x_outer, m.im * x_outer};
    const DComplex z2{m.re * x_inner, m.im * x_inner};
    return ddiv(expm1_i(DComplex{-2.0 * z2.re, -2.0 * z2.im}), expm1_i(DComplex{-2.0 * z1.re, -2.0 * z1.im}));
}

// The starting values of one lane of each stage.
void start_core(LayeredGroup& g, int l, const Layers& s, long nstop)
{
    const DComplex m = s.m(0);
    const DComplex z{m.re * s.x[0], m.im * s.x[0]};
    const DComplex inv = dinv(z);
    g.start[0][l] = chain_start(dabs(z), nstop);
    g.inv_re[0][l] = inv.re;
    g.inv_im[0][l] = inv.im;
}

void start_shell(LayeredGroup& g, int l, const Layers& s, int layer, long nstop)
{
    const DComplex ml = s.m(layer);
    const DComplex mp = s.m(layer - 1);
    const double x_outer = s.x[layer];
    const double x_inner = s.x[layer - 1];
    const DComplex z[2] = {{ml.re * x_outer, ml.im * x_outer}, {ml.re * x_inner, ml.im * x_inner}};
    DComplex e[2];
    for (int c = 0; c < 2; ++c) {
        const DComplex inv = dinv(z[c]);
        g.start[c][l] = chain_start(dabs(z[c]), nstop);
        g.inv_re[c][l] = inv.re;
        g.inv_im[c][l] = inv.im;
        // P_0 = (1 - exp(2iz))/2 = -expm1(2iz)/2.
        e[c] = expm1_i(DComplex{2.0 * z[c].re, 2.0 * z[c].im});
        g.p_re[c][l] = -0.5 * e[c].re;
        g.p_im[c][l] = -0.5 * e[c].im;
    }
    const DComplex q = start_ratio(ml, x_outer, x_inner, e[0], e[1]);
    g.q_re[l] = q.re;
    g.q_im[l] = q.im;
    g.m_re[l] = ml.re;
    g.m_im[l] = ml.im;
    g.m_inner_re[l] = mp.re;
    g.m_inner_im[l] = mp.im;
}

void start_surface(LayeredGroup& g, int l, const Layers& s, long nstop)
{
    const int last = s.count - 1;
    const double x = s.x[last];
    const DComplex m = s.m(last);
    const DComplex inv_m = dinv(m);
    g.start[0][l] = chain_start(x, nstop);
    g.inv_re[0][l] = 1.0 / x;
    // P_0 = (1 - exp(2ix))/2 = sin x (sin x - i cos x) and
    // R_0 = (1 - exp(-2ix))/2 = sin x (sin x + i cos x).
    const SineCosine sc = sine_cosine(x);
    const double s2 = sc.sin * sc.sin;
    const double sin_cos = sc.sin * sc.cos;
    g.p_re[0][l] = s2;
    g.p_im[0][l] = -sin_cos;
    g.q_re[l] = s2;
    g.q_im[l] = sin_cos;
    g.m_re[l] = m.re;
    g.m_im[l] = m.im;
    g.m_inner_re[l] = inv_m.re;
    g.m_inner_im[l] = inv_m.im;
}

// qext = 2/x^2 sum (2n+1) Re(a_n + b_n), qsca = 2/x^2 sum (2n+1)(|a_n|^2 + |b_n|^2),
// qback = 1/x^2 |sum (2n+1)(-1)^n (a_n - b_n)|^2 and g = 2 (g qsca sum) / (qsca sum),
// from lane l's sums.
LayeredEfficiencies efficiencies(double x, const LayeredGroup& g, int l)
{
    const double x2 = x * x;
    LayeredEfficiencies e;
    e.qext = 2.0 / x2 * g.ext[l];
    e.qsca = 2.0 / x2 * g.sca[l];
    e.qback = (g.back_re[l] * g.back_re[l] + g.back_im[l] * g.back_im[l]) / x2;
    e.g = g.sca[l] == 0.0 ? 0.0 : 2.0 * g.asym[l] / g.sca[l];
    return e;
}

bool finite_results(const LayeredEfficiencies& e)
{
    return std::isfinite(e.qext) && std::isfinite(e.qsca) && std::isfinite(e.qback) && std::isfinite(e.g);
}

// The status of an accepted sphere whose stages have run: only amplifying
// layers (Im m < 0), whose fields grow beyond the double range, can give
// results that are not finite; every sum of finite coefficients is
// finite, so this one test covers the coefficients too.
int finish(const Layers& s, const LayeredGroup& g, int l, LayeredEfficiencies* out)
{
    const LayeredEfficiencies e = efficiencies(s.x[s.count - 1], g, l);
    if (!finite_results(e)) {
        return QUENLITE_LAYER_NOT_FINITE;
    }
    *out = e;
    return QUENLITE_OK;
}

// The stages of count spheres of one layer count, their starting values
// formed per lane, in the lanes of path when g.width > 1 and by the scalar
// instance when it is 1; lanes past count copy sphere 0. The caller has set
// g.width, g.terms and g.trouble; false when storage is missing.
bool run_stages(const Layers* s, const long* nstop, int count, CodePath path, LayeredGroup& g,
                LayeredScratch& scratch)
{
    long rows = 0;
    for (int l = 0; l < count; ++l) {
        rows = nstop[l] + 1 > rows ? nstop[l] + 1 : rows;
    }
    g.rows = rows;
    g.state = reserve_array<double>(scratch.state, std::size_t(rows) * kLayeredStateSlots * std::size_t(g.width));
    if (g.state == nullptr) {
        return false;
    }
    const auto stage = [&](LayeredStage st) {
        if (g.width == 1) {
            layered_stage<ScalarDoubleLanes, CarefulDivision>(g, st);
        } else {
            run_layered_stage(path, g, st);
        }
    };
    const auto lane = [count](int l) { return l < count ? l : 0; };
    for (int l = 0; l < g.width; ++l) {
        g.nstop[l] = static_cast<double>(nstop[lane(l)]);
        start_core(g, l, s[lane(l)], nstop[lane(l)]);
    }
    stage(LayeredStage::core);
    for (int layer = 1; layer < s[0].count; ++layer) {
        for (int l = 0; l < g.width; ++l) {
            start_shell(g, l, s[lane(l)], layer, nstop[lane(l)]);
        }
        stage(LayeredStage::shell);
    }
    for (int l = 0; l < g.width; ++l) {
        start_surface(g, l, s[lane(l)], nstop[lane(l)]);
    }
    stage(LayeredStage::surface);
    return true;
}

// One accepted sphere by the scalar instance; its coefficients into
// terms_storage when terms is not null.
int careful_sphere(const Layers& s, long nstop, LayeredScratch& scratch, GrowingBuffer& terms_storage,
                   LayeredEfficiencies* out, LayeredTerms* terms)
{
    LayeredGroup g;
    g.width = 1;
    g.trouble[0] = 0.0;
    g.terms[0] = nullptr;
    if (terms != nullptr) {
        g.terms[0] = reserve_array<DoubleTerm>(terms_storage, std::size_t(nstop) + 1);
        if (g.terms[0] == nullptr) {
            return QUENLITE_SPHERE_NO_MEMORY;
        }
    }
    if (!run_stages(&s, &nstop, 1, CodePath::scalar, g, scratch)) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    const int code = finish(s, g, 0, out);
    if (code == QUENLITE_OK && terms != nullptr) {
        *terms = LayeredTerms{g.terms[0], nstop};
    }
    return code;
}

// The checks shared by both input precisions once a single layer's have
// been made; x, m_re and m_im are double.
int check_layers(const Layers& s, long* nstop)
{
    const int last = s.count - 1;
    const double xo = s.x[last];
    if (!std::isgreater(xo, 0.0) || std::isinf(xo)) {
        return QUENLITE_SIZE_NOT_POSITIVE_FINITE;
    }
    for (int j = 0; j < s.count; ++j) {
        if (!std::isfinite(s.m_re[j]) || !std::isfinite(s.m_im[j])) {
            return QUENLITE_INDEX_NOT_FINITE;
        }
    }
    if (std::isless(xo, double{kMinSize})) {
        return QUENLITE_SIZE_BELOW_MINIMUM;
    }
    for (int j = 0; j < s.count; ++j) {
        if (std::isless(dabs(s.m(j)), double{kMinIndex})) {
            return QUENLITE_INDEX_BELOW_MINIMUM;
        }
    }
    for (int j = 0; j < last; ++j) {
        if (!std::isgreater(s.x[j], 0.0) || std::isinf(s.x[j])) {
            return QUENLITE_LAYER_SIZE_NOT_POSITIVE_FINITE;
        }
    }
    for (int j = 0; j < last; ++j) {
        if (s.x[j] > s.x[j + 1]) {
            return QUENLITE_LAYER_SIZES_DECREASING;
        }
    }
    const bool single = s.count == 1;
    const double limit = static_cast<double>(single ? NMXX : kMaxLayeredOrders);
    const int too_many = single ? QUENLITE_TOO_MANY_TERMS : QUENLITE_LAYER_TOO_MANY_TERMS;
    if (!(xo <= limit)) {
        return too_many;
    }
    const double terms = term_counts_fast(static_cast<float>(xo), CSingle{0.0f, 0.0f}).nstop;
    double largest = terms;
    for (int j = 0; j < s.count; ++j) {
        const double y = dabs(s.m(j)) * s.x[j];
        largest = y > largest ? y : largest;
    }
    if (!(std::trunc(largest + 15.0) <= limit)) {
        return too_many;
    }
    *nstop = static_cast<long>(terms);
    return QUENLITE_OK;
}

// Float inputs widened, exactly, into storage.
Layers widened(int layers, const float* x, const float* m_re, const float* m_im, double* wide)
{
    for (int j = 0; j < layers; ++j) {
        wide[j] = x[j];
        wide[layers + j] = m_re[j];
        wide[2 * layers + j] = m_im[j];
    }
    return Layers{layers, wide, wide + layers, wide + 2 * layers};
}

}  // namespace

int accept_layered_sphere(int layers, const float* x, const float* m_re, const float* m_im,
                          LayeredScratch& scratch, long* nstop)
{
    if (layers == 1) {
        // One layer is the homogeneous sphere, accepted or rejected exactly
        // as quenlite_spheres decides.
        SphereCounts counts;
        const SphereStatus status = check_sphere(x[0], Complex(m_re[0], m_im[0]), &counts);
        if (status != SphereStatus::accepted) {
            return status_code(status);
        }
        *nstop = static_cast<long>(counts.counts.nstop);
        return QUENLITE_OK;
    }
    double* wide = reserve_array<double>(scratch.inputs, 3 * std::size_t(layers));
    if (wide == nullptr) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    return check_layers(widened(layers, x, m_re, m_im, wide), nstop);
}

int layered_sphere(int layers, const double* x, const double* m_re, const double* m_im, LayeredScratch& scratch,
                   LayeredEfficiencies* out, LayeredTerms* terms)
{
    const Layers s{layers, x, m_re, m_im};
    long nstop = 0;
    const int code = check_layers(s, &nstop);
    return code != QUENLITE_OK ? code : careful_sphere(s, nstop, scratch, scratch.terms, out, terms);
}

int layered_sphere(int layers, const float* x, const float* m_re, const float* m_im, LayeredScratch& scratch,
                   LayeredEfficiencies* out, LayeredTerms* terms)
{
    long nstop = 0;
    const int code = accept_layered_sphere(layers, x, m_re, m_im, scratch, &nstop);
    if (code != QUENLITE_OK) {
        return code;
    }
    double* wide = reserve_array<double>(scratch.inputs, 3 * std::size_t(layers));
    if (wide == nullptr) {
        return QUENLITE_SPHERE_NO_MEMORY;
    }
    return careful_sphere(widened(layers, x, m_re, m_im, wide), nstop, scratch, scratch.terms, out, terms);
}

void layered_group(CodePath path, int layers, const LayeredMember* members, int count, bool want_terms,
                   LayeredScratch& scratch, int* code, LayeredEfficiencies* out, LayeredTerms* terms)
{
    double* wide = reserve_array<double>(scratch.group, 3 * std::size_t(layers) * std::size_t(count));
    if (wide == nullptr) {
        for (int l = 0; l < count; ++l) {
            code[l] = QUENLITE_SPHERE_NO_MEMORY;
        }
        return;
    }
    Layers s[kMaxLayeredLanes];
    long nstop[kMaxLayeredLanes];
    long rows = 0;
    for (int l = 0; l < count; ++l) {
        const LayeredMember& member = members[l];
        s[l] = widened(layers, member.x, member.m_re, member.m_im, wide + 3 * std::size_t(layers) * std::size_t(l));
        nstop[l] = member.nstop;
        rows = member.nstop + 1 > rows ? member.nstop + 1 : rows;
    }
    LayeredGroup g;
    g.width = layered_lane_width(path);
    bool in_lanes = g.width > 1;
    for (int l = 0; l < g.width; ++l) {
        g.trouble[l] = 0.0;
        g.terms[l] = nullptr;
        if (l < count && want_terms) {
            // The lanes write every order of the group.
            g.terms[l] = reserve_array<DoubleTerm>(scratch.lane_terms[l], std::size_t(rows));
            in_lanes = in_lanes && g.terms[l] != nullptr;
        }
    }
    in_lanes = in_lanes && run_stages(s, nstop, count, path, g, scratch);
    // A lane in trouble, and every sphere of the scalar paths or of a group
    // without its storage, is computed on its own by the scalar instance:
    // the same bits.
    for (int l = 0; l < count; ++l) {
        LayeredTerms* t = want_terms ? &terms[l] : nullptr;
        if (!in_lanes || g.trouble[l] != 0.0) {
            code[l] = careful_sphere(s[l], nstop[l], scratch, scratch.lane_terms[l], &out[l], t);
            continue;
        }
        code[l] = finish(s[l], g, l, &out[l]);
        if (t != nullptr) {
            *t = LayeredTerms{g.terms[l], nstop[l]};
        }
    }
}

}  // namespace batch
}  // namespace quenlite
