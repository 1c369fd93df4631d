#pragma once
// The benchmarks' view of their own memory, from /proc/self/status.
#include <malloc.h>

#include <fstream>
#include <string>
#include <string_view>

namespace kevrano::bench {

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1 when it is missing.
inline long status_kib(std::string_view key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
            return std::stol(line.substr(key.size() + 1));
    return -1;
}

// Starts a new peak at the present size, so each measurement sees its own peak; answers that size.
// Freed heap is handed back first, or its reuse would hide the growth.
inline long restart_peak_rss_kib() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    return status_kib("VmRSS");
}

}  // namespace kevrano::bench
