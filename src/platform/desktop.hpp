#pragma once
// Which desktop this build is for. It is the one place that tells a Linux build from a Windows
// one: the core's texts that name the desktop or its tools ask here, and the shell tells the page.
#include <string_view>

namespace kevrano::platform {

enum class Desktop { linux_desktop, windows };

#ifdef _WIN32
inline constexpr Desktop kThisDesktop = Desktop::windows;
#else
inline constexpr Desktop kThisDesktop = Desktop::linux_desktop;
#endif

// As the page receives it: "linux" or "windows".
constexpr std::string_view desktop_name(Desktop desktop) {
    return desktop == Desktop::windows ? "windows" : "linux";
}

}  // namespace kevrano::platform
