// Mie series for a homogeneous sphere in single precision: the checks of a
// request and the choice of code path.
//
// Method. With y = m*x, the coefficients a_n and b_n are formed from the
// logarithmic derivative D_n(y) = psi_n'(y)/psi_n(y) and the Riccati-Bessel
// functions psi_n(x) and chi_n(x):
//
//   a_n = ((D_n/m + n/x) psi_n - psi_{n-1}) / ((D_n/m + n/x) xi_n - xi_{n-1})
//   b_n = ((m D_n + n/x) psi_n - psi_{n-1}) / ((m D_n + n/x) xi_n - xi_{n-1})
//
// with xi_n = psi_n - i chi_n. D_n is computed by downward recurrence,
// which is stable for every complex y: the upward direction amplifies the
// error as soon as n exceeds |y|. psi_n and chi_n run upward from n = -1.
// The angular functions pi_n and tau_n run upward in n at each
// mu = cos(theta); the supplementary angle 180 - theta reuses them through
// pi_n(-mu) = (-1)^(n-1) pi_n(mu) and tau_n(-mu) = (-1)^n tau_n(mu).
//
// Precision. Every quantity has a storage precision, noted at its
// declaration; each expression is evaluated in double and rounded once when
// it is stored. The running sums (qsca, gsca and the S1, S2 elements) are
// stored in float after every addition, and all complex arithmetic goes
// through the CSingle operations, so the order of operations is part of the
// result.
#include "bhmie.h"

#include "series/series_paths.h"
#include "series/sphere_check.h"
#include "simd/dispatch.h"

#include <pthread.h>
#include <signal.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

namespace quenlite {

namespace {

// Quiet comparisons: a not-a-number count raises no invalid-operation flag.
int clamp_to_int(double v)
{
    if (!std::islessequal(v, double{INT_MAX})) {
        return INT_MAX;
    }
    return std::isless(v, double{INT_MIN}) ? INT_MIN : static_cast<int>(v);
}

// Writes a diagnostic to standard output and flushes it. The write must
// never end the host: when standard output is a pipe whose reader has gone,
// the write fails with EPIPE and raises SIGPIPE on this thread, whose
// default action kills the process. So SIGPIPE is blocked on the calling
// thread around the write, a SIGPIPE the write left pending is taken off
// again (only when none was pending before: one the host had pending stays
// for the host), and the thread's mask is put back. A failed write is
// ignored; the request is rejected either way.
__attribute__((format(printf, 1, 2))) void print_diagnostic(const char* format, ...)
{
    sigset_t sigpipe_only;
    sigset_t saved;
    sigemptyset(&sigpipe_only);
    sigaddset(&sigpipe_only, SIGPIPE);
    const bool blocked = pthread_sigmask(SIG_BLOCK, &sigpipe_only, &saved) == 0;
    sigset_t pending;
    const bool pending_before = blocked && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

    std::va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);

    if (!blocked) {
        return;
    }
    if (!pending_before && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
        const timespec no_wait{0, 0};
        sigtimedwait(&sigpipe_only, nullptr, &no_wait);
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Checks a request against the limits; prints the diagnostic and returns
// false for one that cannot be computed. The reference path counts its
// terms with the plain powers.
bool accept(CodePath path, float x, CSingle m, std::uint32_t nang, SeriesRequest* req)
{
    if (nang > MXNANG) {
        print_diagnostic(" STOP '***Error: NANG > MXNANG in bhmie");
        return false;
    }
    if (nang < 2) {
        print_diagnostic(" Error: NANG < 2 in bhmie \n");
        return false;
    }
    SphereCounts sc;
    switch (check_sphere(x, m, &sc, path == CodePath::literal ? term_counts : term_counts_fast)) {
    case SphereStatus::accepted:
        break;
    case SphereStatus::size_not_positive_finite:
        print_diagnostic(" Error: X not positive and finite in bhmie \n");
        return false;
    case SphereStatus::index_not_finite:
        print_diagnostic(" Error: M not finite in bhmie \n");
        return false;
    case SphereStatus::size_below_minimum:
        print_diagnostic(" Error: X < 1e-6 in bhmie \n");
        return false;
    case SphereStatus::index_below_minimum:
        print_diagnostic(" Error: |M| < 1e-6 in bhmie \n");
        return false;
    case SphereStatus::too_many_terms: {
        const TermCounts& tc = sc.counts;
        print_diagnostic(" x, nmx, nmxx, cxref %f %i %i  \n  xstop nstop ymod %f %i %f \n Error: NMX > NMXX= %i \n",
                         double{x}, clamp_to_int(tc.nmx), int{NMXX}, double{tc.xstop}, clamp_to_int(tc.nstop),
                         double{tc.ymod}, int{NMXX});
        return false;
    }
    }
    const TermCounts& tc = sc.counts;
    const CSingle y = sc.y;
    *req = SeriesRequest{x, m, y, nang, static_cast<long>(tc.nstop), static_cast<long>(tc.nstart)};
    return true;
}

}  // namespace

bool bhmie_on_path(CodePath path, float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2,
                   float* qext, float* qsca, float* qback, float* gsca)
{
    if (!code_path_available(path)) {
        return false;
    }
    SeriesRequest req;
    if (!accept(path, x, m, nang, &req)) {
        return false;
    }
    const SeriesOutputs out{s1, s2, qext, qsca, qback, gsca};
    return path == CodePath::literal ? series_literal(req, out) : series_fast(req, out, path);
}

bool bhmie(float x, CSingle m, std::uint32_t nang, CSingle* s1, CSingle* s2, float* qext, float* qsca,
           float* qback, float* gsca)
{
    return bhmie_on_path(active_code_path(), x, m, nang, s1, s2, qext, qsca, qback, gsca);
}

}  // namespace quenlite
