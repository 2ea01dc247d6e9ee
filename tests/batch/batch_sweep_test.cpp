// The batch against mie, byte for byte: a few thousand mixed spheres, the
// rejected ones among them, on every code path this CPU runs and with
// several thread counts. Rejected spheres must keep every output untouched.
#include "batch_run.h"
#include "batch_test_support.h"
#include "simd/dispatch.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quenlite::CodePath;
using namespace quenlite_batch_test;

constexpr int kNang = 7;
// With 7 angles from 0 to 90 degrees the row has 13 entries, the 90 degree one being shared by
// both halves.
constexpr std::size_t kRow = 2 * kNang - 1;

struct Reference {
    Spheres spheres;
    // Results has no default constructor; this empty one is replaced once the number of spheres is
    // known.
    Results results{0, 0};
    std::vector<int> status;  // QUENLITE_OK where mie wrote, nonzero where it refused
};

const Reference& reference()
{
    // Built on first use and then shared, so mie runs once per sphere however many paths and
    // thread counts are compared with it.
    static const Reference ref = [] {
        Reference r;
        // At 3000 spheres the 24 edge spheres land at indices 13, 110, ... 2244, so all of them
        // sit inside the batch and none is appended at its end.
        r.spheres = sphere_mix(3000);
        r.results = Results(r.spheres.size(), kRow);
        r.status.resize(r.spheres.size());
        quenlite_test::capture_stdout([&] {
            for (std::size_t i = 0; i < r.spheres.size(); ++i) {
                // The 1 only marks a refusal and is not a reason code; the comparison below asks
                // whether both sides accepted, and the codes have a test of their own.
                r.status[i] = mie_into(r.spheres, i, kNang, r.results) ? QUENLITE_OK : 1;
            }
        });
        return r;
    }();
    return ref;
}

std::vector<CodePath> available_paths()
{
    std::vector<CodePath> paths;
    // Paths this CPU lacks are left out, so a pass covers only the paths that were available on
    // the machine running the test.
    for (CodePath p : {CodePath::literal, CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512}) {
        if (quenlite::code_path_available(p)) {
            paths.push_back(p);
        }
    }
    return paths;
}

// Compares the efficiencies (and, when row > 0, the amplitude rows) of got
// with mie's; counts and reports the first few differing spheres.
void expect_matches_mie(const Results& got, std::size_t row, int returned, const std::string& what)
{
    const Reference& ref = reference();
    const Results& want = ref.results;
    int failures = 0;
    long rejected = 0;
    for (std::size_t i = 0; i < ref.spheres.size(); ++i) {
        const bool accepted = got.status[i] == QUENLITE_OK;
        // Counted from the batch's own statuses, then held against its return value at the end, so
        // the two ways of reporting refusals must agree.
        rejected += !accepted;
        // Comparing bytes lets a refused sphere match: both sides still hold the same not-a-number
        // pattern, which would never compare equal as floats. It also tells -0 from +0.
        bool same = accepted == (ref.status[i] == QUENLITE_OK) && same_bytes(got.qext, want.qext, i, 1) &&
                    same_bytes(got.qsca, want.qsca, i, 1) && same_bytes(got.qback, want.qback, i, 1) &&
                    same_bytes(got.g, want.g, i, 1);
        if (row > 0) {
            // Rejected rows must still hold the untouched pattern, as mie's do.
            same = same && same_bytes(got.s1r, want.s1r, i * row, row) && same_bytes(got.s1i, want.s1i, i * row, row) &&
                   same_bytes(got.s2r, want.s2r, i * row, row) && same_bytes(got.s2i, want.s2i, i * row, row);
        }
        // The increment runs only for a differing sphere, so failures counts them all while at
        // most five are printed: 200 differences give five messages and a final count of 200.
        if (!same && ++failures <= 5) {
            ADD_FAILURE() << what << ": sphere " << i << " x=" << ref.spheres.x[i] << " m=" << ref.spheres.m_re[i]
                          << "+" << ref.spheres.m_im[i] << "i status " << got.status[i] << " differs from mie";
        }
    }
    EXPECT_EQ(failures, 0) << what;
    EXPECT_EQ(returned, rejected) << what;
}

TEST(batch_sweep_test, every_path_and_thread_count_gives_the_bits_of_mie)
{
    const Spheres& s = reference().spheres;
    const long n = static_cast<long>(s.size());
    for (CodePath path : available_paths()) {
        // 0 leaves the number of threads to the library.
        for (int threads : {1, 2, 3, 0}) {
            const std::string what = std::string(quenlite::code_path_name(path)) + ", threads " + std::to_string(threads);
            // Fresh arrays for every call, filled with the untouched pattern, so results of an
            // earlier path or thread count cannot hide an entry this call failed to write.
            Results grid(s.size(), kRow);
            const int rejected_grid = quenlite::batch::spheres_on_path(
                path, n, s.x.data(), s.m_re.data(), s.m_im.data(), kNang, grid.qext.data(), grid.qsca.data(),
                grid.qback.data(), grid.g.data(), grid.s1r.data(), grid.s1i.data(), grid.s2r.data(), grid.s2i.data(),
                grid.status.data(), threads);
            expect_matches_mie(grid, kRow, rejected_grid, what + ", grid");

            // A row length of 0 leaves the amplitude vectors empty; the call gets null for all
            // four, and the efficiencies must still have the same bits as with amplitudes.
            Results plain(s.size(), 0);
            const int rejected_plain = quenlite::batch::spheres_on_path(
                path, n, s.x.data(), s.m_re.data(), s.m_im.data(), kNang, plain.qext.data(), plain.qsca.data(),
                plain.qback.data(), plain.g.data(), nullptr, nullptr, nullptr, nullptr, plain.status.data(), threads);
            expect_matches_mie(plain, 0, rejected_plain, what + ", efficiencies only");

            // These cosines are not mie's 13 grid angles, so there are no reference rows for them:
            // the amplitudes are computed but not compared, and row 0 below limits the check to
            // efficiencies and statuses.
            const double mu[3] = {1.0, 0.25, -1.0};
            Results at(s.size(), 3);
            const int rejected_at = quenlite::batch::spheres_at_on_path(
                path, n, s.x.data(), s.m_re.data(), s.m_im.data(), 3, mu, at.qext.data(), at.qsca.data(),
                at.qback.data(), at.g.data(), at.s1r.data(), at.s1i.data(), at.s2r.data(), at.s2i.data(),
                at.status.data(), threads);
            expect_matches_mie(at, 0, rejected_at, what + ", at cosines");
        }
    }
}

// On a fine grid the call's shared table of angular functions stops at
// its size cap (some 500 orders at 2000 angles): the larger spheres are
// summed by the core's kernels instead, on cosines each worker forms
// itself. Both kinds in one call, each with mie's bits.
TEST(batch_sweep_test, spheres_beyond_the_shared_angular_table_give_the_bits_of_mie)
{
    constexpr int nang = 2000;
    constexpr std::size_t row = 2 * nang - 1;
    Spheres s;
    // By the customary series length x + 4 x^(1/3) + 2 these need about 66, 328, 737 and 1547
    // orders, so two spheres fall on each side of a cap near 500. Changing nang moves the cap and
    // may call for other sizes.
    for (float x : {50.0f, 300.0f, 700.0f, 1500.0f}) {
        s.add(x, 1.33f, 0.001f);
    }
    const long n = static_cast<long>(s.size());
    Results want(s.size(), row);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A sphere mie refused would leave only the untouched pattern to compare with, so the test
        // stops here instead.
        ASSERT_TRUE(mie_into(s, i, nang, want));
    }
    for (CodePath path : available_paths()) {
        for (int threads : {1, 0}) {
            Results got(s.size(), row);
            const int rejected = quenlite::batch::spheres_on_path(
                path, n, s.x.data(), s.m_re.data(), s.m_im.data(), nang, got.qext.data(), got.qsca.data(),
                got.qback.data(), got.g.data(), got.s1r.data(), got.s1i.data(), got.s2r.data(), got.s2i.data(),
                got.status.data(), threads);
            EXPECT_EQ(rejected, 0);
            for (std::size_t i = 0; i < s.size(); ++i) {
                // Amplitudes are row-major with 3999 entries per sphere, so the row of sphere 3
                // starts at 11997.
                EXPECT_TRUE(same_bytes(got.qext, want.qext, i, 1) && same_bytes(got.qsca, want.qsca, i, 1) &&
                            same_bytes(got.qback, want.qback, i, 1) && same_bytes(got.g, want.g, i, 1) &&
                            same_bytes(got.s1r, want.s1r, i * row, row) && same_bytes(got.s1i, want.s1i, i * row, row) &&
                            same_bytes(got.s2r, want.s2r, i * row, row) && same_bytes(got.s2i, want.s2i, i * row, row))
                    << quenlite::code_path_name(path) << ", threads " << threads << ", x = " << s.x[i];
            }
        }
    }
}

// Rejections map one to one onto the core's reasons: each edge sphere gets
// its own code, and a null status array changes nothing else.
TEST(batch_sweep_test, each_rejection_reason_has_its_code)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        float x, m_re, m_im;
        int code;
    };
    // Rows with two faults pin the order of the checks: a nan size wins over a nan index, but a
    // nan index wins over a size below the minimum. The pair 5e-7, -5e-7 has |m| of about 7.1e-7,
    // under the 1e-6 limit. Only the last row is accepted, which the count of n - 1 refusals
    // relies on.
    const Row rows[] = {
        {nan, 1.5f, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE},  {-2.0f, 1.5f, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE},
        {0.0f, 1.5f, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE}, {inf, 1.5f, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE},
        {nan, nan, 0.0f, QUENLITE_SIZE_NOT_POSITIVE_FINITE},   {1.0f, nan, 0.0f, QUENLITE_INDEX_NOT_FINITE},
        {1.0f, 1.5f, -inf, QUENLITE_INDEX_NOT_FINITE},         {9e-7f, 1.5f, 0.0f, QUENLITE_SIZE_BELOW_MINIMUM},
        {9e-7f, nan, 0.0f, QUENLITE_INDEX_NOT_FINITE},         {1.0f, 0.0f, 0.0f, QUENLITE_INDEX_BELOW_MINIMUM},
        {1.0f, 5e-7f, -5e-7f, QUENLITE_INDEX_BELOW_MINIMUM},   {3000.0f, 1.5f, 0.0f, QUENLITE_TOO_MANY_TERMS},
        {3e38f, 3e38f, 3e38f, QUENLITE_TOO_MANY_TERMS},        {1.0f, 1.5f, 0.0f, QUENLITE_OK},
    };
    const long n = sizeof rows / sizeof rows[0];
    Spheres s;
    for (const Row& r : rows) {
        s.add(r.x, r.m_re, r.m_im);
    }
    // Rows of 3, since the calls below use 2 angles and 2 * 2 - 1 = 3.
    Results got(n, 3);
    Results no_status(n, 3);
    const int rejected = quenlite_spheres(n, s.x.data(), s.m_re.data(), s.m_im.data(), 2, got.qext.data(),
                                          got.qsca.data(), got.qback.data(), got.g.data(), got.s1r.data(),
                                          got.s1i.data(), got.s2r.data(), got.s2i.data(), got.status.data(), 1);
    quenlite_spheres(n, s.x.data(), s.m_re.data(), s.m_im.data(), 2, no_status.qext.data(), no_status.qsca.data(),
                     no_status.qback.data(), no_status.g.data(), no_status.s1r.data(), no_status.s1i.data(),
                     no_status.s2r.data(), no_status.s2i.data(), nullptr, 1);
    EXPECT_EQ(rejected, n - 1);
    for (long i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got.status[i], rows[i].code);
        // The untouched pattern is a not-a-number, so isnan detects it. The first S1 and last S2
        // entries stand for the whole row; for sphere 13 these are indices 39 and 41. An accepted
        // sphere must have a number in all three places.
        const bool untouched = std::isnan(got.qext[i]) && std::isnan(got.s1r[3 * i]) && std::isnan(got.s2i[3 * i + 2]);
        EXPECT_EQ(untouched, rows[i].code != QUENLITE_OK);
        // Compares the whole arrays, refused spheres included, between the calls with and without
        // a status array.
        EXPECT_TRUE(same_bytes(got.qext, no_status.qext, 0, n) && same_bytes(got.s2i, no_status.s2i, 0, 3 * n));
    }
}

}  // namespace
