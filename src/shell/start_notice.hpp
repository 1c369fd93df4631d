#pragma once
// What the teacher reads when the start stops before the page can be served: the reason the
// start gave and the folder it concerns, in a native dialog of the window's program.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kevrano::shell {

inline constexpr std::string_view kStoppedStartTitle = "RAdadu 无法启动";

// The dialog's text below its title; the folder line only when the folder is known.
std::string stopped_start_notice(std::string_view reason, const std::optional<std::filesystem::path>& folder);

}  // namespace kevrano::shell
