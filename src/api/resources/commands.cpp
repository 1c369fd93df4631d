#include "api/resources/commands.hpp"

#include "api/command_runner.hpp"
#include "api/resources/managed_images.hpp"
#include "api/resources/wps_clipboard.hpp"

namespace kevrano::api {

namespace {

constexpr CommandEntry kRows[] = {
    {"get_managed_image", &run_command<&get_managed_image, "resourceId">},
    {"read_wps_clipboard_images", &run_command<&read_wps_clipboard_images, "request">},
    {"store_managed_images", &run_command<&store_managed_images, "request">},
};

}  // namespace

std::span<const CommandEntry> resource_commands() { return kRows; }

}  // namespace kevrano::api
