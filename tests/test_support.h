// Helpers shared by the test suites: capturing standard output at the file
// descriptor level, and comparing floats by their bits or relatively.
#ifndef QUENLITE_TEST_SUPPORT_H
#define QUENLITE_TEST_SUPPORT_H

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace quenlite_test {

// Runs f with file descriptor 1 sent to a temporary file and returns what
// was written, stdio buffers flushed on both sides. Works for text printed
// by a run-time loaded library too, which shares the process's stdout.
template <typename F>
std::string capture_stdout(F&& f)
{
    std::fflush(stdout);
    std::FILE* tmp = std::tmpfile();
    const int saved = dup(1);
    dup2(fileno(tmp), 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    std::string text;
    std::rewind(tmp);
    char buf[4096];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, tmp)) > 0) {
        text.append(buf, got);
    }
    std::fclose(tmp);
    return text;
}

inline std::uint32_t bits_of(float v)
{
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

inline double relative_error(double got, double want) { return std::fabs(got - want) / std::fabs(want); }

}  // namespace quenlite_test

#endif
