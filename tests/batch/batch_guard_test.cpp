// The batch calls against a caller's mistakes: thread counts far beyond
// the CPUs, and output arrays that overlap an input or one another.
#include "batch_run.h"
#include "batch_test_support.h"
#include "simd/dispatch.h"
#include "worker_threads.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

using namespace quenlite_batch_test;

// A thread count beyond the CPUs uses the CPUs: it starts no more threads
// than they allow and gives the bits of one thread. Uncapped, the 240
// spheres (x 500 ... 1500, about 75 us each) would have been spread over
// some 180 threads, each started and joined for this call alone.
TEST(batch_guard_test, threads_beyond_the_cpus_start_no_more_than_the_cpus)
{
    const int cpus = quenlite::batch::available_cpus();
    Spheres s;
    const int count = 240;
    for (int i = 0; i < count; ++i) {
        s.add(500.0f + 1000.0f * static_cast<float>(i) / (count - 1), 1.5f, 0.01f);
    }
    const quenlite::CodePath path = quenlite::active_code_path();
    auto run = [&](int threads, Results& r) {
        return quenlite::batch::spheres_on_path(path, count, s.x.data(), s.m_re.data(), s.m_im.data(), 2,
                                                r.qext.data(), r.qsca.data(), r.qback.data(), r.g.data(), nullptr,
                                                nullptr, nullptr, nullptr, r.status.data(), threads);
    };
    Results one(count, 0);
    ASSERT_EQ(run(1, one), 0);
    const int requests[] = {cpus + 1, 1000, 1 << 20, INT_MAX};
    for (int threads : requests) {
        SCOPED_TRACE(threads);
        EXPECT_EQ(quenlite::batch::worker_cap(threads), cpus);
        Results r(count, 0);
        const long before = quenlite::batch::threads_started();
        EXPECT_EQ(run(threads, r), 0);
        EXPECT_LE(quenlite::batch::threads_started() - before, cpus - 1);
        EXPECT_TRUE(same_bytes(r.qext, one.qext, 0, count) && same_bytes(r.qsca, one.qsca, 0, count) &&
                    same_bytes(r.qback, one.qback, 0, count) && same_bytes(r.g, one.g, 0, count));
    }
    EXPECT_EQ(quenlite::batch::worker_cap(0), cpus);
    EXPECT_EQ(quenlite::batch::worker_cap(2), cpus < 2 ? cpus : 2);
}

// The arrays of one call, each in a slot of its own in one buffer: a case
// moves one of them onto another, by a whole number of floats.
enum Array { x, m_re, m_im, qext, qsca, qback, g, s1r, s1i, s2r, s2i, status, mu, kArrays };
enum class Call { grid, cosines, coefficients };

constexpr long kCount = 4;
constexpr int kNang = 2;                // rows of 3 grid angles
constexpr long kNmu = 2;                // rows of 2 cosines
constexpr long kTerms = 7;              // quenlite_coefficients at x = 1: 1 + 4 + 2
constexpr std::size_t kSlotBytes = 128; // two rows of amplitudes fit in one

struct Layout {
    std::vector<unsigned char> buffer = std::vector<unsigned char>(kSlotBytes * (kArrays + 1), 0xa5);
    std::size_t offset[kArrays];
    Layout()
    {
        for (int a = 0; a < kArrays; ++a) {
            offset[a] = kSlotBytes * std::size_t(a + 1);
        }
    }
    template <class T>
    T* at(Array a)
    {
        return reinterpret_cast<T*>(buffer.data() + offset[a]);
    }
};

// The inputs, m_re equal to x so that the two may share storage.
void write_inputs(Layout& l)
{
    const float sizes[kCount] = {1.0f, 2.0f, 0.5f, 3.0f};
    const float im = 0.01f;
    const double cosines[kNmu] = {1.0, -0.5};
    for (long i = 0; i < kCount; ++i) {
        std::memcpy(l.at<float>(x) + i, &sizes[i], sizeof(float));
        std::memcpy(l.at<float>(m_re) + i, &sizes[i], sizeof(float));
        std::memcpy(l.at<float>(m_im) + i, &im, sizeof(float));
    }
    std::memcpy(l.at<double>(mu), cosines, sizeof cosines);
}

int call(Call kind, Layout& l)
{
    switch (kind) {
    case Call::grid:
        return quenlite_spheres(kCount, l.at<float>(x), l.at<float>(m_re), l.at<float>(m_im), kNang,
                                l.at<float>(qext), l.at<float>(qsca), l.at<float>(qback), l.at<float>(g),
                                l.at<float>(s1r), l.at<float>(s1i), l.at<float>(s2r), l.at<float>(s2i),
                                l.at<int>(status), 2);
    case Call::cosines:
        return quenlite_spheres_at(kCount, l.at<float>(x), l.at<float>(m_re), l.at<float>(m_im), kNmu,
                                   l.at<double>(mu), l.at<float>(qext), l.at<float>(qsca), l.at<float>(qback),
                                   l.at<float>(g), l.at<float>(s1r), l.at<float>(s1i), l.at<float>(s2r),
                                   l.at<float>(s2i), l.at<int>(status), 2);
    case Call::coefficients:
        // a_re, a_im, b_re, b_im in the slots of qext, qsca, qback, g.
        return quenlite_coefficients(1.0f, 1.5f, 0.01f, 16, l.at<float>(qext), l.at<float>(qsca),
                                     l.at<float>(qback), l.at<float>(g));
    }
    return 0;
}

// The bytes a call writes to an array.
std::size_t written_bytes(Call kind, Array a)
{
    const bool efficiency = a == qext || a == qsca || a == qback || a == g;
    const bool amplitude = a == s1r || a == s1i || a == s2r || a == s2i;
    switch (kind) {
    case Call::grid:
        return efficiency || a == status ? kCount * 4 : amplitude ? kCount * (2 * kNang - 1) * 4 : 0;
    case Call::cosines:
        return efficiency || a == status ? kCount * 4 : amplitude ? kCount * kNmu * 4 : 0;
    case Call::coefficients:
        return efficiency ? kTerms * 4 : 0;
    }
    return 0;
}

// Every kind of overlap is refused before anything is written; arrays that
// only touch, and inputs that share storage, are accepted and give the
// results of separate arrays.
TEST(batch_guard_test, overlapping_outputs_are_refused_and_touching_ones_accepted)
{
    static_assert(sizeof(float) == 4 && sizeof(int) == 4, "the layout counts 4-byte elements");
    struct Case {
        const char* what;
        Call kind;
        Array moved, onto;
        long floats;  // the moved array starts this many floats after the other's start
        bool overlaps;
    };
    const long row = 2 * kNang - 1;
    const Case cases[] = {
        {"qext on x", Call::grid, qext, x, 0, true},
        {"qsca over the last m_re", Call::grid, qsca, m_re, kCount - 1, true},
        {"g over the last qback", Call::grid, g, qback, kCount - 1, true},
        {"status inside qext", Call::grid, status, qext, 2, true},
        {"s1_re ending in qsca", Call::grid, s1r, qsca, 1 - row * kCount, true},
        {"s2_im over the last s1_im", Call::grid, s2i, s1i, row * kCount - 1, true},
        {"s2_re on m_im", Call::grid, s2r, m_im, 0, true},
        {"qback over the last cosine", Call::cosines, qback, mu, 2 * kNmu - 1, true},
        {"s1_im inside the cosines' s1_re", Call::cosines, s1i, s1r, 1, true},
        {"status on x at cosines", Call::cosines, status, x, 0, true},
        {"b_re over the last a_im", Call::coefficients, qback, qsca, kTerms - 1, true},
        {"b_im on a_re", Call::coefficients, g, qext, 0, true},
        {"qext right after x", Call::grid, qext, x, kCount, false},
        {"status right after g", Call::grid, status, g, kCount, false},
        {"s1_im right after s1_re", Call::grid, s1i, s1r, row * kCount, false},
        {"m_re on x: inputs may share", Call::grid, m_re, x, 0, false},
        {"qext right after the cosines", Call::cosines, qext, mu, 2 * kNmu, false},
        {"s1_re ending where qext begins", Call::cosines, s1r, qext, -kNmu * kCount, false},
        {"a_im right after a_re", Call::coefficients, qsca, qext, kTerms, false},
    };
    const Call kinds[] = {Call::grid, Call::cosines, Call::coefficients};
    Layout separate[3];
    for (Call kind : kinds) {
        Layout& l = separate[static_cast<int>(kind)];
        write_inputs(l);
        ASSERT_EQ(call(kind, l), kind == Call::coefficients ? kTerms : 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Layout l;
        l.offset[c.moved] = std::size_t(long(l.offset[c.onto]) + c.floats * 4);
        write_inputs(l);
        const std::vector<unsigned char> before = l.buffer;
        const int code = call(c.kind, l);
        if (c.overlaps) {
            EXPECT_EQ(code, QUENLITE_ERROR_OVERLAP);
            EXPECT_TRUE(l.buffer == before);
            continue;
        }
        EXPECT_EQ(code, c.kind == Call::coefficients ? kTerms : 0);
        const Layout& s = separate[static_cast<int>(c.kind)];
        for (Array a : {qext, qsca, qback, g, s1r, s1i, s2r, s2i, status}) {
            EXPECT_EQ(std::memcmp(l.buffer.data() + l.offset[a], s.buffer.data() + s.offset[a],
                                  written_bytes(c.kind, a)),
                      0)
                << "array " << a;
        }
    }
    // No spheres: the outputs have no bytes, wherever they point.
    Layout l;
    l.offset[qext] = l.offset[mu] + 4;
    write_inputs(l);
    EXPECT_EQ(quenlite_spheres_at(0, l.at<float>(x), l.at<float>(m_re), l.at<float>(m_im), kNmu, l.at<double>(mu),
                                  l.at<float>(qext), l.at<float>(qsca), l.at<float>(qback), l.at<float>(g),
                                  nullptr, nullptr, nullptr, nullptr, nullptr, 1),
              0);
}

}  // namespace
