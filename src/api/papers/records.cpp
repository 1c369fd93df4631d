#include "api/papers/records.hpp"

#include <limits>
#include <set>

#include "base/unicode_text.hpp"

namespace kevrano::api {

ApiResult<std::optional<AutomaticGenerationConfigDto>> parse_generation_config(const std::optional<std::string>& text) {
    if (!text || base::trim_unicode_white_space(*text) == "null") return std::nullopt;
    auto config = codec::read_json_text<std::optional<AutomaticGenerationConfigDto>>(*text);
    if (!config)
        return std::unexpected(
            api_error("PAPER_GENERATION_CONFIG_CORRUPTED", "自动组卷条件无法读取：" + config.error()));
    return std::move(*config);
}

ApiResult<PaperItemApi> parse_paper_item_snapshot(PaperItemSnapshotRow row) {
    auto snapshot = parse_question_json(row.snapshot_json);
    if (!snapshot)
        return std::unexpected(api_error("PAPER_SNAPSHOT_CORRUPTED", "试卷题目快照无法读取：" + snapshot.error()));
    PaperItemApi item;
    item.id = std::move(row.id);
    item.source_question_id = std::move(row.source_question_id);
    const bool fits = row.position >= 0 && row.position <= std::numeric_limits<std::uint32_t>::max();
    item.position = fits ? static_cast<std::uint32_t>(row.position) : 0;
    item.snapshot = std::move(*snapshot);
    return item;
}

std::optional<std::string> generation_config_json_for_save(const PaperApi& paper) {
    if (paper.composition_mode != "automatic" || !paper.generation_config) return std::nullopt;
    return codec::to_json_text(*paper.generation_config);
}

std::optional<std::string> layout_json_for_save(const PaperApi& paper) {
    if (!paper.layout) return std::nullopt;
    return codec::json_value_text(*paper.layout);
}

std::string paper_subject_summary(const PaperApi& paper) {
    std::set<std::string_view> taken;
    std::string summary;
    for (const auto& item : paper.items) {
        const std::string_view name = base::trim_unicode_white_space(item.snapshot.subject_name);
        if (name.empty() || !taken.insert(name).second) continue;
        if (!summary.empty()) summary.append("、");
        summary.append(name);
    }
    return summary;
}

}  // namespace kevrano::api
