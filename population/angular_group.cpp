// The angular group: each panel's spheres summed at the cosines of the
// phase matrix's rule and the requested angles, on the batch library's
// threads, one panel per task.
#include "groups.h"

#include "layered_series.h"

#include "amplitude_sums.h"
#include "elementary.h"
#include "fp_environment.h"
#include "quadrature_rules.h"
#include "quenlite_population.h"
#include "series/order_factors.h"
#include "simd/dispatch.h"
#include "sphere_series.h"
#include "status_codes.h"
#include "worker_threads.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace quenlite {
namespace population {

namespace {

constexpr double kFloatUlp = 0x1p-24;

// One evaluation's shared state.
struct Job {
    AngularGroup* group;
    const double* lo;
    const double* hi;
    long count;
    const PanelValues* out;
    const long* order;  // the panels in the order they are handed out
    std::atomic<long> next{0};
    // The first panel (by index) that failed, and its status; the message
    // is the one that panel wrote, so it does not depend on the threads.
    std::atomic<long> failed{-1};
    std::atomic<int> status{0};
};

// A worker's storage, grown to the largest sphere it meets.
struct WorkerStorage {
    batch::SphereScratch scratch;
    batch::LayeredScratch layered;
    Buffer<double> terms;      // fa_re, fa_im, fb_re, fb_im
    Buffer<double> amplitudes; // kAmplitudePlanes * cosines
    Buffer<double> sums;       // the panel's Kronrod and Gauss sums: 2 * (kProductPlanes * half + 4 * angles)
    Buffer<double> projected;  // 2 * projections
    Buffer<double> projection_scratch;
    Buffer<double> node_planes;     // one node's products at its rule's cosines
    Buffer<double> node_projected;  // their projections
    Buffer<double> node_moment0;  // per node, for the robust amplitude
    Buffer<double> node_angle;    // per node and angle, s11
};

bool is_avx2(CodePath path)
{
#ifdef QUENLITE_POPULATION_NO_AVX2
    (void)path;
    return false;
#else
    return path == CodePath::avx2 || path == CodePath::avx512;
#endif
}

void record_failure(Job& job, long panel, int status, const char* text)
{
    long current = job.failed.load();
    while ((current < 0 || panel < current) && !job.failed.compare_exchange_weak(current, panel)) {
    }
    if (job.failed.load() == panel) {
        job.status.store(status);
        std::snprintf(job.group->message, job.group->message_size, "%s", text);
    }
}

// Adds one sphere's products, weighted by its density over k^2 (weight)
// and the rule's weights at node j, to the panel's Kronrod and Gauss sums;
// records its zeroth moment and its s11 at the angles for the panel's
// robust amplitude. False when storage cannot be had.
// Sums one sphere at the cosines of rule (and the requested angles) and
// adds its products: those at the rule's cosines, times plane_weight, to
// planes (kProductPlanes * rule.half doubles, zeroed by the caller when
// it wants the node alone); those at the angles, times wk and wg, to the
// panel's angle sums. Records the node's zeroth moment (with plane_weight)
// and its s11 at the angles (with weight) for the panel's robust
// amplitude. False when storage cannot be had.
template <class Term>
bool accumulate_node(const AngularGroup& g, WorkerStorage& w, const HalfRule& rule, const Term* coefficients,
                     long n_terms, double weight, double plane_weight, double wk, double wg, int j, double* planes,
                     double* angle_kronrod, double* angle_gauss, bool avx2)
{
    const long half = rule.half;
    const long cosines = half + g.angles;
    if (!w.terms.resize(std::size_t(4 * n_terms)) || !w.amplitudes.resize(std::size_t(kAmplitudePlanes * cosines))) {
        return false;
    }
    double* fa_re = w.terms.data();
    double* fa_im = fa_re + n_terms;
    double* fb_re = fa_im + n_terms;
    double* fb_im = fb_re + n_terms;
    for (long n = 1; n <= n_terms; ++n) {
        const Term& c = coefficients[n];
        const double fn = kOrderFactors.at[n].fn;
        fa_re[n - 1] = fn * double(c.ar);
        fa_im[n - 1] = fn * double(c.ai);
        fb_re[n - 1] = fn * double(c.br);
        fb_im[n - 1] = fn * double(c.bi);
    }
    const WeightedTerms terms{fa_re, fa_im, fb_re, fb_im, n_terms};
    double* amp = w.amplitudes.data();
#ifndef QUENLITE_POPULATION_NO_AVX2
    if (avx2) {
        amplitudes_at_opposite_cosines_avx2(terms, rule.mu, cosines, amp);
    } else
#endif
    {
        (void)avx2;
        amplitudes_at_opposite_cosines(terms, rule.mu, cosines, amp);
    }
    double moment0 = 0.0;
    for (long i = 0; i < cosines; ++i) {
        const double a1r = amp[kS1PlusRe * cosines + i], a1i = amp[kS1PlusIm * cosines + i];
        const double a2r = amp[kS2PlusRe * cosines + i], a2i = amp[kS2PlusIm * cosines + i];
        const double i1 = a1r * a1r + a1i * a1i, i2 = a2r * a2r + a2i * a2i;
        const double p11 = 0.5 * (i1 + i2), p12 = 0.5 * (i2 - i1);
        const double p33 = a2r * a1r + a2i * a1i, p34 = a2i * a1r - a2r * a1i;
        if (i < half) {
            const double b1r = amp[kS1MinusRe * cosines + i], b1i = amp[kS1MinusIm * cosines + i];
            const double b2r = amp[kS2MinusRe * cosines + i], b2i = amp[kS2MinusIm * cosines + i];
            const double m1 = b1r * b1r + b1i * b1i, m2 = b2r * b2r + b2i * b2i;
            const double q11 = 0.5 * (m1 + m2), q12 = 0.5 * (m2 - m1);
            const double q33 = b2r * b1r + b2i * b1i, q34 = b2i * b1r - b2r * b1i;
            const double plane[kProductPlanes] = {p11, p12, p33, p34, q11, q12, q33, q34};
            for (int e = 0; e < kProductPlanes; ++e) {
                planes[e * half + i] += plane_weight * plane[e];
            }
            moment0 += rule.w[i] * (p11 + q11);
        } else {
            const long a = i - half;
            const double element[4] = {p11, p12, p33, p34};
            for (int e = 0; e < 4; ++e) {
                angle_kronrod[e * g.angles + a] += wk * element[e];
                angle_gauss[e * g.angles + a] += wg * element[e];
            }
            w.node_angle[std::size_t(j * g.angles + a)] = weight * p11;
        }
    }
    w.node_moment0[std::size_t(j)] = weight * moment0;
    return true;
}

// The rule a sphere of n_terms terms is summed with: the shared one, or
// the ladder's smallest that is exact for it.
long rule_index(const AngularGroup& g, long n_terms)
{
    const RuleLadder& l = *g.ladder;
    long lo = 0, hi = l.count - 1;
    while (lo < hi) {  // the first rule exact for n_terms
        const long mid = (lo + hi) / 2;
        (l.most_terms[mid] < n_terms ? lo : hi) = l.most_terms[mid] < n_terms ? mid + 1 : mid;
    }
    return lo;
}

// The length of the part of a panel's sums before its angles: the
// product planes of the shared rule, or the projections with the ladder.
long head_of(const AngularGroup& g)
{
    const int sequences = g.expansion ? kExpansionSequences : 1;
    return g.ladder ? g.moments * sequences : kProductPlanes * g.rule.half;
}

// One node of a panel, added to the panel's Kronrod and Gauss sums: its
// products in cosine space with the shared rule, or projected node by node
// with the ladder's rule for its series length.
template <class Term>
bool add_node(const AngularGroup& g, WorkerStorage& w, const Term* coefficients, long n_terms, double weight,
              double halfwidth, int j, double* kronrod, double* gauss, bool avx2)
{
    const long index = g.ladder ? rule_index(g, n_terms) : 0;
    const HalfRule& rule = g.ladder ? g.ladder->rules[index] : g.rule;
    const ProjectionTable* table = g.ladder ? (g.ladder->tables ? &g.ladder->tables[index] : nullptr) : g.table;
    const long head = head_of(g);
    const double kk = halfwidth * kKronrodWeight[j], kg = halfwidth * kGaussWeight[j];
    const long planes = kProductPlanes * rule.half;
    if (!w.node_planes.resize(std::size_t(planes))) {
        return false;
    }
    std::fill(w.node_planes.begin(), w.node_planes.end(), 0.0);
    if (!accumulate_node(g, w, rule, coefficients, n_terms, weight, weight, kk * weight, kg * weight, j,
                         w.node_planes.data(), kronrod + head, gauss + head, avx2)) {
        return false;
    }
    const double* v = w.node_planes.data();
    if (g.ladder == nullptr) {
        for (long i = 0; i < planes; ++i) {
            kronrod[i] += kk * v[i];
            gauss[i] += kg * v[i];
        }
        return true;
    }
    if (!w.node_projected.resize(std::size_t(head)) ||
        !w.projection_scratch.resize(std::size_t(table ? table_scratch(rule.half) : projection_scratch(rule.half, 1)))) {
        return false;
    }
    double* result = w.node_projected.data();
    if (table) {
#ifndef QUENLITE_POPULATION_NO_AVX2
        if (avx2) {
            project_with_table_avx2(*table, rule, &v, 1, &result, w.projection_scratch.data());
        } else
#endif
        {
            project_with_table(*table, rule, &v, 1, &result, w.projection_scratch.data());
        }
    } else {
        project_products(rule, g.moments, g.expansion, &v, 1, &result, w.projection_scratch.data());
    }
    for (long q = 0; q < head; ++q) {
        kronrod[q] += kk * result[q];
        gauss[q] += kg * result[q];
    }
    return true;
}

// Records the failure of the coated particle of radius r and outer size
// parameter x: a status of the layered series, or (code 0) a series longer
// than the phase matrix's rule.
void coated_failure(Job& job, long p, double r, double x, int code)
{
    char text[400];
    std::snprintf(text, sizeof text,
                  "the coated particle of radius %.6g (size parameter %.6g) is outside what the library computes (%s), "
                  "and the tolerance cannot be met without it",
                  r, x, code != 0 ? batch::status_text(code) : "beyond the phase matrix's rule");
    record_failure(job, p, QUENLITE_POPULATION_OUT_OF_REACH, text);
}

// Evaluates panel p; false on failure (recorded).
bool evaluate_panel(Job& job, WorkerStorage& w, long p)
{
    AngularGroup& g = *job.group;
    const Spheres& s = g.spheres;
    const long half = g.rule.half;
    const long head = head_of(g);
    const long angle_doubles = 4 * g.angles;
    const long sum_doubles = head + angle_doubles;
    const int sequences = g.expansion ? kExpansionSequences : 1;
    const long projections = g.moments ? g.moments * sequences : 0;
    if (!w.sums.resize(std::size_t(2 * sum_doubles)) || !w.projected.resize(std::size_t(2 * projections)) ||
        !w.projection_scratch.resize(std::size_t(projection_scratch(half, 2))) || !w.node_moment0.resize(kRuleNodes) ||
        !w.node_angle.resize(std::size_t(kRuleNodes * (g.angles > 0 ? g.angles : 1)))) {
        record_failure(job, p, QUENLITE_POPULATION_NO_MEMORY, "the phase matrix's working storage could not be obtained");
        return false;
    }
    double* kronrod = w.sums.data();
    double* gauss = kronrod + sum_doubles;
    std::fill(w.sums.begin(), w.sums.end(), 0.0);
    const double mid = 0.5 * (job.lo[p] + job.hi[p]), halfwidth = 0.5 * (job.hi[p] - job.lo[p]);
    const double inv_k2 = 1.0 / (s.wavenumber * s.wavenumber);
    double t[kRuleNodes], rho[kRuleNodes], r[kRuleNodes];
    for (int j = 0; j < kRuleNodes; ++j) {
        t[j] = mid + halfwidth * kRuleNode[j];
        r[j] = exp_d(t[j]);
    }
    log_radius_density(*s.distribution, t, kRuleNodes, rho);
    // A node that adds nothing (outside the support, or a sphere the
    // library refuses) keeps these zeros.
    std::fill(w.node_moment0.begin(), w.node_moment0.end(), 0.0);
    std::fill(w.node_angle.begin(), w.node_angle.begin() + kRuleNodes * g.angles, 0.0);
    const bool avx2 = is_avx2(s.path);
    if (s.build != Build::homogeneous) {
        // Coated particles: the layered series in double, runs of
        // consecutive nodes of one layer count in the lanes; the sums are
        // added in node order on every path, so the lanes' grouping does not
        // reach the bits.
        constexpr int kWidest = batch::kMaxLayeredLanes;
        const int width = batch::layered_lane_width(s.path);
        double x[kRuleNodes][2], m_re[kRuleNodes][2], m_im[kRuleNodes][2];
        int layers[kRuleNodes];
        long nstop[kRuleNodes];
        int live[kRuleNodes];
        int count = 0;
        for (int j = 0; j < kRuleNodes; ++j) {
            if (!(rho[j] > 0.0)) {
                continue;
            }
            layers[j] = particle_layers(s, r[j], x[j], m_re[j], m_im[j]);
            const int code = batch::accept_layered_sphere(layers[j], x[j], m_re[j], m_im[j], &nstop[j]);
            if (code != 0 || nstop[j] > g.capacity) {
                coated_failure(job, p, r[j], x[j][layers[j] - 1], code);
                return false;
            }
            live[count++] = j;
        }
        for (int first = 0; first < count;) {
            const int j0 = live[first];
            int run = 1;
            if (nstop[j0] <= batch::kMaxLaneTerms) {
                while (run < width && first + run < count && layers[live[first + run]] == layers[j0] &&
                       nstop[live[first + run]] <= batch::kMaxLaneTerms) {
                    ++run;
                }
            }
            int code[kWidest];
            batch::LayeredEfficiencies eff[kWidest];
            batch::LayeredTerms lt[kWidest];
            if (run == 1 && nstop[j0] > batch::kMaxLaneTerms) {
                code[0] = batch::layered_sphere(layers[j0], x[j0], m_re[j0], m_im[j0], w.layered, &eff[0], &lt[0]);
            } else {
                batch::LayeredDoubleMember members[kWidest];
                for (int l = 0; l < run; ++l) {
                    const int j = live[first + l];
                    members[l] = batch::LayeredDoubleMember{x[j], m_re[j], m_im[j], nstop[j]};
                }
                batch::layered_group(s.path, layers[j0], members, run, true, w.layered, code, eff, lt);
            }
            for (int l = 0; l < run; ++l) {
                const int j = live[first + l];
                if (code[l] != 0) {
                    coated_failure(job, p, r[j], x[j][layers[j] - 1], code[l]);
                    return false;
                }
                if (!add_node(g, w, lt[l].terms, lt[l].nstop, rho[j] * inv_k2, halfwidth, j, kronrod, gauss, avx2)) {
                    record_failure(job, p, QUENLITE_POPULATION_NO_MEMORY,
                                   "the phase matrix's working storage could not be obtained");
                    return false;
                }
            }
            first += run;
        }
    } else {
        // The nodes' series requests; nodes outside the distribution's support
        // carry no weight and are skipped.
        SeriesRequest req[kRuleNodes];
        const SeriesRequest* pending[kRuleNodes];
        int node_of[kRuleNodes];
        int count = 0;
        for (int j = 0; j < kRuleNodes; ++j) {
            if (!(rho[j] > 0.0)) {
                continue;
            }
            const float x = static_cast<float>(s.wavenumber * r[j]);
            const int code = batch::accept_sphere(x, Complex(s.m_re, s.m_im), 2u, &req[j]);
            if (code != 0 || req[j].nstop > g.capacity) {
                char text[400];
                std::snprintf(text, sizeof text,
                              "the sphere of radius %.6g (size parameter %.6g) is outside what the library computes "
                              "(%s), and the tolerance cannot be met without it",
                              r[j], double(x), code != 0 ? batch::status_text(code) : "beyond the phase matrix's rule");
                record_failure(job, p, QUENLITE_POPULATION_OUT_OF_REACH, text);
                return false;
            }
            pending[count] = &req[j];
            node_of[count] = j;
            ++count;
        }
        // The coefficients in groups of the path's lane width (the series of
        // each sphere is the same bits in any group), then each sphere's sums.
        const int width = s.path == CodePath::literal ? 1 : batch::lane_width(s.path);
        for (int first = 0; first < count; first += width) {
            const int group = count - first < width ? count - first : width;
            batch::SeriesTerms st[batch::kMaxLanes];
            const bool got = width == 1 ? batch::sphere_terms(*pending[first], CodePath::scalar, w.scratch, &st[0])
                                        : batch::lane_terms(s.path, pending + first, group, false, w.scratch, st);
            if (!got) {
                record_failure(job, p, QUENLITE_POPULATION_NO_MEMORY, "the phase matrix's working storage could not be obtained");
                return false;
            }
            for (int l = 0; l < group; ++l) {
                const int j = node_of[first + l];
                if (!add_node(g, w, st[l].terms, st[l].nstop, rho[j] * inv_k2, halfwidth, j, kronrod, gauss, avx2)) {
                    record_failure(job, p, QUENLITE_POPULATION_NO_MEMORY,
                                   "the phase matrix's working storage could not be obtained");
                    return false;
                }
            }
        }
    }
    // The panel's values: angles first, then the projections.
    const int nq = angular_quantities(g);
    const std::size_t row = std::size_t(p) * std::size_t(nq);
    const PanelValues& out = *job.out;
    double magnitude[kRuleNodes];
    for (long a = 0; a < g.angles; ++a) {
        double n2 = 0.0, largest = 0.0;
        for (int j = 0; j < kRuleNodes; ++j) {
            const double v = w.node_angle[std::size_t(j * g.angles + a)];
            const double e = halfwidth * kKronrodWeight[j] * kFloatUlp * 8.0 * std::fabs(v);
            n2 += e * e;
            magnitude[j] = std::fabs(v);
            if (rho[j] > 0.0) {
                const double per_r4 = std::fabs(v) / (rho[j] * r[j] * r[j] * r[j] * r[j]);
                largest = per_r4 > largest ? per_r4 : largest;
            }
        }
        std::nth_element(magnitude, magnitude + kRuleNodes / 2, magnitude + kRuleNodes);
        for (int e = 0; e < 4; ++e) {
            const std::size_t at = row + std::size_t(e * g.angles + a);
            const double k = kronrod[head + e * g.angles + a];
            out.kronrod[at] = k;
            out.difference[at] = k - gauss[head + e * g.angles + a];
            out.noise[at] = n2;
            out.amplitude[at] = halfwidth * magnitude[kRuleNodes / 2];
            out.tail_ratio[at] = largest;
        }
    }
    if (projections) {
        if (g.ladder == nullptr) {
            const double* sets[2] = {kronrod, gauss};
            double* results[2] = {w.projected.data(), w.projected.data() + projections};
            if (g.table) {
                if (!w.projection_scratch.resize(std::size_t(table_scratch(half)))) {
                    record_failure(job, p, QUENLITE_POPULATION_NO_MEMORY,
                                   "the phase matrix's working storage could not be obtained");
                    return false;
                }
                project_with_table(*g.table, g.rule, sets, 2, results, w.projection_scratch.data());
            } else {
                project_products(g.rule, g.moments, g.expansion, sets, 2, results, w.projection_scratch.data());
            }
        } else {
            std::copy(kronrod, kronrod + projections, w.projected.data());
            std::copy(gauss, gauss + projections, w.projected.data() + projections);
        }
        double n2 = 0.0, largest = 0.0;
        for (int j = 0; j < kRuleNodes; ++j) {
            const double v = w.node_moment0[std::size_t(j)];
            const double e = halfwidth * kKronrodWeight[j] * kFloatUlp * 8.0 * std::fabs(v);
            n2 += e * e;
            magnitude[j] = std::fabs(v);
            if (rho[j] > 0.0) {
                // Every projection is bounded by twice the scattering
                // (|P_l|, |d| <= 1 and |s12|, |s33|, |s34| <= s11).
                const double per_r2 = 2.0 * std::fabs(v) / (rho[j] * r[j] * r[j]);
                largest = per_r2 > largest ? per_r2 : largest;
            }
        }
        std::nth_element(magnitude, magnitude + kRuleNodes / 2, magnitude + kRuleNodes);
        const double amplitude = halfwidth * magnitude[kRuleNodes / 2];
        for (long q = 0; q < projections; ++q) {
            const std::size_t at = row + std::size_t(4 * g.angles + q);
            const double k = w.projected[std::size_t(q)];
            out.kronrod[at] = k;
            out.difference[at] = k - w.projected[std::size_t(projections + q)];
            out.noise[at] = n2;
            out.amplitude[at] = amplitude;
            out.tail_ratio[at] = largest;
        }
    }
    return true;
}

void work(void* context)
{
    Job& job = *static_cast<Job*>(context);
    const DefinedFpEnvironment defined_environment;
    WorkerStorage storage;
    for (;;) {
        const long k = job.next.fetch_add(1);
        if (k >= job.count) {
            return;
        }
        const long p = job.order[k];
        const long failed = job.failed.load();
        if (failed >= 0 && failed < p) {
            continue;
        }
        evaluate_panel(job, storage, p);
    }
}

void nothing(void*) {}

int evaluate(void* context, const double* lo, const double* hi, long count, const PanelValues& out)
{
    AngularGroup& g = *static_cast<AngularGroup*>(context);
    Job job;
    job.group = &g;
    job.lo = lo;
    job.hi = hi;
    job.count = count;
    job.out = &out;
    // The panels of the largest spheres, which cost the most, go first, so
    // that the workers finish together; each panel's values do not depend
    // on which worker computes them.
    Buffer<long> order;
    if (!order.resize(std::size_t(count))) {
        return QUENLITE_POPULATION_NO_MEMORY;
    }
    for (long p = 0; p < count; ++p) {
        order[std::size_t(p)] = p;
    }
    // Ties keep the panels' own order; std::sort with the index as second
    // key does that without the buffer (and the C++ runtime's allocator)
    // that a stable sort would take.
    std::sort(order.begin(), order.end(),
              [hi](long a, long b) { return hi[a] > hi[b] || (hi[a] == hi[b] && a < b); });
    job.order = order.data();
    int workers = g.spheres.threads == 1 ? 1 : batch::worker_cap(g.spheres.threads);
    if (workers > count) {
        workers = int(count);
    }
    if (workers < 1) {
        workers = 1;
    }
    batch::run_workers(workers, nothing, work, &job);
    return job.status.load();
}

void weigh(void* context, const double* total, const double* error, double* allowed, double* ratio)
{
    const AngularGroup& g = *static_cast<const AngularGroup*>(context);
    const long angles = g.angles;
    const long base = 4 * angles;
    // The normaliser of every value: the zeroth moment where there are
    // moments, else the efficiency group's scattering cross section. Each
    // value's error carries the normaliser's to first order.
    const double normaliser = g.moments ? total[base] : g.scattering;
    const double normaliser_error = g.moments ? error[base] : g.scattering_error;
    const double relative = normaliser_error / std::fabs(normaliser);
    for (long a = 0; a < angles; ++a) {
        // At 180 degrees the phase matrix is the backscattering's integral,
        // a sum over the same narrow resonances, and is held to c_back's
        // tolerance; a degree away the glory's resonances already average
        // out at rtol.
        const bool backward = g.rule.mu[g.rule.half + a] == -1.0;
        const double scale = (backward ? g.rtol_back : g.rtol) * std::fabs(total[a]);  // s11 at this angle
        for (int e = 0; e < 4; ++e) {
            const long q = e * angles + a;
            const double effective = error[q] + std::fabs(total[q]) * relative;
            allowed[q] = scale;
            ratio[q] = effective == 0.0 ? 0.0 : effective / scale;
        }
    }
    if (!g.moments) {
        return;
    }
    const int sequences = g.expansion ? kExpansionSequences : 1;
    const double scale = g.rtol * std::fabs(normaliser);
    for (long q = 0; q < g.moments * sequences; ++q) {
        const double effective = error[base + q] + std::fabs(total[base + q]) * relative;
        allowed[base + q] = scale;
        ratio[base + q] = effective == 0.0 ? 0.0 : effective / scale;
    }
}

void describe(void* context, int quantity, char* text, std::size_t size)
{
    const AngularGroup& g = *static_cast<const AngularGroup*>(context);
    static const char* const elements[4] = {"F11", "F12", "F33", "F34"};
    static const char* const sequences[kExpansionSequences] = {"moment", "alpha2+alpha3", "alpha2-alpha3", "alpha4",
                                                                "beta1", "beta2"};
    if (quantity < 4 * g.angles) {
        const long angle = quantity % g.angles;
        const double degrees = std::acos(g.rule.mu[g.rule.half + angle]) * 57.29577951308232;
        std::snprintf(text, size, "%s at %.6g degrees", elements[quantity / g.angles], degrees);
        return;
    }
    const long q = quantity - 4 * g.angles;
    std::snprintf(text, size, "%s %ld", sequences[q / g.moments], q % g.moments);
}

}  // namespace

Group angular_group(AngularGroup& g)
{
    return Group{angular_quantities(g), evaluate, weigh, describe, &g, kRuleNodes};
}

}  // namespace population
}  // namespace quenlite
