#pragma once
// The application's identity on this machine: the name of its folders under the user's
// application-data folders, of its single-instance socket and of its data-root marker.
#include <string_view>

namespace kevrano::base {

inline constexpr std::string_view kBundleId = "com.kevrano.desktop";

}  // namespace kevrano::base
