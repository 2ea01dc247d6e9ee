// The choice of code path: what the CPU can run, what the process asked
// for, and the call of the angle kernel built for each instruction set.
// Compiled for the baseline instruction set, like everything outside the
// kernel units.
#ifndef QUENLITE_DISPATCH_H
#define QUENLITE_DISPATCH_H

#include "limits_and_paths.h"
#include "series/angle_sums.h"

namespace quenlite {

// The widest path this build and CPU run, detected once.
CodePath fastest_code_path();

// The path bhmie uses: fastest_code_path(), unless the environment
// variable QUENLITE_PATH names an available narrower one (literal, scalar,
// sse2, avx2 or avx512), read once on first use. A name the CPU cannot run,
// or that means nothing, leaves the fastest path. All paths give the same
// bits, so this only reproduces a run's timing or isolates a path.
CodePath active_code_path();

// Whether this build and CPU can run path. Selecting an unavailable path is
// refused by every entry that takes one; it never reaches an instruction the
// CPU lacks.
bool code_path_available(CodePath path);

const char* code_path_name(CodePath path);
// The path named name; false when the name means nothing.
bool code_path_from_name(const char* name, CodePath* path);

// The angle sums with the lanes of path (scalar, sse2, avx2 or avx512),
// which must be available; literal has no angle kernel and gets the scalar
// one.
void sum_angles(CodePath path, const AngleSums& task);

}  // namespace quenlite

#endif
