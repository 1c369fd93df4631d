/*
 * Sets WebKit's CPU-painting variable in this process's environment when no render node is found,
 * so that a process started later inherits it.
 */
#include "shell/painting.hpp"

#include <cstdlib>
#include <string_view>
#include <system_error>

namespace kevrano::shell {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    // A missing or unreadable folder ends the loop through `error` and counts as holding no render
    // node.
    for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error))
        if (std::string_view(it->path().filename().native()).starts_with("renderD")) return true;
    return false;
}

void choose_web_painting() {
    constexpr const char* kCpuPainting = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";
    if (std::getenv(kCpuPainting) != nullptr || has_gpu_render_node("/dev/dri")) return;
    ::setenv(kCpuPainting, "1", 0);
}

}  // namespace kevrano::shell
