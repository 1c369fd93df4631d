/*
 * Judges a paper from its own fields and returns its normalised title, or the first failure met.
 * validate_paper drives the run: title, generation settings, status, content mode, template,
 * version, item count, layout, then the items one by one. The item count is bounded before the
 * item loop, and the layout and snapshots, which must be serialised to be measured, come near the
 * end. The paper stays const throughout, so a caller that wants the normalised title must keep the
 * returned text.
 */
#include "api/papers/validation.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "api/bounded_text.hpp"
#include "api/uuid.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

// A manual paper must carry no generation settings, while an automatic one may lack them. The
// chapter count is bounded before the set is filled, and the total is compared only after
// total_generation_count has bounded each single count.
ApiResult<void> validate_generation(const PaperApi& paper) {
    if (paper.composition_mode == "manual") {
        if (paper.generation_config) return std::unexpected(validation_error("手动组卷不能保留自动组卷条件。"));
        return {};
    }
    if (paper.composition_mode != "automatic") return std::unexpected(validation_error("组卷方式不受支持。"));
    if (!paper.generation_config) return {};
    const auto& config = *paper.generation_config;
    if (config.subject_id) RETURN_IF_ERROR(parse_uuid_field(*config.subject_id, "自动组卷学科 ID"));
    if (config.chapter_ids.size() > kGenerationChapterLimit) {
        return std::unexpected(validation_error("自动组卷章节数量超过安全上限。"));
    }
    // Holds views into the config's own strings, so nothing is copied and the set must not outlive
    // the paper.
    std::unordered_set<std::string_view> chapters;
    chapters.reserve(config.chapter_ids.size());
    for (const auto& chapter : config.chapter_ids) {
        RETURN_IF_ERROR(parse_uuid_field(chapter, "自动组卷章节 ID"));
        if (!chapters.insert(chapter).second) return std::unexpected(validation_error("自动组卷章节不能重复。"));
    }
    ASSIGN_OR_RETURN(const std::uint64_t total, total_generation_count(config.question_type_counts));
    if (total > kGenerationTotalLimit) return std::unexpected(validation_error("自动组卷总题量不能超过 1000。"));
    return {};
}

// A missing side, a non-number and a non-finite value fail just like one out of range. Both bounds
// are inclusive: an A4 page of 210 by 297 passes, a side of 89.9 does not.
bool page_side_fits(const codec::Json* side) {
    if (side == nullptr || !side->is_number()) return false;
    const double mm = side->get<double>();
    return std::isfinite(mm) && mm >= kPageSideMinMm && mm <= kPageSideMaxMm;
}

// The pointer leads into the object itself, so it holds only while that object lives unchanged.
// Null means the key is absent; a key holding JSON null still gives a pointer.
const codec::Json* member(const codec::Json& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Repeated item ids are compared in canonical form, since that is the form stored.
std::string canonical_uuid_text(std::string_view text) { return base::uuid_to_canonical(*base::parse_uuid(text)); }

ApiResult<void> validate_items(const PaperApi& paper) {
    std::unordered_set<std::string> seen_ids;
    std::unordered_set<std::string_view> seen_sources;
    seen_ids.reserve(paper.items.size());
    seen_sources.reserve(paper.items.size());
    std::uint64_t total = 0;
    for (std::size_t index = 0; index < paper.items.size(); ++index) {
        const PaperItemApi& item = paper.items[index];
        // The id has to parse first, because canonical_uuid_text dereferences the parse result
        // without testing it.
        RETURN_IF_ERROR(parse_uuid_field(item.id, "试卷题目 ID"));
        if (!seen_ids.insert(canonical_uuid_text(item.id)).second) {
            return std::unexpected(validation_error("试卷中存在重复的题目快照 ID。"));
        }
        // Positions are zero-based and must equal the vector index, so 0, 1, 2 passes while 0, 2
        // fails at index 1.
        if (item.position != index) return std::unexpected(validation_error("试卷题目顺序不连续，请重新排序后保存。"));
        const std::string& type = item.snapshot.type;
        // Only the form of the type is judged: not blank and at most 64 bytes. Whether such a type
        // exists would need the database.
        if (base::trim_unicode_white_space(type).empty() || type.size() > kSnapshotTypeByteLimit) {
            return std::unexpected(validation_error("试卷中包含不受支持的题型。"));
        }
        RETURN_IF_ERROR(parse_uuid_field(item.snapshot.subject_id, "快照学科 ID"));
        RETURN_IF_ERROR(parse_uuid_field(item.snapshot.chapter_id, "快照章节 ID"));
        // An item without a source skips both checks below, so a paper may hold many of them. With
        // a source, its id must match the snapshot's id as text.
        if (item.source_question_id) {
            RETURN_IF_ERROR(parse_uuid_field(*item.source_question_id, "来源题目 ID"));
            if (*item.source_question_id != item.snapshot.id) {
                return std::unexpected(validation_error("题目快照与来源题目不匹配。"));
            }
            if (!seen_sources.insert(*item.source_question_id).second) {
                return std::unexpected(validation_error("同一道来源题目不能重复加入一份试卷。"));
            }
        }
        // Size is measured on the serialised JSON, in bytes. Eight snapshots of exactly 16 MiB
        // reach the 128 MiB total and still pass; anything more is refused. The sum cannot wrap,
        // since each step adds at most 16 MiB and the loop stops once over the limit.
        const std::uint64_t size = codec::to_json_text(item.snapshot).size();
        if (size > kSnapshotByteLimit) return std::unexpected(validation_error("单道题目的快照内容过大。"));
        total += size;
        if (total > kSnapshotTotalByteLimit)
            return std::unexpected(validation_error("试卷题目快照总大小超过安全限制。"));
    }
    return {};
}

}  // namespace

// Bounds each type's count but not the sum, which the caller must compare itself: 600 and 500 both
// pass here and return 1100, which validate_generation then refuses. An empty map gives 0.
ApiResult<std::uint64_t> total_generation_count(const std::map<std::string, std::uint32_t>& counts) {
    std::uint64_t total = 0;
    for (const auto& [code, count] : counts) {
        if (count > kGenerationTotalLimit) {
            return std::unexpected(validation_error("单个题型的自动组卷题量不能超过 1000。"));
        }
        // The sum stops at the largest value instead of wrapping round to a small one that would
        // pass the caller's limit.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
        total = count > room ? std::numeric_limits<std::uint64_t>::max() : total + count;
    }
    return total;
}

// No layout at all is valid. A present one is measured as text first, then checked member by
// member.
ApiResult<void> validate_paper_layout(const std::optional<codec::Json>& layout) {
    if (!layout) return {};
    const codec::Json& value = *layout;
    if (codec::json_value_text(value).size() > kLayoutByteLimit) {
        return std::unexpected(validation_error("试卷排版数据超过 32 MB 的安全上限。"));
    }
    const codec::Json* schema = value.is_object() ? member(value, "schemaVersion") : nullptr;
    const codec::Json* editor = value.is_object() ? member(value, "editor") : nullptr;
    // The version must be a JSON integer, so the text "1" and the number 1.0 are both refused.
    const bool schema_one = schema != nullptr && schema->is_number_integer() && schema->get<std::int64_t>() == 1;
    // A value that is not an object leaves both pointers null and ends here, so the lookups below
    // always work on an object.
    if (!schema_one || editor == nullptr || !editor->is_string() ||
        editor->get_ref<const std::string&>() != kPaperLayoutEditorId) {
        return std::unexpected(validation_error("试卷排版格式或版本不受支持。"));
    }
    const codec::Json* version = member(value, "editorVersion");
    const std::string_view version_text =
        version != nullptr && version->is_string() ? std::string_view(version->get_ref<const std::string&>()) : "";
    // The length is counted after trimming and in code points, so 64 Chinese characters pass
    // although they take 192 bytes.
    const std::string_view trimmed = base::trim_unicode_white_space(version_text);
    if (trimmed.empty() || base::code_point_count(trimmed) > 64) {
        return std::unexpected(validation_error("试卷排版编辑器版本无效。"));
    }
    // Unlike the version, the signature is not trimmed; one made only of spaces counts as present.
    const codec::Json* signature = member(value, "sourceSignature");
    if (signature == nullptr || !signature->is_string() || signature->get_ref<const std::string&>().empty() ||
        base::code_point_count(signature->get_ref<const std::string&>()) > 4096) {
        return std::unexpected(validation_error("试卷排版来源签名无效。"));
    }
    const codec::Json* data = member(value, "data");
    // The array only has to exist; an empty one passes.
    const codec::Json* main = data != nullptr && data->is_object() ? member(*data, "main") : nullptr;
    if (main == nullptr || !main->is_array()) return std::unexpected(validation_error("试卷排版缺少正文数据。"));
    const codec::Json* options = member(value, "options");
    if (options == nullptr || !options->is_object()) return std::unexpected(validation_error("试卷排版选项无效。"));
    const codec::Json* page = member(value, "pageSetup");
    // The page setup is optional and may be null, but once given it needs both sides within range.
    if (page != nullptr && !page->is_null()) {
        if (!page->is_object() || !page_side_fits(member(*page, "widthMm")) ||
            !page_side_fits(member(*page, "heightMm"))) {
            return std::unexpected(validation_error("试卷排版纸张宽度和高度必须在 90～600 毫米之间。"));
        }
    }
    return {};
}

// The order of the checks decides which message the user sees when several things are wrong.
ApiResult<std::string> validate_paper(const PaperApi& paper) {
    ASSIGN_OR_RETURN(std::string title, normalize_bounded_text(paper.title, "试卷名称", kPaperTitleLimit));
    RETURN_IF_ERROR(validate_generation(paper));
    if (paper.status != "draft" && paper.status != "saved")
        return std::unexpected(validation_error("试卷状态不受支持。"));
    const auto& mode = paper.export_content_mode;
    if (mode != "paper_only" && mode != "answers_only" && mode != "paper_and_answers" &&
        mode != "paper_answers_explanations") {
        return std::unexpected(validation_error("试卷内容模式不受支持。"));
    }
    if (paper.preferred_template_id) RETURN_IF_ERROR(parse_uuid_field(*paper.preferred_template_id, "试卷模板 ID"));
    if (paper.row_version < 0) return std::unexpected(validation_error("试卷版本号无效。"));
    if (paper.items.size() > kPaperItemLimit) return std::unexpected(validation_error("一份试卷最多包含 1000 道题。"));
    RETURN_IF_ERROR(validate_paper_layout(paper.layout));
    // Only a draft may be empty. This follows the layout check, so a bad layout is reported first.
    if (paper.status == "saved" && paper.items.empty()) {
        return std::unexpected(validation_error("保存到历史试卷前，请至少加入一道题。"));
    }
    RETURN_IF_ERROR(validate_items(paper));
    return title;
}

}  // namespace kevrano::api
