// The efficiency group: the library's qext, qsca, qback and g at every
// node, one batch call per refinement round.
#include "groups.h"

#include "batch_run.h"
#include "fp_environment.h"
#include "layered_series.h"
#include "worker_threads.h"
#include "elementary.h"
#include "quadrature_rules.h"
#include "quenlite_population.h"
#include "status_codes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

namespace quenlite {
namespace population {

namespace {

// Integrates five cross-section quantities over panels of log radius and judges whether their
// errors are small enough. For each batch of panels, evaluate places the rule's nodes and gets the
// efficiencies there, either from one library call or from coated_work on several threads. Both
// routes end in the same double arrays, from which the panel sums, their error estimates and their
// rounding noise are formed. Given totals and errors, weigh then sets each quantity's tolerance.
// The EfficiencyGroup passed as context holds the node arrays, so two evaluations must not share
// one group at the same time.
constexpr double kPi = 0x1.921fb54442d18p+1;  // 3.14159265358979311600
// The library's efficiencies are float sums of about x terms: their
// rounding is taken as (4 + sqrt(x)) float ulps, and twice that times x for
// the backscattering efficiency, an alternating sum whose terms are x
// times larger than itself.
constexpr double kFloatUlp = 0x1p-24;  // 5.96e-8

// Reorders v in place, so callers pass a scratch copy, and n must be at least 1. For an even n it
// takes the upper middle value: n = 4 gives the third smallest.
double median_of(double* v, int n)
{
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// The coated particles of one evaluation, computed by the library's
// layered series on its threads, node by node.
struct CoatedJob {
    EfficiencyGroup* group;
    long nodes;
    std::atomic<long> next{0};
    std::atomic<long> failed{-1};  // the smallest failing node
    // Nonzero once a node has failed; evaluate tests this, not failed, to decide whether the
    // results can be used.
    std::atomic<int> code{0};
};

void coated_work(void* context)
{
    CoatedJob& job = *static_cast<CoatedJob*>(context);
    const DefinedFpEnvironment defined_environment;
    EfficiencyGroup& g = *job.group;
    batch::LayeredScratch scratch;
    for (;;) {
        // Each index goes to one worker only, so the array writes below need no lock. Every worker
        // draws one index past the end before it stops: 48 nodes and 3 workers leave next at 51.
        const long i = job.next.fetch_add(1);
        if (i >= job.nodes) {
            return;
        }
        double x[2], m_re[2], m_im[2];
        const int layers = particle_layers(g.spheres, g.radius[std::size_t(i)], x, m_re, m_im);
        batch::LayeredEfficiencies eff;
        const int code = batch::layered_sphere(layers, x, m_re, m_im, scratch, &eff, nullptr);
        if (code != 0) {
            long current = job.failed.load();
            // A failed exchange reloads current, so the test is repeated against the newest value.
            // With 40 recorded, node 12 replaces it and node 50 leaves it alone.
            while ((current < 0 || i < current) && !job.failed.compare_exchange_weak(current, i)) {
            }
            if (job.failed.load() == i) {
                job.code.store(code);
            }
            // Carrying on after a failure means every node is tried, so the smallest failing node
            // does not depend on how the threads were scheduled.
            continue;
        }
        g.ext[std::size_t(i)] = eff.qext;
        g.sca[std::size_t(i)] = eff.qsca;
        g.back[std::size_t(i)] = eff.qback;
        g.asym[std::size_t(i)] = eff.g;
    }
}

void no_preparation(void*) {}

// Node j of panel p sits at p * kRuleNodes + j, and quantity q of panel p at p *
// kEfficiencyQuantities + q in out. A nonzero return leaves out unwritten; only
// QUENLITE_POPULATION_OUT_OF_REACH comes with a message.
int evaluate(void* context, const double* lo, const double* hi, long count, const PanelValues& out)
{
    EfficiencyGroup& g = *static_cast<EfficiencyGroup*>(context);
    const Spheres& s = g.spheres;
    const std::size_t nodes = std::size_t(count) * kRuleNodes;
    if (!g.t.resize(nodes) || !g.density.resize(nodes) || !g.radius.resize(nodes) || !g.x.resize(nodes) ||
        !g.m_re.resize(nodes) || !g.m_im.resize(nodes) || !g.qext.resize(nodes) || !g.qsca.resize(nodes) ||
        !g.qback.resize(nodes) || !g.g.resize(nodes) || !g.ext.resize(nodes) || !g.sca.resize(nodes) ||
        !g.back.resize(nodes) || !g.asym.resize(nodes) || !g.status.resize(nodes)) {
        return QUENLITE_POPULATION_NO_MEMORY;
    }
    for (long p = 0; p < count; ++p) {
        const double mid = 0.5 * (lo[p] + hi[p]), half = 0.5 * (hi[p] - lo[p]);
        for (int j = 0; j < kRuleNodes; ++j) {
            const std::size_t at = std::size_t(p) * kRuleNodes + std::size_t(j);
            // Maps the rule's interval [-1, 1] onto the panel: lo = -1 and hi = 0 give mid = -0.5
            // and half = 0.5, so a node at 0 lands on t = -0.5.
            g.t[at] = mid + half * kRuleNode[j];
            g.radius[at] = exp_d(g.t[at]);
            // Only the homogeneous branch reads x, m_re and m_im; coated_work starts again from
            // the double radius.
            g.x[at] = static_cast<float>(s.wavenumber * g.radius[at]);
            g.m_re[at] = s.m_re;
            g.m_im[at] = s.m_im;
        }
    }
    log_radius_density(*s.distribution, g.t.data(), long(nodes), g.density.data());
    if (s.build == Build::homogeneous) {
        batch::spheres_on_path(s.path, long(nodes), g.x.data(), g.m_re.data(), g.m_im.data(), 2, g.qext.data(),
                               g.qsca.data(), g.qback.data(), g.g.data(), nullptr, nullptr, nullptr, nullptr,
                               g.status.data(), s.threads);
        for (std::size_t i = 0; i < nodes; ++i) {
            if (g.status[i] != 0) {
                std::snprintf(g.message, g.message_size,
                              "the sphere of radius %.6g (size parameter %.6g, relative index %.6g%+.6gi) is "
                              "outside what the library computes (%s), and the tolerance cannot be met without it",
                              g.radius[i], double(g.x[i]), double(s.m_re), double(s.m_im),
                              batch::status_text(g.status[i]));
                return QUENLITE_POPULATION_OUT_OF_REACH;
            }
            g.ext[i] = g.qext[i];
            g.sca[i] = g.qsca[i];
            g.back[i] = g.qback[i];
            g.asym[i] = g.g[i];
        }
    } else {
        CoatedJob job;
        job.group = &g;
        job.nodes = long(nodes);
        int workers = s.threads == 1 ? 1 : batch::worker_cap(s.threads);
        // Gives each worker at least 16 nodes: 100 nodes allow 6 workers, and 10 nodes give 0,
        // which the call below raises to 1.
        workers = workers > job.nodes / 16 ? int(job.nodes / 16) : workers;
        batch::run_workers(workers < 1 ? 1 : workers, no_preparation, coated_work, &job);
        if (job.code.load() != 0) {
            const std::size_t i = std::size_t(job.failed.load());
            std::snprintf(g.message, g.message_size,
                          "the coated particle of radius %.6g (size parameter %.6g) is outside what the library "
                          "computes (%s), and the tolerance cannot be met without it",
                          g.radius[i], s.wavenumber * g.radius[i], batch::status_text(job.code.load()));
            return QUENLITE_POPULATION_OUT_OF_REACH;
        }
    }
    const int nq = kEfficiencyQuantities;
    for (long p = 0; p < count; ++p) {
        const double half = 0.5 * (hi[p] - lo[p]);
        double v[kEfficiencyQuantities][kRuleNodes];
        double noise[kEfficiencyQuantities][kRuleNodes];
        double ratio[kEfficiencyQuantities] = {};
        for (int j = 0; j < kRuleNodes; ++j) {
            const std::size_t at = std::size_t(p) * kRuleNodes + std::size_t(j);
            const double r = g.radius[at];
            const double rho = g.density[at];
            // The integration variable is t = ln r, so rho has to be a density per unit of t; no
            // further factor r appears.
            const double weight = kPi * r * r * rho;
            const double qe = g.ext[at], qs = g.sca[at];
            v[kExt][j] = weight * qe;
            v[kSca][j] = weight * qs;
            v[kAbs][j] = weight * (qe - qs);
            v[kBack][j] = weight * g.back[at];
            v[kGsca][j] = weight * qs * g.asym[at];
            const double x = s.wavenumber * r;
            const double ulps = (4.0 + std::sqrt(x)) * kFloatUlp;
            noise[kExt][j] = ulps * std::fabs(v[kExt][j]);
            noise[kSca][j] = ulps * std::fabs(v[kSca][j]);
            // Absorption is a difference, so it inherits the rounding of its larger term: with qe
            // = 2 and qs = 1.999 the noise is scaled by 2, not by 0.001.
            noise[kAbs][j] = ulps * std::fabs(v[kExt][j]);
            noise[kBack][j] = 2.0 * (4.0 + x) * kFloatUlp * std::fabs(v[kBack][j]);
            noise[kGsca][j] = ulps * std::fabs(v[kSca][j]);
            // Skips nodes where the density has vanished, which would give 0/0. Elsewhere the
            // division leaves pi times the efficiency, about 6.28 for an extinction efficiency of
            // 2.
            if (rho > 0.0) {
                for (int q = 0; q < nq; ++q) {
                    const double per_r2 = std::fabs(v[q][j]) / (rho * r * r);
                    ratio[q] = per_r2 > ratio[q] ? per_r2 : ratio[q];
                }
            }
        }
        for (int q = 0; q < nq; ++q) {
            double k = 0.0, gauss = 0.0, n2 = 0.0, magnitude[kRuleNodes];
            for (int j = 0; j < kRuleNodes; ++j) {
                k += kKronrodWeight[j] * v[q][j];
                // Both rules run over the same nodes, so kGaussWeight must be zero at those the
                // Gauss rule lacks.
                gauss += kGaussWeight[j] * v[q][j];
                const double e = kKronrodWeight[j] * noise[q][j];
                n2 += e * e;
                magnitude[j] = std::fabs(v[q][j]);
            }
            const std::size_t at = std::size_t(p) * nq + std::size_t(q);
            out.kronrod[at] = half * k;
            out.difference[at] = half * k - half * gauss;
            // This is a sum of squares, so half enters twice; the other outputs are linear in it.
            out.noise[at] = half * half * n2;
            out.amplitude[at] = half * median_of(magnitude, kRuleNodes);
            out.tail_ratio[at] = ratio[q];
        }
    }
    return 0;
}

// A zero error passes even when nothing is allowed, where the division would give NaN. A nonzero
// error over a zero allowance gives infinity.
double ratio_of(double error, double allowed)
{
    if (error == 0.0) {
        return 0.0;
    }
    return error / allowed;
}

void weigh(void* context, const double* total, const double* error, double* allowed, double* ratio)
{
    const EfficiencyGroup& g = *static_cast<const EfficiencyGroup*>(context);
    allowed[kExt] = g.rtol * std::fabs(total[kExt]);
    allowed[kSca] = g.rtol_sca * std::fabs(total[kSca]);
    // The floor tied to extinction keeps a tiny absorption from demanding more accuracy than the
    // subtraction behind it can deliver.
    allowed[kAbs] = std::max(g.rtol * std::fabs(total[kAbs]), kAbsorptionFloor * std::fabs(total[kExt]));
    allowed[kBack] = g.rtol_back * std::fabs(total[kBack]);
    const double sca = std::fabs(total[kSca]);
    const double asymmetry = total[kGsca] / total[kSca];
    // Below 0.01 the tolerance stops shrinking with g: for g = 0.001 and rtol = 1e-3 it is 1e-5,
    // not 1e-6.
    const double g_allowed = g.rtol * std::max(std::fabs(asymmetry), 0.01);
    allowed[kGsca] = g_allowed * sca;
    // Must come before the two special cases below, which overwrite its ratios for g and
    // absorption.
    for (int q = 0; q < kEfficiencyQuantities; ++q) {
        ratio[q] = ratio_of(error[q], allowed[q]);
    }
    // g's error: its numerator's and, to first order, its denominator's.
    ratio[kGsca] = ratio_of((error[kGsca] + std::fabs(asymmetry) * error[kSca]) / sca, g_allowed);
    if (g.lossless) {
        ratio[kAbs] = 0.0;  // reported as exactly 0
    }
}

void describe(void*, int quantity, char* text, std::size_t size)
{
    // The order must follow kExt, kSca, kAbs, kBack, kGsca, since quantity indexes it unchecked.
    static const char* const names[kEfficiencyQuantities] = {"c_ext", "c_sca", "c_abs", "c_back", "g"};
    std::snprintf(text, size, "%s", names[quantity]);
}

}  // namespace

// The returned Group keeps a pointer to g, so g must outlive it.
Group efficiency_group(EfficiencyGroup& g)
{
    return Group{kEfficiencyQuantities, evaluate, weigh, describe, &g, kRuleNodes};
}

}  // namespace population
}  // namespace quenlite
