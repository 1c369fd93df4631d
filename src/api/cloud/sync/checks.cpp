/*
 * Checks data from the cloud service, or from a stored conflict, before it is used: shape, digest,
 * cursor order and identity. validate_pull_page runs the single-entity check on each change while
 * following the cursors across the page, and conflict_record_corrupted rebuilds an entity from its
 * stored envelope and puts it through the same check. The functions keep no state between calls
 * and stop at the first failure, which they return as an error.
 */
#include "api/cloud/sync/checks.hpp"

#include "api/cloud/sync/kinds.hpp"
#include "base/hex.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api::cloud::sync {

namespace {

constexpr std::string_view kEntityInvalid = "云服务返回的同步实体无效。";
// is_digest_mismatch recognises the failure by comparing the whole message with this text, so an
// error that is reworded or prefixed on its way is no longer recognised.
constexpr std::string_view kDigestMismatch = "云服务同步内容摘要不一致，已停止写入。";

}  // namespace

ApiError cloud_response_invalid(std::string message) { return api_error("CLOUD_RESPONSE_INVALID", std::move(message)); }

ApiResult<void> verify_remote_content_hash(const RemoteEntity& entity) {
    // A JSON null counts as no payload. The comparison with `deleted` below then refuses both
    // contradictions: a deletion that carries content and a live entity without any.
    const bool has_payload = entity.payload && !entity.payload->is_null();
    if (!is_sync_kind(entity.entityKind) || entity.revision < 1 || entity.changeCursor < 1 ||
        has_payload == entity.deleted) {
        return std::unexpected(cloud_response_invalid(std::string(kEntityInvalid)));
    }
    // The canonical writer cannot fail on a parsed value: its strings are checked UTF-8 and its
    // numbers finite.
    const std::string digest = codec::content_digest(entity.deleted ? nullptr : &*entity.payload);
    if (digest != entity.contentHash) {
        return std::unexpected(cloud_response_invalid(std::string(kDigestMismatch)));
    }
    return {};
}

ApiResult<void> validate_pull_page(const PullResponse& page, std::int64_t request_cursor) {
    if (page.nextCursor < request_cursor) {
        return std::unexpected(cloud_response_invalid("云服务返回了倒退的同步游标。"));
    }
    // Cursors must rise strictly from the requested one, gaps allowed. For a request at 10,
    // changes at 11 and 14 pass if nextCursor is 14; a second 11 is refused.
    std::int64_t previous = request_cursor;
    bool placed = false;  // whether some change had a position
    const auto follows = [&](std::int64_t cursor) -> ApiResult<void> {
        if (cursor <= previous) return std::unexpected(cloud_response_invalid("云服务返回的同步变更顺序无效。"));
        previous = cursor;
        placed = true;
        return {};
    };
    // A change set apart keeps its place in the order when it told its position.
    std::size_t next_unheld = 0;
    const auto unheld_before = [&](std::size_t held) -> ApiResult<void> {
        // `before` is the index of the change that the set-apart entry precedes. With changes at
        // 11 and 14, an entry with `before` 1 is reached at i = 1, so its cursor must be 12 or 13.
        // A cursor below 1 means no position was told, and the entry is passed over.
        for (; next_unheld < page.unheld.size() && page.unheld[next_unheld].before <= held; ++next_unheld) {
            const std::int64_t cursor = page.unheld[next_unheld].entity.changeCursor;
            if (cursor >= 1) RETURN_IF_ERROR(follows(cursor));
        }
        return {};
    };
    for (std::size_t i = 0; i < page.changes.size(); ++i) {
        RETURN_IF_ERROR(unheld_before(i));
        if (auto checked = verify_remote_content_hash(page.changes[i]); !checked) return checked;
        RETURN_IF_ERROR(follows(page.changes[i].changeCursor));
    }
    // Takes the entries that stand after the last change, or all of them when the page has no
    // changes.
    RETURN_IF_ERROR(unheld_before(page.changes.size()));
    if (placed && page.nextCursor != previous) {
        return std::unexpected(cloud_response_invalid("云服务返回的同步游标与内容不一致。"));
    }
    // Without any placed change the page must be the last one, even if nextCursor moved forward.
    if (!placed && page.hasMore) {
        return std::unexpected(cloud_response_invalid("云服务返回了无法继续的同步分页。"));
    }
    return {};
}

bool is_digest_mismatch(const ApiError& error) { return error.message == kDigestMismatch; }

// The view points into the entity's payload, so it must not outlive the entity or a change to that
// payload. An empty string is accepted.
ApiResult<std::string_view> required_payload_string(const RemoteEntity& entity, std::string_view name) {
    if (entity.payload && entity.payload->is_object()) {
        const auto found = entity.payload->find(name);
        if (found != entity.payload->end() && found->is_string()) {
            return std::string_view(found->get_ref<const std::string&>());
        }
    }
    return std::unexpected(cloud_response_invalid("云端同步内容缺少 " + std::string(name) + "。"));
}

ApiResult<void> check_remote_entity_identity(std::string_view payload_id, std::string_view entity_id) {
    if (payload_id != entity_id) {
        return std::unexpected(cloud_response_invalid("云端同步实体标识与内容不一致。"));
    }
    return {};
}

ApiResult<base::Sha256Digest> decode_content_hash(std::string_view text) {
    base::Sha256Digest digest{};
    if (text.size() != digest.size() * 2) {
        return std::unexpected(cloud_response_invalid("云端摘要长度无效。"));
    }
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = base::hex_digit_value(text[2 * i]);
        const int low = base::hex_digit_value(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::unexpected(cloud_response_invalid("云端摘要格式无效。"));
        }
        // Two hex digits make one byte: "a3" gives 10 * 16 + 3 = 163. Both were checked first,
        // since a negative value marks a character that is no hex digit.
        digest[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return digest;
}

// Despite its name, this returns the rebuilt entity when the record is sound, and an error
// otherwise.
ApiResult<RemoteEntity> conflict_record_corrupted(std::string_view kind, std::string_view id,
                                                  std::string_view envelope_text) {
    auto envelope = read_stored_remote_envelope(envelope_text);
    if (!envelope) {
        return std::unexpected(api_error("CLOUD_CONFLICT_CORRUPTED", "同步冲突记录无法读取。"));
    }
    // The 1 after the revision is a filled-in change cursor: the check below refuses anything
    // smaller. It tells nothing about the entity's place in the change order.
    RemoteEntity entity{std::string(kind), std::string(id), envelope->revision, 1, envelope->deleted,
                        std::move(envelope->payload), std::move(envelope->contentHash)};
    // Leaves callers one form of "no payload" to handle, an empty optional.
    if (entity.payload && entity.payload->is_null()) entity.payload.reset();
    if (auto checked = verify_remote_content_hash(entity); !checked) return std::unexpected(checked.error());
    return entity;
}

}  // namespace kevrano::api::cloud::sync
