#include "api/paper_export/records.hpp"

#include <array>

namespace kevrano::api {
namespace {

constexpr std::array<std::string_view, 4> kModes = {"paper_only", "answers_only", "paper_and_answers",
                                                    "paper_answers_explanations"};

}  // namespace

std::optional<ExportContentMode> parse_export_content_mode(std::string_view text) {
    for (std::size_t i = 0; i < kModes.size(); ++i)
        if (kModes[i] == text) return static_cast<ExportContentMode>(i);
    return std::nullopt;
}

std::string_view export_content_mode_text(ExportContentMode mode) { return kModes[static_cast<std::size_t>(mode)]; }

}  // namespace kevrano::api
