/*
 * Gives the synchronisation its shared vocabulary: the order of kinds, the text keys of entities,
 * the two-way lookup between local and cloud ids, and small helpers for time, labels and stored
 * JSON. Keys built by entity_key index both directions of EntityIdMappings, and an id without an
 * entry stands for itself. CloudToLocalIds keeps a count per kind beside its pairs, so changes to
 * the pairs must go through its own methods.
 */
#include "api/cloud/sync/kinds.hpp"

#include <array>
#include <limits>
#include <optional>
#include <utility>

#include "base/ids.hpp"
#include "db/clock.hpp"

namespace kevrano::api::cloud::sync {

bool is_sync_kind(std::string_view kind) { return std::ranges::find(kSyncKinds, kind) != kSyncKinds.end(); }

// Live kinds rank 0 to 5 by their place in kSyncKinds. Deletions run the other way from 1 for a
// question to 6 for a question type, so a deleted chapter (6 - 2 = 4) comes before a deleted
// subject (6 - 1 = 5).
std::uint64_t sync_kind_rank(std::string_view kind, bool deleted) {
    const auto found = std::ranges::find(kSyncKinds, kind);
    const std::uint64_t rank =
        found == kSyncKinds.end() ? kUnknownKindRank : static_cast<std::uint64_t>(found - kSyncKinds.begin());
    if (!deleted) {
        return rank;
    }
    // The test also keeps the huge rank of an unknown kind out of the unsigned subtraction, which
    // would wrap around.
    return rank <= 6 ? 6 - rank : 0;
}

std::uint64_t sync_kind_rank(const RemoteEntity& entity) { return sync_kind_rank(entity.entityKind, entity.deleted); }

// The control character between the parts keeps pairs distinct that plain joining would merge,
// such as "ab" + "c" and "a" + "bc".
std::string entity_key(std::string_view kind, std::string_view id) {
    std::string key;
    key.reserve(kind.size() + 1 + id.size());
    key.append(kind).push_back('\x1F');
    key.append(id);
    return key;
}

namespace {

// The kind of an entity key and whether its cloud id differs from `local_id`; none for a key
// without a kind.
std::optional<std::pair<std::string_view, bool>> key_pair(std::string_view key, std::string_view local_id) {
    // The first separator ends the kind, so an id may contain the character itself.
    const std::size_t separator = key.find('\x1F');
    if (separator == std::string_view::npos) return std::nullopt;
    return std::pair{key.substr(0, separator), key.substr(separator + 1) != local_id};
}

}  // namespace

// Must be called with the value a pair has at that moment: before it is replaced or erased, and
// after the new one is set. Pairs with equal ids are not counted.
void CloudToLocalIds::count(const std::string& key, const std::string& local_id, bool add) {
    const auto pair = key_pair(key, local_id);
    if (!pair || !pair->second) return;
    if (add) {
        ++renamed_[std::string(pair->first)];
        return;
    }
    const auto found = renamed_.find(std::string(pair->first));
    // An entry goes when its count reaches 0, because renames() asks just whether the kind is
    // present.
    if (found != renamed_.end() && --found->second == 0) renamed_.erase(found);
}

void CloudToLocalIds::insert_or_assign(const std::string& key, std::string local_id) {
    const auto found = pairs_.find(key);
    if (found != pairs_.end()) {
        // The old value is taken out of the count first. Changing c1 -> c1 to c1 -> l9 removes
        // nothing and adds 1; changing l9 to l7 removes 1 and adds 1.
        count(key, found->second, false);
        found->second = std::move(local_id);
        count(key, found->second, true);
        return;
    }
    // Counted before the emplace, which moves local_id away.
    count(key, local_id, true);
    pairs_.emplace(key, std::move(local_id));
}

std::size_t CloudToLocalIds::erase(const std::string& key) {
    const auto found = pairs_.find(key);
    if (found == pairs_.end()) return 0;
    count(key, found->second, false);
    pairs_.erase(found);
    return 1;
}

bool CloudToLocalIds::renames(std::string_view kind) const { return renamed_.contains(std::string(kind)); }

std::optional<std::string> without_tag_names(RemoteEntity& entity) {
    if (entity.deleted || entity.entityKind != kKindQuestion || !entity.payload || !entity.payload->is_object()) {
        return std::nullopt;
    }
    const auto names = entity.payload->find("tagsPlain");
    // With no names to clear, the digest already stands for this content and is kept.
    if (names == entity.payload->end() || !names->is_string() || names->get_ref<const std::string&>().empty()) {
        return std::nullopt;
    }
    *names = "";
    // Taken after the clearing, so that text, digest and payload all describe the same content.
    std::string text = codec::canonical_json_text(*entity.payload);
    entity.contentHash = base::sha256_hex(text);
    return text;
}

void insert_by_entity_key(EntityIdMappings& mappings, std::string_view kind, std::string_view local_id,
                          std::string_view cloud_id) {
    mappings.local_to_cloud.insert_or_assign(entity_key(kind, local_id), std::string(cloud_id));
    mappings.cloud_to_local.insert_or_assign(entity_key(kind, cloud_id), std::string(local_id));
}

namespace {

// Works on both directions, since CloudToLocalIds offers the same find and end as a plain map.
template <class Map>
std::string mapped_or_same(const Map& map, std::string_view kind, std::string_view id) {
    const auto found = map.find(entity_key(kind, id));
    return found == map.end() ? std::string(id) : found->second;
}

}  // namespace

std::string map_local_id_to_cloud(const EntityIdMappings& mappings, std::string_view kind, std::string_view local_id) {
    return mapped_or_same(mappings.local_to_cloud, kind, local_id);
}

std::string map_cloud_id_to_local(const EntityIdMappings& mappings, std::string_view kind, std::string_view cloud_id) {
    return mapped_or_same(mappings.cloud_to_local, kind, cloud_id);
}

namespace {

// The database clock saturates where this one gives 0.
std::int64_t zero_when_saturated(std::int64_t ms) { return ms == std::numeric_limits<std::int64_t>::max() ? 0 : ms; }

}  // namespace

// Shares its rule for saturated times with current_time_ms, so both clocks give 0 there.
std::int64_t sync_time_ms_from(std::int64_t seconds, std::int64_t nanoseconds) {
    return zero_when_saturated(db::unix_ms_from_timespec(seconds, nanoseconds));
}

std::string_view sync_kind_label(std::string_view kind) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLabels{{
        {kKindQuestionType, "题型"},
        {kKindSubject, "科目"},
        {kKindChapter, "章节"},
        {kKindTag, "标签"},
        {kKindResource, "图片"},
        {kKindQuestion, "题目"},
    }};
    for (const auto& [k, label] : kLabels) {
        if (k == kind) return label;
    }
    return "内容";
}

std::string shortened_title(std::string_view text) {
    constexpr std::size_t kTitleLength = 40;
    std::size_t chars = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
        // Forty characters pass; the lead byte of the 41st finds the count at 40, and `at` is
        // where it begins. The ellipsis comes on top of the forty.
        if (chars++ == kTitleLength) return std::string(text.substr(0, at)) + "…";
    }
    return std::string(text);
}

std::int64_t current_time_ms() { return zero_when_saturated(db::now_unix_ms()); }

ApiError sync_json_encoding_error(std::string_view error) {
    return api_error("CLOUD_SYNC_ENCODING_FAILED", "同步 JSON 无法编码：" + std::string(error));
}

// Returns the parsed value when the text is readable; the corruption its name speaks of is the
// error case. The label tells the user which stored field failed.
ApiResult<codec::Json> stored_sync_json_corrupted(std::string_view text, std::string_view label) {
    auto value = codec::parse_json(text);
    if (!value) {
        return std::unexpected(
            api_error("CONTENT_CORRUPTED", std::string(label) + " JSON 无法读取：" + value.error().message));
    }
    return std::move(*value);
}

}  // namespace kevrano::api::cloud::sync
