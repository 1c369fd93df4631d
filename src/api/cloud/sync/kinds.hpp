#pragma once
// The six entity kinds of synchronisation, the order in which they are applied, the text key of
// an entity, the identity mappings in memory, the clock of the synchronisation's rows and the two
// error helpers of its JSON text.
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "api/codec.hpp"
#include "api/cloud/records.hpp"
#include "api/error.hpp"

namespace kevrano::api::cloud::sync {

inline constexpr std::string_view kKindQuestionType = "question_type";
inline constexpr std::string_view kKindSubject = "subject";
inline constexpr std::string_view kKindChapter = "chapter";
inline constexpr std::string_view kKindTag = "tag";
inline constexpr std::string_view kKindResource = "resource";
inline constexpr std::string_view kKindQuestion = "question";

// Parents before the kinds that refer to them.
inline constexpr std::array<std::string_view, 6> kSyncKinds = {kKindQuestionType, kKindSubject, kKindChapter,
                                                               kKindTag,          kKindResource, kKindQuestion};

inline constexpr std::uint64_t kUnknownKindRank = 9'223'372'036'854'775'807ULL;

bool is_sync_kind(std::string_view kind);

// Ascending key: upserts parents first, deletions children first, both on one scale; an unknown
// kind goes last when live and first when deleted.
std::uint64_t sync_kind_rank(std::string_view kind, bool deleted);
std::uint64_t sync_kind_rank(const RemoteEntity& entity);

// Stable: entries with equal keys keep their order. `entity_of` yields the RemoteEntity an entry
// carries (the entry itself for a page, the pulled entity of a deferred apply).
template <class T, class Projection = std::identity>
void sort_by_entity_kind(std::vector<T>& list, Projection entity_of = {}) {
    std::ranges::stable_sort(list, std::less<>{},
                             [&](const T& entry) { return sync_kind_rank(std::invoke(entity_of, entry)); });
}

// kind, U+001F, id.
std::string entity_key(std::string_view kind, std::string_view id);

// A question from the service as this computer holds and compares it: the tags' names its payload
// carries for older versions cleared and its digest taken again without them (they are the tags'
// own, derived here from the tags). Any other entity is left as it is. The canonical text the new
// digest was taken of, when one was.
std::optional<std::string> without_tag_names(RemoteEntity& entity);

// Entity keys (kind, U+001F, cloud id) to local ids, counting per kind the pairs whose local id is
// another than the cloud id: whether a kind was renamed at all is known at once, never searched.
class CloudToLocalIds {
public:
    using Map = std::unordered_map<std::string, std::string>;
    using const_iterator = Map::const_iterator;

    const_iterator find(const std::string& key) const { return pairs_.find(key); }
    const_iterator begin() const { return pairs_.begin(); }
    const_iterator end() const { return pairs_.end(); }
    std::size_t size() const { return pairs_.size(); }
    bool contains(const std::string& key) const { return pairs_.contains(key); }

    void insert_or_assign(const std::string& key, std::string local_id);
    std::size_t erase(const std::string& key);
    // Whether some pair of `kind` has a local id other than its cloud id.
    bool renames(std::string_view kind) const;

private:
    void count(const std::string& key, const std::string& local_id, bool add);

    Map pairs_;
    std::unordered_map<std::string, std::size_t> renamed_;  // by kind
};

// One account's pairing of local and cloud ids; an id without a pair stands for itself.
struct EntityIdMappings {
    std::unordered_map<std::string, std::string> local_to_cloud;
    CloudToLocalIds cloud_to_local;
};

void insert_by_entity_key(EntityIdMappings& mappings, std::string_view kind, std::string_view local_id,
                          std::string_view cloud_id);
std::string map_local_id_to_cloud(const EntityIdMappings& mappings, std::string_view kind, std::string_view local_id);
std::string map_cloud_id_to_local(const EntityIdMappings& mappings, std::string_view kind, std::string_view cloud_id);

// UTC Unix milliseconds; 0 before 1970 or past the signed 64-bit range.
// "题型", "科目", "章节", "标签", "图片", "题目"; "内容" for another kind.
std::string_view sync_kind_label(std::string_view kind);

// At most 40 characters of a name or stem, cut on a character boundary, "…" after a cut.
std::string shortened_title(std::string_view text);

std::int64_t current_time_ms();
std::int64_t sync_time_ms_from(std::int64_t seconds, std::int64_t nanoseconds);

// CLOUD_SYNC_ENCODING_FAILED "同步 JSON 无法编码：{error}".
ApiError sync_json_encoding_error(std::string_view error);
// Reads JSON the program stored itself; CONTENT_CORRUPTED "{label} JSON 无法读取：{error}" otherwise.
ApiResult<codec::Json> stored_sync_json_corrupted(std::string_view text, std::string_view label);

}  // namespace kevrano::api::cloud::sync
