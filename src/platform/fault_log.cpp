#include "platform/fault_log.hpp"

#include <cstdio>

namespace kevrano::platform {

void log_fault(std::string_view what, std::string_view cause) {
    // One call per line, so lines of threads that refuse at once never interleave.
    std::fprintf(stderr, "kevrano: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(cause.size()), cause.data());
}

}  // namespace kevrano::platform
