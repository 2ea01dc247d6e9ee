/*
 * Picks the instruction set for the angle sums at run time and forwards each call to the kernel
 * built for it. The CPU probe fills one cached slot, and the active choice, which may consult that
 * probe through the availability check, fills another. Later changes to the environment therefore
 * have no effect once the active slot is set.
 */
#include "simd/dispatch.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace quenlite {

namespace {

CodePath detect_fastest()
{
#if defined(QUENLITE_HAVE_X86_PATHS)
    __builtin_cpu_init();
    // Widest first: a CPU with AVX-512 normally reports AVX2 too, so the reverse order would stop
    // at avx2.
    if (__builtin_cpu_supports("avx512f")) {
        return CodePath::avx512;
    }
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) {
        return CodePath::avx2;
    }
    return CodePath::sse2;
#else
    return CodePath::scalar;
#endif
}

CodePath detect_active()
{
    CodePath wanted;
    const char* name = std::getenv("QUENLITE_PATH");
    // The order matters: wanted is uninitialised until the name lookup succeeds, and the lookup
    // must not receive a null name.
    if (name != nullptr && code_path_from_name(name, &wanted) && code_path_available(wanted)) {
        return wanted;
    }
    return fastest_code_path();
}

// Each choice is made on first use and kept. A relaxed atomic rather than a
// guarded static: threads racing on the first call all store the same
// value, and the library needs no C++ runtime support.
CodePath cached(std::atomic<int>& slot, CodePath (*detect)())
{
    int path = slot.load(std::memory_order_relaxed);
    // -1 marks an empty slot, so every CodePath value must be non-negative.
    if (path < 0) {
        path = static_cast<int>(detect());
        slot.store(path, std::memory_order_relaxed);
    }
    return static_cast<CodePath>(path);
}

std::atomic<int> fastest_slot{-1};
std::atomic<int> active_slot{-1};

}  // namespace

CodePath fastest_code_path() { return cached(fastest_slot, detect_fastest); }

CodePath active_code_path() { return cached(active_slot, detect_active); }

bool code_path_available(CodePath path)
{
    // Availability follows from the fastest path: with avx2 on top, sse2 and avx2 pass and avx512
    // fails.
    const CodePath top = fastest_code_path();
    switch (path) {
    case CodePath::literal:
    case CodePath::scalar:
        return true;
    case CodePath::sse2:
        return top != CodePath::scalar;
    case CodePath::avx2:
        return top == CodePath::avx2 || top == CodePath::avx512;
    case CodePath::avx512:
        return top == CodePath::avx512;
    }
    return false;
}

const char* code_path_name(CodePath path)
{
    switch (path) {
    case CodePath::literal:
        return "literal";
    case CodePath::scalar:
        return "scalar";
    case CodePath::sse2:
        return "sse2";
    case CodePath::avx2:
        return "avx2";
    case CodePath::avx512:
        return "avx512";
    }
    return "unknown";
}

bool code_path_from_name(const char* name, CodePath* path)
{
    const CodePath all[] = {CodePath::literal, CodePath::scalar, CodePath::sse2, CodePath::avx2, CodePath::avx512};
    // The match is exact and case-sensitive, so "AVX2" fails; on failure *path is left unwritten.
    for (CodePath p : all) {
        if (std::strcmp(name, code_path_name(p)) == 0) {
            *path = p;
            return true;
        }
    }
    return false;
}

void sum_angles(CodePath path, const AngleSums& task)
{
    switch (path) {
#if defined(QUENLITE_HAVE_X86_PATHS)
    case CodePath::avx512:
        sum_angles_avx512(task);
        return;
    case CodePath::avx2:
        sum_angles_avx2(task);
        return;
    case CodePath::sse2:
        sum_angles_sse2(task);
        return;
#endif
    // Takes literal and scalar, and every path in a build without the x86 kernels.
    default:
        sum_angles_scalar(task);
        return;
    }
}

}  // namespace quenlite
