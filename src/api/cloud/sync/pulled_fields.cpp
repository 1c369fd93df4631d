#include "api/cloud/sync/pulled_fields.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>

#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/resources/stored_image_rules.hpp"
#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/ids.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "docx/images.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kBadTime = "时间无效。";
constexpr std::string_view kBadSortOrder = "排序值无效。";

// What refuses the version, if anything.
using Fault = std::optional<std::string_view>;

Fault first_fault(std::initializer_list<Fault> faults) {
    for (const Fault& fault : faults) {
        if (fault) return fault;
    }
    return std::nullopt;
}

Fault times(std::initializer_list<std::int64_t> values) {
    if (std::ranges::any_of(values, [](std::int64_t v) { return v < 0; })) return kBadTime;
    return std::nullopt;
}
Fault optional_time(const std::optional<std::int64_t>& value) {
    return value && *value < 0 ? Fault(kBadTime) : std::nullopt;
}
Fault sort_order(std::int64_t value) { return value < 0 ? Fault(kBadSortOrder) : std::nullopt; }

ApiResult<void> refuse_on(Fault fault, std::string_view kind, std::string_view name) {
    if (fault) return std::unexpected(refused_version(kind, name, *fault));
    return {};
}

bool is_canonical_uuid(std::string_view text) {
    const auto parsed = base::parse_uuid(text);
    return parsed && base::uuid_to_canonical(*parsed) == text;
}

Fault option_fault(const QuestionOptionPayload& o) {
    if (o.position < 0) return "选项位置无效。";
    return times({o.createdAtMs, o.updatedAtMs});
}

Fault reference_fault(const QuestionResourceRefPayload& r) {
    constexpr std::string_view kSlots[] = {"stem", "option", "answer", "explanation"};
    const bool in_option = r.contentSlot == "option";
    if (std::ranges::find(kSlots, r.contentSlot) == std::end(kSlots) || in_option != r.optionId.has_value() ||
        (r.optionId && !is_canonical_uuid(*r.optionId)) || base::trim_unicode_white_space(r.nodeId).empty()) {
        return "图片引用无效。";
    }
    return times({r.createdAtMs});
}

Fault question_fault(const QuestionPayload& p) {
    if (p.contentVersion < 1) return "内容版本无效。";
    if (auto fault = first_fault(
            {times({p.createdAtMs, p.updatedAtMs}), optional_time(p.lastUsedAtMs), optional_time(p.deletedAtMs)})) {
        return fault;
    }
    for (const auto& o : p.options) {
        if (auto fault = option_fault(o)) return fault;
    }
    for (const auto& t : p.tags) {
        if (auto fault = times({t.createdAtMs})) return fault;
    }
    for (const auto& r : p.resourceRefs) {
        if (auto fault = reference_fault(r)) return fault;
    }
    return std::nullopt;
}

// A side the picture store takes from a picture's own bytes: 1 to 20,000 pixels.
bool within_stored_side(const std::optional<std::int64_t>& side) {
    return !side || (*side >= 1 && *side <= static_cast<std::int64_t>(docx::kMaxImageSide));
}

bool is_stored_image_type(std::string_view mime) { return mime == "image/png" || mime == "image/jpeg"; }

Fault picture_description_fault(const ResourcePayload& p) {
    if (p.resourceKind != "image") return "资源类型不受支持。";
    if (!is_stored_image_type(p.mimeType)) return "图片格式不受支持，只能是 PNG 或 JPEG。";
    if (p.byteSize <= 0 || static_cast<std::uint64_t>(p.byteSize) > kMaxStoredImageBytes) {
        return "图片为空或超过 8 MB。";
    }
    if (!within_stored_side(p.intrinsicWidthPx) || !within_stored_side(p.intrinsicHeightPx)) return "图片尺寸无效。";
    if (p.intrinsicWidthPx && p.intrinsicHeightPx &&
        static_cast<std::uint64_t>(*p.intrinsicWidthPx) * static_cast<std::uint64_t>(*p.intrinsicHeightPx) >
            docx::kMaxImageArea) {
        return "图片尺寸无效。";
    }
    if (p.originalFilename && !validate_original_filename(p.originalFilename)) return "图片原始文件名无效。";
    return times({p.createdAtMs});
}

// The bytes as the local picture store takes them: the digest and size they are described by,
// and a PNG or JPEG of the described type by their own structure.
ApiResult<void> check_picture_bytes(const ResourcePayload& p, std::string_view name) {
    const auto refuse = [&](std::string_view reason) -> ApiResult<void> {
        return std::unexpected(refused_version(kKindResource, name, reason));
    };
    const auto bytes = base::base64_decode(*p.dataBase64);
    if (!bytes) return refuse("图片内容不是有效的 Base64。");
    if (bytes->size() != static_cast<std::uint64_t>(p.byteSize)) return refuse("图片大小与内容不符。");
    const auto digest = decode_content_hash(p.sha256Hex);
    if (!digest || base::sha256_of_bytes(*bytes) != *digest) return refuse("图片摘要与内容不符。");
    const auto probed = docx::probe_image_bytes(base::as_bytes(*bytes));
    if (!probed) {
        if (probed.error().as<docx::DocxPackageError::LimitExceeded>()) return refuse("图片尺寸过大。");
        return refuse("内容不是有效的 PNG 或 JPEG 图片。");
    }
    if (probed->mime_type != p.mimeType) return refuse("图片格式与内容不符。");
    return {};
}

}  // namespace

ApiResult<void> check_pulled_fields(const TagPayload& p) {
    return refuse_on(times({p.createdAtMs, p.updatedAtMs}), kKindTag, p.name);
}

ApiResult<void> check_pulled_fields(const SubjectPayload& p) {
    return refuse_on(first_fault({sort_order(p.sortOrder), times({p.createdAtMs, p.updatedAtMs})}), kKindSubject,
                     p.name);
}

ApiResult<void> check_pulled_fields(const ChapterPayload& p) {
    return refuse_on(first_fault({sort_order(p.sortOrder), times({p.createdAtMs, p.updatedAtMs})}), kKindChapter,
                     p.name);
}

ApiResult<void> check_pulled_fields(const QuestionTypePayload& p) {
    Fault fault = first_fault({sort_order(p.sortOrder), times({p.createdAtMs, p.updatedAtMs})});
    for (const auto& alias : p.aliases) {
        if (fault) break;
        if (!is_canonical_uuid(alias.id)) fault = "标识无效。";
        if (!fault) fault = times({alias.createdAtMs});
    }
    return refuse_on(fault, kKindQuestionType, p.name);
}

ApiResult<void> check_pulled_fields(const QuestionPayload& p) {
    return refuse_on(question_fault(p), kKindQuestion, pulled_question_title(p));
}

ApiResult<void> check_pulled_fields(const ResourcePayload& p) {
    const std::string name = p.originalFilename.value_or("");
    RETURN_IF_ERROR(refuse_on(picture_description_fault(p), kKindResource, name));
    if (p.dataBase64) return check_picture_bytes(p, name);
    return {};
}

}  // namespace kevrano::api::cloud::sync
