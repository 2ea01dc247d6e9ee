// What the host has set cannot change or break a call of the exported mie:
// its rounding mode, its floating-point traps, its flush-to-zero bits, its
// sticky exception flags, or a standard output whose reader has gone. Each
// case runs in a child process, so that a changed environment or a fatal
// signal stays there; the child reports through its exit status.
#include "exported_mie.h"
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using namespace quenlite_test;

struct Request {
    int nang;
    float x, m_re, m_im;
};

// The bits of everything a call writes: the four efficiencies, then the
// four arrays. Only integers are compared, so that the comparison itself
// cannot trap or round in a child's environment.
std::vector<std::uint32_t> call_bits(const Request& r)
{
    const std::size_t n = (r.nang >= 2 && r.nang <= 20000) ? 2 * static_cast<std::size_t>(r.nang) - 1 : 1;
    const std::uint32_t canary = 0x7fa5a5a5u;
    std::vector<std::uint32_t> out(4 + 4 * n, canary);
    float* f = reinterpret_cast<float*>(out.data());
    load_mie()(r.nang, r.x, r.m_re, r.m_im, f, f + 1, f + 2, f + 3, f + 4, f + 4 + n, f + 4 + 2 * n, f + 4 + 3 * n);
    return out;
}

// The sphere that showed qext < qsca by 0.6 % when the host rounded
// downward, a deterministic spread of ordinary requests (sizes 0.01 ...
// 1000, weak to strong absorption, a few angle counts; for a host that
// flushes subnormals a subnormal absorption and a sphere whose Re S1 is
// subnormal), and the rejections whose
// arithmetic overflows or meets a not-a-number.
std::vector<Request> requests()
{
    std::vector<Request> out = {{2, 932.2f, 0.0217f, 5.79e-5f}, {2, 1.0f, 1.5f, 0x1p-149f}, {2, 1e-6f, 1.01f, 0.0f}};
    for (int i = 0; i < 240; ++i) {
        const double u = std::fmod(i * 0.6180339887498949, 1.0);
        const double v = std::fmod(i * 0.7548776662466927, 1.0);
        const float x = static_cast<float>(0.01 * std::pow(1e5, u));
        const float m_re = static_cast<float>(1.01 + 1.5 * v);
        const float m_im = (i % 3 == 0) ? 0.0f : static_cast<float>(std::pow(10.0, -5.0 + 5.0 * v));
        out.push_back({2 + i % 7, x, m_re, m_im});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    out.push_back({3, nan, 1.5f, 0.0f});
    out.push_back({3, FLT_MAX, 1.5f, 0.0f});
    out.push_back({3, 1.0f, FLT_MAX, FLT_MAX});
    return out;
}

std::vector<std::vector<std::uint32_t>> bits_in_default_environment(const std::vector<Request>& rs)
{
    std::vector<std::vector<std::uint32_t>> out;
    for (const Request& r : rs) {
        out.push_back(call_bits(r));
    }
    return out;
}

// Exit statuses of a child.
enum ChildExit { kFine = 0, kBitsDiffer = 1, kEnvironmentChanged = 2, kSetupFailed = 3 };

// Runs body in a child process with its standard output discarded, and
// returns the child's wait status; body returns a ChildExit.
template <typename Body>
int in_child(Body&& body, bool discard_output = true)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (discard_output && std::freopen("/dev/null", "w", stdout) == nullptr) {
            _exit(kSetupFailed);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void expect_clean_exit(int status)
{
    if (WIFSIGNALED(status)) {
        ADD_FAILURE() << "the child was killed by signal " << WTERMSIG(status) << " (" << strsignal(WTERMSIG(status))
                      << ")";
        return;
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kFine) << "1: bits differ from the default environment's, 2: the host's "
                                             "environment was not restored, 3: the child could not be set up";
}

// Calls every request and compares with the default environment's bits.
int same_bits_as(const std::vector<Request>& rs, const std::vector<std::vector<std::uint32_t>>& want)
{
    for (std::size_t i = 0; i < rs.size(); ++i) {
        if (call_bits(rs[i]) != want[i]) {
            std::fprintf(stderr, "request %zu (x=%a) differs\n", i, double{rs[i].x});
            return kBitsDiffer;
        }
    }
    return kFine;
}

TEST(host_environment_test, every_rounding_mode_of_the_host_gives_the_default_bits)
{
    const std::vector<Request> rs = requests();
    const auto want = bits_in_default_environment(rs);
    for (int mode : {FE_DOWNWARD, FE_TOWARDZERO, FE_UPWARD}) {
        SCOPED_TRACE(mode == FE_DOWNWARD ? "downward" : mode == FE_TOWARDZERO ? "toward zero" : "upward");
        expect_clean_exit(in_child([&]() -> int {
            if (std::fesetround(mode) != 0) {
                return kSetupFailed;
            }
            // A sticky flag the host raised itself stays; none of the
            // library's own reaches the host.
            std::feclearexcept(FE_ALL_EXCEPT);
            std::feraiseexcept(FE_UNDERFLOW);
            const int result = same_bits_as(rs, want);
            if (std::fegetround() != mode || std::fetestexcept(FE_ALL_EXCEPT) != FE_UNDERFLOW) {
                return kEnvironmentChanged;
            }
            return result;
        }));
    }
}

TEST(host_environment_test, a_host_that_traps_is_never_sent_sigfpe)
{
    // x NaN meets the invalid trap, x = FLT_MAX and m = FLT_MAX + FLT_MAX i
    // the overflow trap, in the rejections' own arithmetic.
    const std::vector<Request> rs = requests();
    const auto want = bits_in_default_environment(rs);
    const int traps = FE_INVALID | FE_OVERFLOW | FE_DIVBYZERO;
    expect_clean_exit(in_child([&]() -> int {
        std::feclearexcept(FE_ALL_EXCEPT);
        if (feenableexcept(traps) == -1) {
            return kSetupFailed;
        }
        const int result = same_bits_as(rs, want);
        if (fegetexcept() != traps || std::fetestexcept(FE_ALL_EXCEPT) != 0) {
            return kEnvironmentChanged;
        }
        return result;
    }));
}

#if defined(__x86_64__)
TEST(host_environment_test, a_host_that_flushes_subnormals_gives_the_default_bits)
{
    const std::vector<Request> rs = requests();
    const auto want = bits_in_default_environment(rs);
    expect_clean_exit(in_child([&]() -> int {
        // Flush-to-zero (bit 15) and denormals-are-zero (bit 6) on.
        const unsigned host = _mm_getcsr() | 0x8040u;
        _mm_setcsr(host);
        const int result = same_bits_as(rs, want);
        return (_mm_getcsr() & ~0x3fu) != (host & ~0x3fu) ? kEnvironmentChanged : result;
    }));
}
#endif

bool sigpipe_pending()
{
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, SIGPIPE) == 1;
}

TEST(host_environment_test, a_diagnostic_into_a_pipe_without_reader_does_not_kill_the_host)
{
    const std::vector<Request> ordinary = {{2, 1.0f, 1.5f, 0.0f}, {10, 0.1f, 1.33f, 0.1f}};
    const auto want = bits_in_default_environment(ordinary);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // No process holds the reading end: every write to the pipe fails with
    // EPIPE and raises SIGPIPE, whose default action ends the process.
    close(ends[0]);
    const int status = in_child(
        [&]() -> int {
            // Unbuffered, so that every text reaches the pipe within the call.
            if (dup2(ends[1], 1) != 1 || std::setvbuf(stdout, nullptr, _IONBF, 0) != 0 ||
                std::signal(SIGPIPE, SIG_DFL) == SIG_ERR) {
                return kSetupFailed;
            }
            sigset_t mask_before, mask_after;
            sigprocmask(SIG_BLOCK, nullptr, &mask_before);
            // The angle-limit text, the not-finite text, the three-line
            // term-limit text, then ordinary requests.
            for (const Request& r : {Request{20001, 1.0f, 1.5f, 0.0f}, Request{3, std::nanf(""), 1.5f, 0.0f},
                                     Request{3, 1.0f, 1e4f, 0.0f}}) {
                call_bits(r);
            }
            const int result = same_bits_as(ordinary, want);
            sigprocmask(SIG_BLOCK, nullptr, &mask_after);
            if (sigpipe_pending() || sigismember(&mask_after, SIGPIPE) != sigismember(&mask_before, SIGPIPE)) {
                return kEnvironmentChanged;
            }
            return result;
        },
        false);
    close(ends[1]);
    expect_clean_exit(status);
}

}  // namespace
