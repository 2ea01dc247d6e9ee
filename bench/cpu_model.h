// The CPU's model name as the kernel reports it, for the benchmarks'
// context lines: figures from different machines are not comparable.
#ifndef QUENLITE_BENCH_CPU_MODEL_H
#define QUENLITE_BENCH_CPU_MODEL_H

#include <fstream>
#include <string>

inline std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            return line.substr(line.find(':') + 2);
        }
    }
    return "unknown";
}

#endif
