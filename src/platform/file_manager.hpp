#pragma once
// The calls that ask the desktop to open a location or to show a file in its folder:
// xdg-open for opening (a folder opens in the file manager, a file in the application
// registered for its type), and the freedesktop FileManager1 D-Bus interface, through gdbus,
// for showing a file selected in its folder. Building a call starts nothing.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/launch.hpp"

namespace kevrano::platform {

inline constexpr std::string_view kOpenerProgram = "xdg-open";
inline constexpr std::string_view kDbusProgram = "gdbus";

// "file://" and the absolute path, every byte but the unreserved characters and "/"
// percent-encoded, so that the text is safe inside a quoted D-Bus string as well.
std::string file_uri(const std::filesystem::path& absolute_path);

// `opener` with the location as its one argument.
ProgramCall open_location_call(const std::filesystem::path& opener, const std::filesystem::path& location);

// `gdbus` calling FileManager1.ShowItems on the session bus with the file's URI and an empty
// start-up id.
ProgramCall show_item_call(const std::filesystem::path& gdbus, const std::filesystem::path& file);

}  // namespace kevrano::platform
