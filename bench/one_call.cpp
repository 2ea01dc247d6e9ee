// One call of one benchmark case on one code path, for instruction counts:
//   valgrind --tool=callgrind --toggle-collect='*bhmie_on_path*' one_call C avx2
#include "bhmie.h"
#include "simd/dispatch.h"

#include <cstdio>
#include <cstring>
#include <vector>

// Looks up the two arguments in a table of cases and a list of paths, and makes a single
// bhmie_on_path call for the pair that matches. Allocation and printing stay outside that call, so
// a profiler collecting only inside it counts the computation alone. The exit status is 0 after a
// call, 1 for a path this CPU lacks and 2 for bad arguments.
int main(int argc, char** argv)
{
    using namespace quenlite;
    struct Case {
        const char* name;
        float x;
        CSingle m;
        std::uint32_t nang;
    };
    const Case cases[] = {{"A", 1.0f, {1.5f, 0.0f}, 2},
                          {"B", 10.0f, {1.5f, 0.01f}, 91},
                          {"C", 100.0f, {1.33f, 0.001f}, 1000},
                          {"D", 1000.0f, {1.5f, 0.1f}, 2000},
                          {"E", 2000.0f, {1.33f, 0.0f}, 20000},
                          {"x0.1", 0.1f, {1.5f, 0.01f}, 91},
                          {"x3", 3.0f, {1.5f, 0.01f}, 91}};
    const CodePath paths[] = {CodePath::literal, CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512};
    if (argc != 3) {
        std::fprintf(stderr, "usage: one_call A|B|C|D|E|x0.1|x3 literal|scalar|sse2|avx2|avx512\n");
        return 2;
    }
    for (const Case& c : cases) {
        for (CodePath p : paths) {
            // The match is exact, including letter case: "c avx2" finds nothing and ends at the
            // message below.
            if (std::strcmp(argv[1], c.name) == 0 && std::strcmp(argv[2], code_path_name(p)) == 0) {
                // Checked before the call, as instructions the CPU lacks would kill the process.
                if (!code_path_available(p)) {
                    std::fprintf(stderr, "%s is not available here\n", argv[2]);
                    return 1;
                }
                std::vector<CSingle> s1(2 * std::size_t{c.nang}), s2(s1.size());
                float q[4];
                bhmie_on_path(p, c.x, c.m, c.nang, s1.data(), s2.data(), &q[0], &q[1], &q[2], &q[3]);
                std::printf("%s %s qext %.7g\n", c.name, code_path_name(p), double{q[0]});
                return 0;
            }
        }
    }
    // Reached only when no pair matched, since a match returns from inside the loops.
    std::fprintf(stderr, "unknown case or path\n");
    return 2;
}
