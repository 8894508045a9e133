// The process's resident memory as the benchmarks report it.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

namespace benchmemory {

// A line of the process's status in kB: "VmHWM" (the peak resident set), "VmRSS".
inline long StatusKilobytes(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name + ":", 0) == 0)
            return std::atol(line.c_str() + name.size() + 1);
    return 0;
}

// Starts the peak resident set ("VmHWM") again from the present one.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

} // namespace benchmemory
