/*
 * Holds the rules for the content of an import review draft and turns a stored row back into a
 * record. Before a save the header is normalised, the payload validated and then encoded to
 * bounded JSON. Reading back starts with the row's own columns, parses the JSON, runs the same
 * validation and finally compares the content with the columns. Validation changes nothing and
 * stops at the first broken rule. The same broken rule is a validation error on saving but a
 * corrupted draft on reading.
 */
#include "api/drafts/word_import_payload.hpp"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "api/drafts/content_checks.hpp"
#include "api/drafts/identity.hpp"
#include "api/rich_content/image_refs.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

// Ordinals share the item limit, so with 5000 allowed items the valid range is 1 to 5000. It also
// bounds the ordinal of a candidate from the same batch.
constexpr std::uint32_t kOrdinalMax = kWordImportItemLimit;

ApiResult<void> refuse(std::string message) { return std::unexpected(validation_error(std::move(message))); }

// Turns the zero-based index into the number shown to the user: index 0 gives item 1.
std::string nth(std::size_t index) { return "第 " + std::to_string(index + 1) + " 项"; }

ApiError corrupted(std::string message) { return api_error(kDraftCorruptedCode, std::move(message)); }

// The match is exact, including upper and lower case.
bool one_of(std::string_view value, std::initializer_list<std::string_view> allowed) {
    for (std::string_view one : allowed)
        if (value == one) return true;
    return false;
}

// Only `text` is folded, so `suffix` must be given in lower case: "A.DOCX" ends with ".docx", but
// no text could match ".DOCX".
bool ends_with_ascii_case_insensitive(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view tail = text.substr(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

// The identifier in canonical form, or `not_canonical` when it is written in another form.
ApiResult<std::string> canonical_id(std::string_view value, std::string_view label, std::string not_canonical) {
    ASSIGN_OR_RETURN(std::string id, parse_labelled_uuid(value, label));
    // Parsing may accept a spelling other than the canonical one; comparing with the input makes
    // that an error instead of a silent change.
    if (id != value) return std::unexpected(validation_error(std::move(not_canonical)));
    return id;
}

// "none" allows neither a candidate nor an action. "exact" and "suspected" need a candidate, while
// the action may still be absent because the user has not decided.
ApiResult<void> check_duplicate_state(const WordImportDraftItemApi& item, std::size_t index) {
    const std::string n = nth(index);
    if (!one_of(item.duplicate_kind, {"none", "exact", "suspected"})) return refuse(n + "的重复类型无效。");
    if (item.action && !one_of(*item.action, {"overwrite", "skip", "keep"}))
        return refuse(n + "的重复题处理方式无效。");
    if (item.duplicate_kind == "none") {
        if (item.action) return refuse(n + "没有重复候选题，不能记录重复题处理方式。");
        if (item.candidate) return refuse(n + "标记为不重复，却仍携带重复候选题。");
        return {};
    }
    // Without a candidate both branches refuse; the action only decides which message is given.
    if (!item.candidate) {
        if (item.action) return refuse(n + "没有重复候选题，不能记录重复题处理方式。");
        return refuse(n + "标记为重复题，却缺少对应的候选题。");
    }
    return validate_duplicate_candidate(*item.candidate, index);
}

}  // namespace

ApiResult<std::string> validate_import_source_file_name(std::string_view name) {
    // The checks run on the normalised name because normalising can create forbidden characters:
    // NFKC turns a full-width slash into "/". It can also lengthen the text, so the length is
    // counted afterwards.
    std::string normalized = base::normalize_name(name);
    if (normalized.empty() || base::code_point_count(normalized) > kImportSourceFileNameMaxChars ||
        base::has_control_character(normalized) || normalized.find_first_of("/\\:") != std::string::npos ||
        normalized == "." || normalized == "..")
        return std::unexpected(
            validation_error("批量导入来源文件名无效；只能保存不含路径且不超过 255 个字符的文件名。"));
    // Upper-case endings pass and are kept as written; only the comparison ignores case.
    if (!ends_with_ascii_case_insensitive(normalized, ".docx") &&
        !ends_with_ascii_case_insensitive(normalized, ".xlsx"))
        return std::unexpected(validation_error("批量导入来源文件名必须以 .docx 或 .xlsx 结尾。"));
    return normalized;
}

ApiResult<std::string> normalize_parser_version(std::string_view text) {
    std::string normalized = base::normalize_name(text);
    // Text made only of white space is trimmed to nothing and refused as empty.
    if (normalized.empty() || base::code_point_count(normalized) > kParserVersionMaxChars ||
        base::has_control_character(normalized))
        return std::unexpected(validation_error("Word 分析器版本不能为空、不能含控制字符且不能超过 64 个字符。"));
    return normalized;
}

ApiResult<void> check_optional_note_text(const std::optional<std::string>& value, std::string_view label) {
    if (!value) return {};
    // Length is counted in code points, not bytes. A present but empty note passes.
    if (base::code_point_count(*value) > kImportNoteMaxChars)
        return refuse(std::string(label) + "不能超过 " + std::to_string(kImportNoteMaxChars) + " 个字符。");
    if (base::has_control_character(*value, true))
        return refuse(std::string(label) + "包含软件保留或不允许的控制字符。");
    return {};
}

ApiResult<void> check_bounded_text(std::string_view text, std::size_t max_chars, std::string_view label) {
    // Trimming serves only the emptiness test; the length includes outer spaces, so " a " counts
    // as 3.
    if (base::trim_unicode_white_space(text).empty() || base::code_point_count(text) > max_chars)
        return refuse(std::string(label) + "不能为空且不能超过 " + std::to_string(max_chars) + " 个字符。");
    if (base::has_control_character(text, true)) return refuse(std::string(label) + "包含软件保留或不允许的控制字符。");
    return {};
}

ApiResult<void> validate_duplicate_candidate(const QuestionDuplicateCandidateApi& candidate, std::size_t index) {
    const std::string n = nth(index);
    RETURN_IF_ERROR(canonical_id(candidate.id, "重复候选题 ID", n + "的重复候选题 ID 必须使用规范 UUID 格式。"));
    // The type is limited in bytes, unlike the texts below, which are limited in characters.
    if (base::trim_unicode_white_space(candidate.type).empty() || candidate.type.size() > kDraftTypeMaxBytes)
        return refuse(n + "的重复候选题型无效。");
    RETURN_IF_ERROR(check_bounded_text(candidate.stem_preview, 1000, "重复候选题预览"));
    RETURN_IF_ERROR(check_bounded_text(candidate.subject_name, 255, "重复候选题学科名称"));
    RETURN_IF_ERROR(check_bounded_text(candidate.chapter_name, 255, "重复候选题章节名称"));
    // A candidate without a source kind is treated as a question of the bank and must meet those
    // rules.
    const std::string kind = candidate.source_kind.value_or("question");
    // A question of the bank has a stored version; an earlier item of the same batch has none.
    bool version_fits = false;
    if (kind == "question") {
        if (candidate.source_ordinal) return refuse(n + "的题库重复候选不应包含批次序号。");
        version_fits = candidate.content_version > 0;
    } else if (kind == "import-item") {
        // An absent ordinal, 0 and 5001 are all refused.
        if (!candidate.source_ordinal || *candidate.source_ordinal < 1 || *candidate.source_ordinal > kOrdinalMax)
            return refuse(n + "缺少批次内重复候选的题目序号。");
        version_fits = candidate.content_version == 0;
    } else {
        return refuse(n + "的重复候选来源无效。");
    }
    // The version result from either branch is judged here, together with the similarity, under
    // one message.
    if (candidate.similarity_percent > 100 || !version_fits) return refuse(n + "的重复候选题版本或相似度无效。");
    return {};
}

ApiError word_import_item_content_error(std::size_t index, const ApiError& error) {
    return validation_error(nth(index) + "的题目草稿无效：" + error.message);
}

ApiResult<void> validate_word_import_draft_item(const WordImportDraftItemApi& item, std::size_t index) {
    const std::string n = nth(index);
    RETURN_IF_ERROR(canonical_id(item.id, n + "的 ID", n + "的 ID 必须使用规范 UUID 格式。"));
    if (item.ordinal < 1 || item.ordinal > kOrdinalMax)
        return refuse(n + "的来源顺序号必须在 1 到 " + std::to_string(kOrdinalMax) + " 之间。");
    if (!one_of(item.status, {"ok", "warning", "error"})) return refuse(n + "的审查状态无效。");
    RETURN_IF_ERROR(check_optional_note_text(item.diagnostic, n + "的诊断信息"));
    RETURN_IF_ERROR(check_optional_note_text(item.check_error, n + "的重复检查错误"));
    // The content is checked under a new question's identity, so the item's own question id takes
    // no part here and has its own check just below.
    if (auto content = validate_question_draft_content(item.payload, new_question_draft_identity()); !content)
        return std::unexpected(word_import_item_content_error(index, content.error()));
    if (item.payload.id)
        RETURN_IF_ERROR(
            canonical_id(*item.payload.id, n + "的题目草稿 ID", n + "的题目草稿 ID 必须使用规范 UUID 格式。"));
    RETURN_IF_ERROR(check_duplicate_state(item, index));
    // A failed duplicate check must leave the item marked for another check. The reverse is
    // allowed: an item may need a check without having an error.
    if (item.check_error && !item.needs_check) return refuse(n + "记录了重复检查错误，但未标记为需要重新检查。");
    return {};
}

ApiResult<void> validate_word_import_draft_payload(const WordImportDraftPayloadApi& payload) {
    if (payload.schema_version != 1) return refuse("Word 导入草稿仅支持数据版本 1。");
    ASSIGN_OR_RETURN(const std::string file_name, validate_import_source_file_name(payload.source_file_name));
    // Normalising again must give the same text. A raw header therefore fails here, so
    // normalize_word_import_draft_payload has to run before this on a save.
    if (file_name != payload.source_file_name) return refuse("批量导入来源文件名必须是已规范化且不含路径的文件名。");
    ASSIGN_OR_RETURN(const std::string parser, normalize_parser_version(payload.parser_version));
    if (parser != payload.parser_version) return refuse("Word 分析器版本必须是已规范化的短字符串。");
    if (payload.import_session_id)
        RETURN_IF_ERROR(
            canonical_id(*payload.import_session_id, "Word 导入会话 ID", "Word 导入会话 ID 必须使用规范 UUID 格式。"));
    if (payload.source_file_size > kImportSourceFileSizeLimit) return refuse("来源 Word 文件不能超过 100 MB。");
    if (payload.items.size() > kWordImportItemLimit)
        return refuse("一次 Word 导入最多恢复 " + std::to_string(kWordImportItemLimit) + " 道题。");
    if (payload.source_item_count) {
        // The sum is formed in 64 bits because 32 bits could wrap: 4294967295 omitted plus 5 kept
        // would become 4. It is then capped at the 32-bit maximum for the comparison.
        const std::uint64_t kept = std::uint64_t{payload.omitted_item_count} + payload.items.size();
        const std::uint64_t sum = std::min<std::uint64_t>(kept, std::numeric_limits<std::uint32_t>::max());
        // Only too large a sum is refused. With 10 recognised, 6 kept and 3 omitted make 9 and
        // pass, so items may be dropped during the review; 8 kept and 3 omitted make 11 and fail.
        if (sum > *payload.source_item_count)
            return refuse("Word 导入草稿的原始识别数量、保留数量与未载入数量不一致。");
    } else if (payload.omitted_item_count != 0) {
        return refuse("Word 导入草稿记录了未载入题目，但缺少原始识别数量。");
    }
    // The string views point into the payload's items, which must stay unchanged while these sets
    // are in use.
    std::unordered_set<std::string_view> ids;
    std::unordered_set<std::uint32_t> ordinals;
    std::unordered_set<std::string_view> node_ids;
    ids.reserve(payload.items.size());
    ordinals.reserve(payload.items.size());
    for (std::size_t index = 0; index < payload.items.size(); ++index) {
        const WordImportDraftItemApi& item = payload.items[index];
        RETURN_IF_ERROR(validate_word_import_draft_item(item, index));
        if (!ids.insert(item.id).second) return refuse("Word 导入草稿中存在重复的题目 ID。");
        if (!ordinals.insert(item.ordinal).second) return refuse("Word 导入草稿中存在重复的来源顺序号。");
        // One set spans the whole draft because the images of all items are stored together as the
        // draft's image rows. A node id repeated within one item is caught as well.
        for (const QuestionResourceRefApi& ref : item.payload.resource_refs)
            if (!node_ids.insert(ref.node_id).second) return refuse("Word 导入草稿中的图片节点 ID 不能跨题目重复。");
    }
    if (payload.active_item_id) {
        RETURN_IF_ERROR(
            canonical_id(*payload.active_item_id, "当前审查题目 ID", "当前审查题目 ID 必须使用规范 UUID 格式。"));
        // Tested after the loop, when all item ids are known. An empty draft therefore cannot have
        // an active item.
        if (!ids.contains(*payload.active_item_id)) return refuse("当前审查题目 ID 不属于这份 Word 导入草稿。");
    }
    return {};
}

ApiResult<WordImportDraftPayloadApi> normalize_word_import_draft_payload(WordImportDraftPayloadApi payload) {
    ASSIGN_OR_RETURN(payload.source_file_name, validate_import_source_file_name(payload.source_file_name));
    ASSIGN_OR_RETURN(payload.parser_version, normalize_parser_version(payload.parser_version));
    if (payload.import_session_id) {
        // Unlike validation, this accepts any spelling the parser takes and replaces it with the
        // canonical one. Item ids and the active item id are not changed here, so they must arrive
        // canonical.
        ASSIGN_OR_RETURN(payload.import_session_id,
                         parse_labelled_uuid(*payload.import_session_id, "Word 导入会话 ID"));
    }
    return payload;
}

ApiResult<std::string> encode_word_import_draft_payload(const WordImportDraftPayloadApi& payload) {
    std::string text = codec::to_json_text(payload);
    // The limit counts bytes of the finished text. Exactly 67108864 bytes pass, and the same limit
    // is applied on reading, so what was accepted here is not refused there for its size.
    if (text.size() > kWordImportDraftLimit)
        return std::unexpected(validation_error("Word 导入草稿数据超过 64 MB 安全上限。"));
    return text;
}

ApiError corrupted_word_import_draft_json(std::string_view error) {
    return corrupted("Word 导入草稿 JSON 无法读取：" + std::string(error));
}

ApiError corrupted_word_import_draft_content(const ApiError& error) {
    // Only the message survives; the original error code is replaced by the one for a corrupted
    // draft.
    return corrupted("Word 导入草稿内容无效：" + error.message);
}

ApiResult<std::string> corrupted_draft_record_id(ApiResult<std::string> result) {
    // Only a failed parse is changed. A parsed id passes through, and the caller still compares it
    // with the stored spelling.
    if (!result) return std::unexpected(corrupted("草稿记录 ID 无效：" + result.error().message));
    return result;
}

ApiResult<WordImportDraftRecordApi> word_import_draft_from_row(const WordImportDraftRow& row) {
    const auto id = parse_labelled_uuid(row.id, "Word 导入草稿记录 ID");
    if (!id) return std::unexpected(corrupted("Word 导入草稿记录 ID 无效：" + id.error().message));
    if (*id != row.id) return std::unexpected(corrupted("Word 导入草稿记录 ID 必须使用规范 UUID 格式。"));
    // The load query selects by key alone, so a draft of another kind under that key is reported
    // here as corrupted.
    if (row.draft_key != kWordImportDraftKey || row.draft_kind != kWordImportDraftKind)
        return std::unexpected(corrupted("Word 导入草稿的固定键或类型不正确。"));
    if (row.target_question_id || row.base_content_version)
        return std::unexpected(corrupted("Word 导入草稿不应关联单道题目或基础内容版本。"));
    // Tested before the JSON is parsed, so a draft in another format version gets its own error
    // code instead of being called corrupted.
    if (row.payload_schema_version != 1)
        return std::unexpected(api_error(
            "DRAFT_SCHEMA_UNSUPPORTED",
            "Word 导入草稿使用了当前软件不支持的数据版本 " + std::to_string(row.payload_schema_version) + "。"));
    // The size is checked before parsing, so an oversized text is never decoded.
    if (row.payload_json.size() > kWordImportDraftLimit)
        return std::unexpected(corrupted("Word 导入草稿 JSON 超过 64 MB 安全上限。"));
    // Autosave and update time must be equal and not before creation: created at 1000 and updated
    // at 900 is refused.
    if (row.autosaved_at_ms < 0 || row.created_at_ms < 0 || row.updated_at_ms < 0 ||
        row.updated_at_ms < row.created_at_ms || row.autosaved_at_ms != row.updated_at_ms)
        return std::unexpected(corrupted("Word 导入草稿的保存时间字段不一致。"));
    auto payload = codec::read_json_text<WordImportDraftPayloadApi>(row.payload_json);
    if (!payload) return std::unexpected(corrupted_word_import_draft_json(payload.error()));
    // These are the rules used for saving, so tightening one also makes drafts stored under the
    // older rule unreadable.
    if (auto valid = validate_word_import_draft_payload(*payload); !valid)
        return std::unexpected(corrupted_word_import_draft_content(valid.error()));
    // A NULL title equals no file name and is refused too.
    if (row.source_title != payload->source_file_name)
        return std::unexpected(corrupted("Word 导入草稿 JSON 与数据库中的来源文件名不一致。"));
    // Two absent ids count as equal. If the session row is gone while the JSON still names it, the
    // draft is refused.
    if (row.import_session_id != payload->import_session_id)
        return std::unexpected(corrupted("Word 导入草稿 JSON 与数据库中的导入会话不一致。"));
    // The update time is filled from the autosave column, which the time check above has shown to
    // be equal.
    return WordImportDraftRecordApi{row.id, std::move(*payload), row.autosaved_at_ms, row.created_at_ms,
                                    row.autosaved_at_ms};
}

}  // namespace kevrano::api
