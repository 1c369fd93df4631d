/*
 * Reads the local bank and turns its rows into the entities the synchronisation compares and
 * sends, each under its cloud key with a digest of its payload. The public functions load or
 * receive the id mappings and set up a Collector, which runs one query per table, builds payloads
 * in local ids and passes them through encoded_entity, where ids become cloud ids before the
 * digest is taken. A filter narrows the work to one kind or one row. Questions are built in pieces
 * on the compute pool, while the result map is filled on the calling thread alone.
 */
#include "api/cloud/sync/local_entities.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "api/cloud/sync/derived_texts.hpp"
#include "api/cloud/sync/mappings.hpp"
#include "api/db_calls.hpp"
#include "api/resources/resource_files.hpp"
#include "base/base64.hpp"
#include "base/codec/json_text.hpp"
#include "base/hex.hpp"
#include "base/result_macros.hpp"
#include "base/task_pools.hpp"

namespace kevrano::api::cloud::sync {

namespace {

// Whether the service holds the synchronised version of a resource. A state kept live against a
// cloud deletion (the local version kept in a conflict) still carries the deletion's digest: the
// service holds nothing, so the resource must be read and sent again.
bool service_holds(const CloudSyncStateRow& state) {
    // The digest of no content at all, computed once and kept. The pool's jobs do not come here;
    // resources are read on the calling thread.
    static const std::string deletion_digest = codec::content_digest(nullptr);
    return state.deleted == 0 && state.synced_hash != deletion_digest;
}

using db::column;

// columns() names the same columns as kQuestionTypes, in the same order. This holds for each row
// type below and its query, so a column added to one belongs in the other as well.
struct QuestionTypeRow {
    // default_options_json is still text here and is parsed when the payload is built.
    std::string code, name, name_key, behavior, default_options_json;
    // The two flags come as integers; anything but 0 becomes true in the payload.
    std::int64_t is_builtin = 0, is_enabled = 0, sort_order = 0, created_at_ms = 0, updated_at_ms = 0;

    static constexpr auto columns() {
        using R = QuestionTypeRow;
        return std::tuple{column("code", &R::code), column("name", &R::name), column("name_key", &R::name_key),
                          column("behavior", &R::behavior), column("is_builtin", &R::is_builtin),
                          column("is_enabled", &R::is_enabled), column("sort_order", &R::sort_order),
                          column("default_options_json", &R::default_options_json),
                          column("created_at_ms", &R::created_at_ms), column("updated_at_ms", &R::updated_at_ms)};
    }
};

// question_type_code is used to group the aliases under their type and is not repeated in the
// alias payload.
struct AliasColumns {
    std::string question_type_code, id, alias, alias_key;
    std::int64_t created_at_ms = 0;

    static constexpr auto columns() {
        using R = AliasColumns;
        return std::tuple{column("question_type_code", &R::question_type_code), column("id", &R::id),
                          column("alias", &R::alias), column("alias_key", &R::alias_key),
                          column("created_at_ms", &R::created_at_ms)};
    }
};

struct SubjectRow {
    std::string id, name, name_key;
    std::int64_t sort_order = 0, created_at_ms = 0, updated_at_ms = 0;

    static constexpr auto columns() {
        using R = SubjectRow;
        return std::tuple{column("id", &R::id), column("name", &R::name), column("name_key", &R::name_key),
                          column("sort_order", &R::sort_order), column("created_at_ms", &R::created_at_ms),
                          column("updated_at_ms", &R::updated_at_ms)};
    }
};

// subject_id is a local id here and is turned into the cloud id together with the other references
// in encoded_entity.
struct ChapterRow {
    std::string id, subject_id, name, name_key;
    std::int64_t sort_order = 0, created_at_ms = 0, updated_at_ms = 0;

    static constexpr auto columns() {
        using R = ChapterRow;
        return std::tuple{column("id", &R::id), column("subject_id", &R::subject_id), column("name", &R::name),
                          column("name_key", &R::name_key), column("sort_order", &R::sort_order),
                          column("created_at_ms", &R::created_at_ms), column("updated_at_ms", &R::updated_at_ms)};
    }
};

struct TagRow {
    std::string id, name, name_key;
    std::int64_t created_at_ms = 0, updated_at_ms = 0;

    static constexpr auto columns() {
        using R = TagRow;
        return std::tuple{column("id", &R::id), column("name", &R::name), column("name_key", &R::name_key),
                          column("created_at_ms", &R::created_at_ms), column("updated_at_ms", &R::updated_at_ms)};
    }
};

struct ResourceRow {
    std::string id;
    // The raw digest bytes. The payload carries them in hexadecimal, while the file reader takes
    // them as they are.
    db::Blob sha256;
    // storage_rel_path says where this computer keeps the file. It is used for reading and does
    // not enter the payload.
    std::string resource_kind, mime_type, storage_rel_path;
    std::optional<std::string> original_filename;
    std::int64_t byte_size = 0;
    // Null sizes stay null in the payload and do not turn into 0.
    std::optional<std::int64_t> intrinsic_width_px, intrinsic_height_px;
    std::string availability_status;
    std::int64_t created_at_ms = 0;

    static constexpr auto columns() {
        using R = ResourceRow;
        return std::tuple{column("id", &R::id), column("sha256", &R::sha256),
                          column("resource_kind", &R::resource_kind), column("mime_type", &R::mime_type),
                          column("storage_rel_path", &R::storage_rel_path),
                          column("original_filename", &R::original_filename), column("byte_size", &R::byte_size),
                          column("intrinsic_width_px", &R::intrinsic_width_px),
                          column("intrinsic_height_px", &R::intrinsic_height_px),
                          column("availability_status", &R::availability_status),
                          column("created_at_ms", &R::created_at_ms)};
    }
};

// The content is parsed as JSON, the plain text beside it is passed on as stored. `position`
// decides the order within the question through the query's ORDER BY.
struct OptionRow {
    std::string id, question_id, content_json, plain_text;
    std::int64_t position = 0, created_at_ms = 0, updated_at_ms = 0;

    static constexpr auto columns() {
        using R = OptionRow;
        return std::tuple{column("id", &R::id), column("question_id", &R::question_id),
                          column("position", &R::position), column("content_json", &R::content_json),
                          column("plain_text", &R::plain_text), column("created_at_ms", &R::created_at_ms),
                          column("updated_at_ms", &R::updated_at_ms)};
    }
};

// A link has no id of its own; question and tag together name it.
struct TagLinkRow {
    std::string question_id, tag_id;
    std::int64_t created_at_ms = 0;

    static constexpr auto columns() {
        using R = TagLinkRow;
        return std::tuple{column("question_id", &R::question_id), column("tag_id", &R::tag_id),
                          column("created_at_ms", &R::created_at_ms)};
    }
};

struct ResourceRefRow {
    std::string id, question_id;
    // May be null, and the null is passed on in the payload.
    std::optional<std::string> option_id;
    std::string resource_id, content_slot, node_id;
    std::int64_t created_at_ms = 0;

    static constexpr auto columns() {
        using R = ResourceRefRow;
        return std::tuple{column("id", &R::id), column("question_id", &R::question_id),
                          column("option_id", &R::option_id), column("resource_id", &R::resource_id),
                          column("content_slot", &R::content_slot), column("node_id", &R::node_id),
                          column("created_at_ms", &R::created_at_ms)};
    }
};

// The query has no condition on deleted_at_ms, so a question that has one set is still collected
// as an entity and the mark travels in its payload.
struct QuestionRow {
    std::string id, question_type, subject_id, chapter_id;
    std::int64_t content_schema_version = 0;
    std::string stem_json, answer_json, explanation_json;
    // tags_plain takes a way of its own: it is left out of the payload and set as tag_names beside
    // it, so it has no part in the digest.
    std::string stem_plain, options_plain, answer_plain, explanation_plain, tags_plain;
    std::int64_t fingerprint_version = 0;
    db::Blob exact_fingerprint;
    std::int64_t content_version = 0;
    std::optional<std::int64_t> last_used_at_ms, deleted_at_ms;
    std::int64_t created_at_ms = 0, updated_at_ms = 0;

    static constexpr auto columns() {
        using R = QuestionRow;
        return std::tuple{
            column("id", &R::id), column("question_type", &R::question_type), column("subject_id", &R::subject_id),
            column("chapter_id", &R::chapter_id), column("content_schema_version", &R::content_schema_version),
            column("stem_json", &R::stem_json), column("answer_json", &R::answer_json),
            column("explanation_json", &R::explanation_json), column("stem_plain", &R::stem_plain),
            column("options_plain", &R::options_plain), column("answer_plain", &R::answer_plain),
            column("explanation_plain", &R::explanation_plain), column("tags_plain", &R::tags_plain),
            column("fingerprint_version", &R::fingerprint_version),
            column("exact_fingerprint", &R::exact_fingerprint), column("content_version", &R::content_version),
            column("last_used_at_ms", &R::last_used_at_ms), column("deleted_at_ms", &R::deleted_at_ms),
            column("created_at_ms", &R::created_at_ms), column("updated_at_ms", &R::updated_at_ms)};
    }
};

// One query per table: its selection, the column that names the owning entity, its order.
struct Query {
    // Ends after the table's name, with no WHERE or ORDER BY, because rows() appends both.
    std::string_view select;
    // For a table of parts this is the column of the parent, so one local id selects a question
    // and its options, links and references alike.
    std::string_view owner;
    // Lists are built in the order the rows arrive, so it has to be a full order: one that left
    // ties open could give the same content different digests.
    std::string_view order;
};

// The trailing id settles the order of aliases whose keys are equal.
constexpr Query kAliases{
    "SELECT question_type_code, id, alias, alias_key, created_at_ms FROM question_type_aliases",
    "question_type_code", "question_type_code, alias_key, id"};
constexpr Query kQuestionTypes{
    "SELECT code, name, name_key, behavior, is_builtin, is_enabled, sort_order, default_options_json, "
    "created_at_ms, updated_at_ms FROM question_types",
    "code", "code"};
constexpr Query kSubjects{"SELECT id, name, name_key, sort_order, created_at_ms, updated_at_ms FROM subjects", "id",
                          "id"};
constexpr Query kChapters{
    "SELECT id, subject_id, name, name_key, sort_order, created_at_ms, updated_at_ms FROM chapters", "id", "id"};
constexpr Query kTags{"SELECT id, name, name_key, created_at_ms, updated_at_ms FROM tags", "id", "id"};
constexpr Query kResources{
    "SELECT id, sha256, resource_kind, mime_type, storage_rel_path, original_filename, byte_size, "
    "intrinsic_width_px, intrinsic_height_px, availability_status, created_at_ms FROM resources",
    "id", "id"};
// Options come by position, and by id where two share a position.
constexpr Query kOptions{
    "SELECT id, question_id, position, content_json, plain_text, created_at_ms, updated_at_ms FROM question_options",
    "question_id", "question_id, position, id"};
// The order by local tag id is provisional; sort_tags_by_cloud_id arranges the links anew once the
// ids are mapped.
constexpr Query kTagLinks{"SELECT question_id, tag_id, created_at_ms FROM question_tags", "question_id",
                          "question_id, tag_id"};
constexpr Query kResourceRefs{
    "SELECT id, question_id, option_id, resource_id, content_slot, node_id, created_at_ms "
    "FROM question_resource_refs",
    "question_id", "question_id, node_id, id"};
constexpr Query kQuestions{
    "SELECT id, question_type, subject_id, chapter_id, content_schema_version, stem_json, answer_json, "
    "explanation_json, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain, "
    "fingerprint_version, exact_fingerprint, content_version, last_used_at_ms, deleted_at_ms, "
    "created_at_ms, updated_at_ms FROM questions",
    "id", "id"};

// The local id of each entity of a kind, as the collection keys it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLocalIds = {{
    {kKindQuestionType, "SELECT code FROM question_types"},
    {kKindSubject, "SELECT id FROM subjects"},
    {kKindChapter, "SELECT id FROM chapters"},
    {kKindTag, "SELECT id FROM tags"},
    {kKindResource, "SELECT id FROM resources"},
    {kKindQuestion, "SELECT id FROM questions"},
}};

// Collects every entity, only those of `kind`, or only the one of `kind` with `local_id`.
struct EntityFilter {
    // A view, so the text it points to must live until the collector has run.
    std::string_view kind;
    // Without it all rows of the kind are read.
    std::optional<std::string> local_id;
};

template <class T>
using ByQuestion = std::unordered_map<std::string, std::vector<T>>;

// Moves the list out instead of copying it, so an id should be taken once. A question without such
// parts gets an empty list.
template <class T>
std::vector<T> take(ByQuestion<T>& lists, const std::string& id) {
    auto found = lists.find(id);
    if (found == lists.end()) return {};
    return std::move(found->second);
}

// Tag links hash in ascending cloud tag id, so that two computers whose local tag ids sort
// differently still agree on one question's digest.
void sort_tags_by_cloud_id(codec::Json& payload) {
    auto tags = payload.find("tags");
    if (tags == payload.end() || !tags->is_array()) return;
    // Stable, so links with equal or missing ids keep their order. It sorts whatever ids the
    // payload holds, so the references must have been mapped to cloud ids before.
    std::stable_sort(tags->begin(), tags->end(), [](const codec::Json& a, const codec::Json& b) {
        // contains() has to come first: reading a missing key of a constant JSON object with [] is
        // undefined.
        const auto* left = a.is_object() && a.contains("tagId") ? a["tagId"].get_ptr<const std::string*>() : nullptr;
        const auto* right = b.is_object() && b.contains("tagId") ? b["tagId"].get_ptr<const std::string*>() : nullptr;
        // Entries without a text tagId go to the end, and two of them count as equal, which keeps
        // the comparison consistent for the sort.
        if (!left || !right) return left && !right;
        return *left < *right;
    });
}

// Key and entity travel together so that a pool job can return both and leave the shared map
// alone.
struct Encoded {
    std::string key;
    LocalSyncEntity entity;
};

// The order of steps matters: references are mapped, a question's tags sorted and its fingerprint
// redone before the digest is taken, since each of them changes the content. Two computers with
// different local ids can agree on a digest only if it is taken of the cloud form.
ApiResult<Encoded> encoded_entity(const EntityIdMappings& maps, std::string_view kind, std::string local_id,
                                  codec::Json payload, const KeepPayload* keep) {
    std::string cloud_id = map_local_id_to_cloud(maps, kind, local_id);
    // Changes the payload in place; from here on it no longer speaks of local ids.
    RETURN_IF_ERROR(remap_payload_references_for_push(payload, kind, cloud_id, maps));
    if (kind == "question") {
        sort_tags_by_cloud_id(payload);
        fingerprint_in_cloud_ids(payload, maps);
    }
    std::string hash = codec::content_digest(&payload);
    std::string key = entity_key(kind, cloud_id);
    std::optional<codec::Json> kept;
    // Without a `keep` every payload is kept. With one it decides by key and digest, and an entity
    // it turns down still has its digest, so it can be compared but not sent as it is. For
    // questions it is called from several threads at once and must bear that.
    if (!keep || (*keep)(key, hash)) kept = std::move(payload);
    return Encoded{std::move(key), LocalSyncEntity{std::string(kind), std::move(local_id), std::move(cloud_id),
                                                   std::move(hash), std::move(kept)}};
}

// A job of the compute pool must not throw (out of memory is the one way it can).
template <class Work>
auto guarded(Work work) noexcept -> decltype(work()) {
    // The return type is that of the work, so a caught exception comes back as an ordinary error
    // and the caller needs one check for both.
    try {
        return work();
    } catch (...) {
        return std::unexpected(api_error("INTERNAL_ERROR", "读取本地同步内容失败，请稍后重试。"));
    }
}

// Questions built at once: enough to keep the cores busy, few enough to hold.
constexpr std::size_t kQuestionsPerPiece = 256;

// Holds references to what it is given, so database, connection, states, mappings and `keep` must
// outlive it. One object serves one run.
class Collector {
public:
    Collector(const OpenDatabase& database, db::Connection& connection, const SyncStates& states,
              const EntityIdMappings& maps, std::optional<EntityFilter> filter = std::nullopt,
              const KeepPayload* keep = nullptr)
        : database_(database),
          connection_(connection),
          states_(states),
          maps_(maps),
          filter_(std::move(filter)),
          keep_(keep) {}

    // Goes through the kinds one after the other and stops at the first error, in which case
    // nothing collected so far is returned. The map is moved out at the end, which leaves the
    // object spent.
    ApiResult<LocalEntityMap> run() {
        RETURN_IF_ERROR(question_types());
        RETURN_IF_ERROR(simple<SubjectRow>(kSubjects, "subject", [](SubjectRow& r) {
            return write_payload(SubjectPayload{r.id, r.name, r.name_key, r.sort_order, r.created_at_ms,
                                                r.updated_at_ms});
        }));
        RETURN_IF_ERROR(simple<ChapterRow>(kChapters, "chapter", [](ChapterRow& r) {
            return write_payload(ChapterPayload{r.id, r.subject_id, r.name, r.name_key, r.sort_order,
                                                r.created_at_ms, r.updated_at_ms});
        }));
        RETURN_IF_ERROR(simple<TagRow>(kTags, "tag", [](TagRow& r) {
            return write_payload(TagPayload{r.id, r.name, r.name_key, r.created_at_ms, r.updated_at_ms});
        }));
        RETURN_IF_ERROR(resources());
        RETURN_IF_ERROR(questions());
        return std::move(map_);
    }

private:
    // Checked before any query of a kind, so a filtered run does not touch the tables of the
    // others.
    bool wanted(std::string_view kind) const { return !filter_ || filter_->kind == kind; }

    // Adds a condition only when one local id is asked for. For question "q1" the options are read
    // with WHERE question_id = ? and then the usual order. With a filter on the kind alone the
    // whole table is read.
    template <class Row>
    ApiResult<std::vector<Row>> rows(const Query& query) {
        std::string sql(query.select);
        if (filter_ && filter_->local_id) {
            sql.append(" WHERE ").append(query.owner).append(" = ?");
            sql.append(" ORDER BY ").append(query.order);
            // The id is bound as a value; the joined text consists of the constants above.
            return sql_all<Row>(connection_, sql, *filter_->local_id);
        }
        sql.append(" ORDER BY ").append(query.order);
        return sql_all<Row>(connection_, sql);
    }

    ApiResult<void> question_types() {
        if (!wanted("question_type")) return {};
        // The types before their aliases, so that looking for one that is not there costs one query.
        ASSIGN_OR_RETURN(auto types, rows<QuestionTypeRow>(kQuestionTypes));
        // With no types found, the aliases are not read.
        if (types.empty()) return {};
        ASSIGN_OR_RETURN(auto alias_rows, rows<AliasColumns>(kAliases));
        std::unordered_map<std::string, std::vector<QuestionTypeAliasPayload>> aliases;
        for (auto& a : alias_rows) {
            // Grouped by code in the order of the query, so each list stays sorted by alias key.
            aliases[a.question_type_code].push_back({a.id, a.alias, a.alias_key, a.created_at_ms});
        }
        for (auto& r : types) {
            // One unreadable default fails the whole collection. Leaving the type out instead
            // would make it look absent from this computer.
            ASSIGN_OR_RETURN(auto defaults, stored_sync_json_corrupted(r.default_options_json, "题型默认选项"));
            // A type without aliases is given an empty list, not an error.
            auto found = aliases.find(r.code);
            QuestionTypePayload payload{r.code,           r.name,
                                        r.name_key,       r.behavior,
                                        r.is_builtin != 0, r.is_enabled != 0,
                                        r.sort_order,     std::move(defaults),
                                        r.created_at_ms,  r.updated_at_ms,
                                        found == aliases.end() ? std::vector<QuestionTypeAliasPayload>{}
                                                               : std::move(found->second)};
            RETURN_IF_ERROR(put("question_type", r.code, write_payload(payload)));
        }
        return {};
    }

    // For kinds whose payload comes from a single row. `Row` must have an `id`, which becomes the
    // local id of the entity.
    template <class Row, class Build>
    ApiResult<void> simple(const Query& query, std::string_view kind, Build build) {
        if (!wanted(kind)) return {};
        ASSIGN_OR_RETURN(auto found, rows<Row>(query));
        for (auto& r : found) {
            RETURN_IF_ERROR(put(kind, r.id, build(r)));
        }
        return {};
    }

    ApiResult<void> resources() {
        if (!wanted("resource")) return {};
        ASSIGN_OR_RETURN(auto found, rows<ResourceRow>(kResources));
        for (auto& r : found) {
            // The cloud key is worked out before anything else, because the stored states are
            // filed under it.
            std::string cloud_id = map_local_id_to_cloud(maps_, "resource", r.id);
            std::string key = entity_key("resource", cloud_id);
            // A resource the service already holds takes over the digest of its last
            // synchronisation, so its file is neither opened nor encoded. This keeps a bank with
            // many images from being read in full each time.
            if (auto state = states_.find(key); state != states_.end() && service_holds(state->second)) {
                // The payload is empty here whatever `keep` would say, so a caller must be ready
                // for a resource without one.
                map_.insert_or_assign(std::move(key), LocalSyncEntity{"resource", r.id, std::move(cloud_id),
                                                                      state->second.synced_hash, std::nullopt});
                continue;
            }
            ResourcePayload payload{r.id,
                                    base::hex_encode(std::span<const std::uint8_t>(r.sha256)),
                                    r.resource_kind,
                                    r.mime_type,
                                    r.original_filename,
                                    r.byte_size,
                                    r.intrinsic_width_px,
                                    r.intrinsic_height_px,
                                    r.availability_status,
                                    r.created_at_ms,
                                    std::nullopt};
            // A resource in any other state goes without its bytes, and dataBase64 stays null.
            if (r.availability_status == "ready") {
                // Tested before the cast below: -1 as an unsigned 64-bit number would be
                // 18446744073709551615.
                if (r.byte_size < 0) return std::unexpected(api_error("RESOURCE_CORRUPTED", "图片资源大小无效。"));
                // The reader is handed the digest and size from the row along with the path. If it
                // fails, the whole collection fails with it.
                ASSIGN_OR_RETURN(auto bytes,
                                 read_managed_resource_file(database_.paths.resources_dir, r.storage_rel_path,
                                                            r.sha256, static_cast<std::uint64_t>(r.byte_size)));
                // Part of the payload and so of the digest. Base64 takes 4 characters for every 3
                // bytes, so the text is about a third larger than the file.
                payload.dataBase64 = base::base64_encode(bytes);
            }
            RETURN_IF_ERROR(put("resource", r.id, write_payload(payload)));
        }
        return {};
    }

    // The way into the map for every kind but questions, which are encoded on the pool, and
    // resources taken over from their state. A second entity under the same cloud key would
    // replace the first.
    ApiResult<void> put(std::string_view kind, std::string local_id, codec::Json payload) {
        ASSIGN_OR_RETURN(auto entity, encoded_entity(maps_, kind, std::move(local_id), std::move(payload), keep_));
        map_.insert_or_assign(std::move(entity.key), std::move(entity.entity));
        return {};
    }

    // What belongs to one question, taken out of the shared lists before its job starts, so that
    // the job owns it.
    struct QuestionParts {
        std::vector<QuestionOptionPayload> options;
        std::vector<QuestionTagPayload> tags;
        std::vector<QuestionResourceRefPayload> refs;
    };

    // Reads only what the collection holds still (the rows, the pairings, the states): safe on
    // several threads at once. The names of the question's tags stay out of its payload and digest:
    // they belong to the tags, each computer derives them, and a rename must not touch every
    // question that carries the tag. They go beside it, for the push to older versions.
    ApiResult<Encoded> question_entity(const QuestionRow& q, QuestionParts parts) const {
        // The three texts must all be readable; the first that is not ends the question with an
        // error naming the part.
        ASSIGN_OR_RETURN(auto stem, stored_sync_json_corrupted(q.stem_json, "题干"));
        ASSIGN_OR_RETURN(auto answer, stored_sync_json_corrupted(q.answer_json, "答案"));
        ASSIGN_OR_RETURN(auto explanation, stored_sync_json_corrupted(q.explanation_json, "解析"));
        QuestionPayload payload{q.id,
                                q.question_type,
                                q.subject_id,
                                q.chapter_id,
                                q.content_schema_version,
                                std::move(stem),
                                std::move(answer),
                                std::move(explanation),
                                q.stem_plain,
                                q.options_plain,
                                q.answer_plain,
                                q.explanation_plain,
                                std::string(),
                                q.fingerprint_version,
                                base::hex_encode(std::span<const std::uint8_t>(q.exact_fingerprint)),
                                q.content_version,
                                q.last_used_at_ms,
                                q.deleted_at_ms,
                                q.created_at_ms,
                                q.updated_at_ms,
                                std::move(parts.options),
                                std::move(parts.tags),
                                std::move(parts.refs)};
        // Builds on a copy of the id because `q` is shared and constant.
        ASSIGN_OR_RETURN(auto encoded, encoded_entity(maps_, "question", q.id, write_payload(payload), keep_));
        // Set after the encoding, so the names cannot reach the digest.
        encoded.entity.tag_names = q.tags_plain;
        return encoded;
    }

    ApiResult<void> questions() {
        if (!wanted("question")) return {};
        // Likewise the questions before their parts.
        ASSIGN_OR_RETURN(auto questions, rows<QuestionRow>(kQuestions));
        // With no questions found, the three tables of parts are not read.
        if (questions.empty()) return {};
        ByQuestion<QuestionOptionPayload> options;
        ASSIGN_OR_RETURN(auto option_rows, rows<OptionRow>(kOptions));
        for (auto& o : option_rows) {
            // Parsed on the calling thread for all options before any question is built, so a
            // broken option ends the collection early.
            ASSIGN_OR_RETURN(auto content, stored_sync_json_corrupted(o.content_json, "题目选项"));
            options[o.question_id].push_back({o.id, o.question_id, o.position, std::move(content), o.plain_text,
                                              o.created_at_ms, o.updated_at_ms});
        }
        ByQuestion<QuestionTagPayload> tags;
        ASSIGN_OR_RETURN(auto tag_rows, rows<TagLinkRow>(kTagLinks));
        // The ids are still local here; encoded_entity maps them.
        for (auto& t : tag_rows) tags[t.question_id].push_back({t.question_id, t.tag_id, t.created_at_ms});
        ByQuestion<QuestionResourceRefPayload> refs;
        ASSIGN_OR_RETURN(auto ref_rows, rows<ResourceRefRow>(kResourceRefs));
        for (auto& r : ref_rows) {
            refs[r.question_id].push_back(
                {r.id, r.question_id, r.option_id, r.resource_id, r.content_slot, r.node_id, r.created_at_ms});
        }
        // Each question is built and hashed on its own, so the questions share the cores; a piece at
        // a time, so that the payloads not kept are given back as they go.
        std::vector<QuestionParts> parts;
        std::vector<std::optional<ApiResult<Encoded>>> encoded;
        // With 600 questions the pieces have 256, 256 and 88; the min in the next line makes the
        // last one fit.
        for (std::size_t start = 0; start < questions.size(); start += kQuestionsPerPiece) {
            const std::size_t count = std::min(kQuestionsPerPiece, questions.size() - start);
            parts.clear();
            for (std::size_t i = start; i < start + count; ++i) {
                const std::string& id = questions[i].id;
                // Done on the calling thread, since it changes the three shared lists. Index i in
                // `parts` matches question start + i.
                parts.push_back({take(options, id), take(tags, id), take(refs, id)});
            }
            // Gives each job a slot of its own and empties those of the piece before. The optional
            // is there because a slot has no value until its job has run.
            encoded.assign(count, std::nullopt);
            // Each job writes just slot i of `encoded` and takes just slot i of `parts`, so no
            // lock is needed. The loop after it relies on all jobs being finished when the call
            // returns.
            base::compute_pool().parallel_for(count, [&](std::size_t i) {
                encoded[i] = guarded([&] { return question_entity(questions[start + i], std::move(parts[i])); });
            });
            // Runs on the calling thread in the order of the questions, so map_ has a single
            // writer, and of several errors in a piece the first by position is reported.
            for (auto& entity : encoded) {
                // The first * opens the slot, which every job fills since guarded() turns
                // exceptions into errors; the ! then asks for the result's own error.
                if (!*entity) return std::unexpected(std::move(entity->error()));
                map_.insert_or_assign(std::move((*entity)->key), std::move((*entity)->entity));
            }
        }
        return {};
    }

    const OpenDatabase& database_;
    db::Connection& connection_;
    const SyncStates& states_;
    const EntityIdMappings& maps_;
    std::optional<EntityFilter> filter_;
    // Null means that all payloads are kept.
    const KeepPayload* keep_;
    LocalEntityMap map_;
};

}  // namespace

// `payload` must be in local ids, as the collector builds it. With no `keep` its payload stays in
// the map, and an entry already under the same cloud key is replaced.
ApiResult<void> encode_local_payload(LocalEntityMap& map, const EntityIdMappings& maps, std::string_view kind,
                                     std::string local_id, codec::Json payload) {
    ASSIGN_OR_RETURN(auto entity, encoded_entity(maps, kind, std::move(local_id), std::move(payload), nullptr));
    map.insert_or_assign(std::move(entity.key), std::move(entity.entity));
    return {};
}

ApiResult<LocalEntityMap> collect_local_sync_entities(const OpenDatabase& database, std::string_view account_id,
                                                      const SyncStates& states,
                                                      std::optional<std::string_view> only_kind,
                                                      const KeepPayload& keep) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    EntityIdMappings maps;
    std::optional<EntityFilter> filter;
    // One kind needs the pairs of the kinds its payloads refer to as well. A missing pair would
    // not fail: the local id would stand for itself and change the digest.
    if (only_kind) {
        filter = EntityFilter{*only_kind, std::nullopt};
        ASSIGN_OR_RETURN(maps, load_cloud_entity_mappings_of_kinds(*connection, account_id,
                                                                   kinds_consulted_by(*only_kind)));
    } else {
        ASSIGN_OR_RETURN(maps, load_cloud_entity_mappings(*connection, account_id));
    }
    // An empty `keep` is passed on as a null pointer, which keeps every payload; calling an empty
    // function would throw.
    return Collector(database, *connection, states, maps, std::move(filter), keep ? &keep : nullptr).run();
}

// Collects the local side of a list of pulled changes, one lookup per entity. Changes whose key is
// in `agreed` are passed over. An entity without a local row is simply absent from the result.
ApiResult<LocalEntityMap> collect_local_sync_entities_of(const OpenDatabase& database, const EntityIdMappings& maps,
                                                         const SyncStates& states,
                                                         std::span<const RemoteEntity> changes,
                                                         const std::unordered_set<std::string>& agreed) {
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    LocalEntityMap map;
    std::unordered_set<std::string> seen;
    for (const RemoteEntity& change : changes) {
        std::string key = entity_key(change.entityKind, change.entityId);
        // The insert stands last because it moves the key, which agreed.contains still has to
        // read. It also drops a second change of the same entity, so its row is read once.
        if (!is_sync_kind(change.entityKind) || agreed.contains(key) || !seen.insert(std::move(key)).second) {
            continue;
        }
        // After a fold, cloud ids c1 and c2 both lead to local row L1, while L1 leads back to c1
        // alone. A change of c2 thus fails the test below and does not bring in L1 a second time.
        const std::string local_id = map_cloud_id_to_local(maps, change.entityKind, change.entityId);
        // A local id paired with another cloud id stands under that one's key.
        if (map_local_id_to_cloud(maps, change.entityKind, local_id) != change.entityId) continue;
        ASSIGN_OR_RETURN(auto found,
                         collect_local_sync_entity(*connection, database, maps, states, change.entityKind, local_id));
        // Uses the cloud id the entity was encoded with, the same form of key as the changes have.
        if (found) map.insert_or_assign(entity_key(found->entity_kind, found->cloud_id), std::move(*found));
    }
    return map;
}

// Gives the cloud keys of all rows of a kind without building payloads or digests, which makes it
// far cheaper than a collection when the question is just what exists here.
ApiResult<std::unordered_set<std::string>> collect_local_entity_keys(const OpenDatabase& database,
                                                                     std::string_view account_id,
                                                                     std::string_view kind) {
    const auto query = std::ranges::find(kLocalIds, kind, &std::pair<std::string_view, std::string_view>::first);
    // Refused before a connection is taken from the pool.
    if (query == kLocalIds.end()) {
        return std::unexpected(api_error("VALIDATION_ERROR", "未知的同步内容类型：" + std::string(kind)));
    }
    ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
    // The kind's own pairs are enough, since no payload is built and no reference has to be
    // mapped.
    const std::array<std::string_view, 1> own{kind};
    ASSIGN_OR_RETURN(const auto maps, load_cloud_entity_mappings_of_kinds(*connection, account_id, own));
    ASSIGN_OR_RETURN(const auto ids, sql_all<std::string>(*connection, query->second));
    std::unordered_set<std::string> keys;
    keys.reserve(ids.size());
    // A row without a pair enters under its local id, which is then its cloud id too.
    for (const std::string& id : ids) keys.insert(entity_key(kind, map_local_id_to_cloud(maps, kind, id)));
    return keys;
}

// Loads all pairs of the account for this one entity. A caller with several to collect does better
// to load them once and use the overload that takes them.
ApiResult<std::optional<LocalSyncEntity>> collect_local_sync_entity(db::Connection& connection,
                                                                    const OpenDatabase& database,
                                                                    std::string_view account_id,
                                                                    const SyncStates& states, std::string_view kind,
                                                                    std::string_view local_id) {
    ASSIGN_OR_RETURN(const auto maps, load_cloud_entity_mappings(connection, account_id));
    return collect_local_sync_entity(connection, database, maps, states, kind, local_id);
}

ApiResult<std::optional<LocalSyncEntity>> collect_local_sync_entity(db::Connection& connection,
                                                                    const OpenDatabase& database,
                                                                    const EntityIdMappings& maps,
                                                                    const SyncStates& states, std::string_view kind,
                                                                    std::string_view local_id) {
    // No `keep` is given, so the payload comes along, except for a resource that the states say
    // the service holds.
    Collector collector(database, connection, states, maps, EntityFilter{kind, std::string(local_id)});
    ASSIGN_OR_RETURN(auto map, collector.run());
    // An empty map means there is no such row, or a kind the collector does not know; neither is
    // an error.
    if (map.empty()) return std::optional<LocalSyncEntity>();
    // The filter names one local id, so the first entry is the one asked for.
    return std::optional<LocalSyncEntity>(std::move(map.begin()->second));
}

}  // namespace kevrano::api::cloud::sync
