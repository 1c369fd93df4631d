/*
 * Turns one pulled cloud entity into rows of the local bank, and into an image file for a
 * resource. apply_remote_entity sends deletions to delete_remote_entity and the rest through
 * apply_by_kind to one function per kind, which decodes the payload, checks it and then upserts. A
 * question can have its decoding and checks done ahead by prepare_pulled_question; the write
 * reuses that work only for the same payload object and only while the type's behaviour still
 * matches. Several statements can run before one fails, so the caller's transaction has to undo a
 * failed entity. Image files lie outside that transaction.
 */
#include "api/cloud/sync/apply.hpp"

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <system_error>

#include "api/cloud/sync/blocked.hpp"
#include "api/cloud/sync/checks.hpp"
#include "api/cloud/sync/conflicts.hpp"
#include "api/cloud/sync/derived_texts.hpp"
#include "api/cloud/sync/kinds.hpp"
#include "api/cloud/sync/pulled_fields.hpp"
#include "api/cloud/sync/pulled_rules.hpp"
#include "api/db_calls.hpp"
#include "api/question_types.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/records.hpp"
#include "api/resources/resource_files.hpp"
#include "api/taxonomy.hpp"
#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/result_macros.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api::cloud::sync {

namespace fs = std::filesystem;

namespace {

// CLOUD_RESPONSE_INVALID "云端{label}内容无法识别：{error}".
ApiError remote_payload_unreadable(std::string_view label, std::string_view error) {
    return cloud_response_invalid("云端" + std::string(label) + "内容无法识别：" + std::string(error));
}

// The reader's own error is dropped for unreadable_version, built from the kind and the raw value.
// Prepared questions and the other kinds both decode through here, so an unreadable payload is
// reported alike for all of them.
template <class P>
ApiResult<P> decode_remote_payload(const codec::Json& value, std::string_view kind) {
    auto record = read_payload<P>(value);
    if (!record) return std::unexpected(unreadable_version(kind, value));
    return std::move(*record);
}

// What the bank's own readers need of a pulled question type and question: a stored value they
// cannot read would break the type list or the question list later.

ApiResult<void> check_default_options_readable(const std::string& text) {
    // Only whether the text parses counts; the parsed list is thrown away and the caller stores
    // the text itself.
    if (auto read = codec::read_json_text<std::vector<std::string>>(text); !read) {
        return std::unexpected(remote_payload_unreadable("题型", read.error()));
    }
    return {};
}

// Returns the very string that was parsed, so the text that reaches the column is the one proven
// readable, not a second serialisation.
ApiResult<std::string> readable_rich_content_text(const codec::Json& value) {
    std::string text = codec::json_value_text(value);
    if (auto read = parse_rich_content_json(text); !read) {
        return std::unexpected(remote_payload_unreadable("题目", read.error()));
    }
    return text;
}

// Taxonomy takes the pulled creation time too: a row matched by its name on another computer
// keeps its own time otherwise, hashes unlike the cloud's and is uploaded back and forth forever.
constexpr std::string_view kUpsertTag = R"(
    INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?)
    ON CONFLICT (id) DO UPDATE SET name = excluded.name, name_key = excluded.name_key,
        created_at_ms = excluded.created_at_ms, updated_at_ms = excluded.updated_at_ms)";

// last_accessed_at_ms starts as NULL and is missing from the update list: a subject already here
// keeps the time it was last opened on this computer.
constexpr std::string_view kUpsertSubject = R"(
    INSERT INTO subjects (id, name, name_key, sort_order, last_accessed_at_ms, created_at_ms, updated_at_ms)
    VALUES (?, ?, ?, ?, NULL, ?, ?)
    ON CONFLICT (id) DO UPDATE SET name = excluded.name, name_key = excluded.name_key,
        sort_order = excluded.sort_order, created_at_ms = excluded.created_at_ms,
        updated_at_ms = excluded.updated_at_ms)";

// As with subjects, the local access time survives an update. subject_id is in the update list, so
// a pulled chapter can move to another subject.
constexpr std::string_view kUpsertChapter = R"(
    INSERT INTO chapters (id, subject_id, name, name_key, sort_order, last_accessed_at_ms, created_at_ms,
        updated_at_ms)
    VALUES (?, ?, ?, ?, ?, NULL, ?, ?)
    ON CONFLICT (id) DO UPDATE SET subject_id = excluded.subject_id, name = excluded.name,
        name_key = excluded.name_key, sort_order = excluded.sort_order, created_at_ms = excluded.created_at_ms,
        updated_at_ms = excluded.updated_at_ms)";

// The update list leaves out is_builtin and created_at_ms, so the payload's values for them count
// only when the row is new. A pulled version therefore cannot turn an existing built-in type into
// a custom one, or the reverse.
constexpr std::string_view kUpsertQuestionType = R"(
    INSERT INTO question_types (code, name, name_key, behavior, is_builtin, is_enabled, sort_order,
        default_options_json, created_at_ms, updated_at_ms)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT (code) DO UPDATE SET name = excluded.name, name_key = excluded.name_key,
        behavior = excluded.behavior, is_enabled = excluded.is_enabled, sort_order = excluded.sort_order,
        default_options_json = excluded.default_options_json, updated_at_ms = excluded.updated_at_ms)";

// Has no conflict clause: apply_question_type clears the type's aliases first, so a clash with a
// row that is still there comes back as an error instead of overwriting it.
constexpr std::string_view kInsertAlias = R"(
    INSERT INTO question_type_aliases (id, question_type_code, alias, alias_key, created_at_ms)
    VALUES (?, ?, ?, ?, ?))";

// An existing row keeps its created_at_ms, while last_verified_at_ms is set on every write.
constexpr std::string_view kUpsertResource = R"(
    INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, original_filename, byte_size,
        intrinsic_width_px, intrinsic_height_px, availability_status, created_at_ms, last_verified_at_ms)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT (id) DO UPDATE SET sha256 = excluded.sha256, resource_kind = excluded.resource_kind,
        mime_type = excluded.mime_type, storage_rel_path = excluded.storage_rel_path,
        original_filename = excluded.original_filename, byte_size = excluded.byte_size,
        intrinsic_width_px = excluded.intrinsic_width_px, intrinsic_height_px = excluded.intrinsic_height_px,
        availability_status = excluded.availability_status, last_verified_at_ms = excluded.last_verified_at_ms)";

// An existing question keeps its created_at_ms, and RETURNING hands back the time the row really
// holds. With 1000 in the row and 2000 in the payload it returns 1000, which tells
// apply_remote_question that the row differs from the payload.
constexpr std::string_view kUpsertQuestion = R"(
    INSERT INTO questions (id, question_type, subject_id, chapter_id, content_schema_version, stem_json,
        answer_json, explanation_json, stem_plain, options_plain, answer_plain, explanation_plain, tags_plain,
        fingerprint_version, exact_fingerprint, content_version, last_used_at_ms, deleted_at_ms, created_at_ms,
        updated_at_ms)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)
    ON CONFLICT (id) DO UPDATE SET question_type = excluded.question_type, subject_id = excluded.subject_id,
        chapter_id = excluded.chapter_id, content_schema_version = excluded.content_schema_version,
        stem_json = excluded.stem_json, answer_json = excluded.answer_json,
        explanation_json = excluded.explanation_json, stem_plain = excluded.stem_plain,
        options_plain = excluded.options_plain, answer_plain = excluded.answer_plain,
        explanation_plain = excluded.explanation_plain, tags_plain = excluded.tags_plain,
        fingerprint_version = excluded.fingerprint_version, exact_fingerprint = excluded.exact_fingerprint,
        content_version = excluded.content_version, last_used_at_ms = excluded.last_used_at_ms,
        deleted_at_ms = excluded.deleted_at_ms, updated_at_ms = excluded.updated_at_ms
    RETURNING created_at_ms)";

// Plain insert, as the question's options are deleted before the pulled ones are written.
constexpr std::string_view kInsertOption = R"(
    INSERT INTO question_options (id, question_id, position, content_json, plain_text, created_at_ms,
        updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?))";
// Two cloud tags of one name are one tag here: a question under both links it once.
constexpr std::string_view kInsertTagLink = R"(
    INSERT INTO question_tags (question_id, tag_id, created_at_ms) VALUES (?, ?, ?)
    ON CONFLICT (question_id, tag_id) DO NOTHING)";
constexpr std::string_view kInsertResourceRef = R"(
    INSERT INTO question_resource_refs (id, question_id, option_id, resource_id, content_slot, node_id,
        created_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?))";

// One row of the deletion table: the entity kind and the statement that removes it, whose single
// parameter is the entity id.
struct Deletion {
    std::string_view kind;
    std::string_view statement;
};

// Tags are not listed because their deletion also touches the questions' search text and has its
// own function. Question types are keyed by code, and the is_builtin condition keeps built-in ones
// out of reach of the statement.
constexpr Deletion kDeletions[] = {
    {kKindSubject, "DELETE FROM subjects WHERE id = ?"},
    {kKindChapter, "DELETE FROM chapters WHERE id = ?"},
    {kKindResource, "DELETE FROM resources WHERE id = ?"},
    {kKindQuestion, "DELETE FROM questions WHERE id = ?"},
    {kKindQuestionType, "DELETE FROM question_types WHERE code = ? AND is_builtin = 0"},
};

// Shared by the deletion and the upsert path, so an unrecognised kind gives the same error on
// both.
ApiError unknown_kind() { return cloud_response_invalid("云端实体类型无效。"); }

// Deleting something that is already gone succeeds, so the same deletion can be applied twice.
// Needs only the kind and the id, never the payload.
ApiResult<void> delete_remote_entity(db::Connection& connection, const RemoteEntity& entity) {
    if (entity.entityKind == kKindTag) return delete_tag_and_its_search_text(connection, entity.entityId);
    // Compares string_view values, so the projection and the searched kind have one type and no
    // strings are copied.
    const auto deletion = std::ranges::find(kDeletions, std::string_view(entity.entityKind), &Deletion::kind);
    if (deletion == std::end(kDeletions)) return std::unexpected(unknown_kind());
    ASSIGN_OR_RETURN(const std::int64_t removed, sql_changes(connection, deletion->statement, entity.entityId));
    // Zero rows is a plain success for every kind but question types, where it can also mean that
    // the built-in condition held the row back.
    if (removed > 0 || entity.entityKind != kKindQuestionType) return {};
    // Tells the two cases apart: a count of 1 means the code belongs to a built-in type and the
    // deletion is refused, 0 means there was no such type and nothing is left to do.
    ASSIGN_OR_RETURN(const std::int64_t builtin,
                     sql_one<std::int64_t>(connection,
                                           "SELECT COUNT(*) FROM question_types WHERE code = ? AND is_builtin = 1",
                                           entity.entityId));
    if (builtin > 0) return std::unexpected(validation_error("内置题型不能被云端删除。"));
    return {};
}

// `identity` points to the payload member that names the entity: `code` for question types, `id`
// for the others. It is checked against entityId because upserts use the payload's id and
// deletions the entity's, and both must reach the same row. entity.payload must be set;
// apply_remote_entity checks that first.
template <class P>
ApiResult<P> decode_with_identity(const RemoteEntity& entity, std::string P::*identity) {
    ASSIGN_OR_RETURN(P payload, decode_remote_payload<P>(*entity.payload, entity.entityKind));
    RETURN_IF_ERROR(check_remote_entity_identity(payload.*identity, entity.entityId));
    return payload;
}

// The stored name and key both come from pulled_taxonomy_name, not straight from the payload;
// subjects and chapters do the same.
ApiResult<void> apply_tag(db::Connection& connection, const RemoteEntity& entity) {
    ASSIGN_OR_RETURN(const auto p, decode_with_identity<TagPayload>(entity, &TagPayload::id));
    RETURN_IF_ERROR(check_pulled_ids(kKindTag, p.name, {p.id}));
    RETURN_IF_ERROR(check_pulled_fields(p));
    ASSIGN_OR_RETURN(const auto name, pulled_taxonomy_name(kKindTag, p.name));
    // Read before the upsert, which overwrites the old name. Empty for a tag that is new here, and
    // then no search text is rebuilt.
    ASSIGN_OR_RETURN(const auto before,
                     sql_optional<std::string>(connection, "SELECT name FROM tags WHERE id = ?", p.id));
    RETURN_IF_ERROR(sql_run(connection, kUpsertTag, p.id, name.name, name.key, p.createdAtMs, p.updatedAtMs));
    // The questions' search text follows a rename, as it does a rename made here; their versions stay.
    if (before && *before != name.name) return rebuild_tags_plain_of_tag(connection, p.id);
    return {};
}

ApiResult<void> apply_subject(db::Connection& connection, const RemoteEntity& entity) {
    ASSIGN_OR_RETURN(const auto p, decode_with_identity<SubjectPayload>(entity, &SubjectPayload::id));
    RETURN_IF_ERROR(check_pulled_ids(kKindSubject, p.name, {p.id}));
    RETURN_IF_ERROR(check_pulled_fields(p));
    ASSIGN_OR_RETURN(const auto name, pulled_taxonomy_name(kKindSubject, p.name));
    return sql_run(connection, kUpsertSubject, p.id, name.name, name.key, p.sortOrder, p.createdAtMs, p.updatedAtMs);
}

// Both the chapter's own id and its subject's id go through the id check. The subject row is not
// looked up here, so a missing one shows only as an error of the statement.
ApiResult<void> apply_chapter(db::Connection& connection, const RemoteEntity& entity) {
    ASSIGN_OR_RETURN(const auto p, decode_with_identity<ChapterPayload>(entity, &ChapterPayload::id));
    RETURN_IF_ERROR(check_pulled_ids(kKindChapter, p.name, {p.id, p.subjectId}));
    RETURN_IF_ERROR(check_pulled_fields(p));
    ASSIGN_OR_RETURN(const auto name, pulled_taxonomy_name(kKindChapter, p.name));
    return sql_run(connection, kUpsertChapter, p.id, p.subjectId, name.name, name.key, p.sortOrder, p.createdAtMs,
                   p.updatedAtMs);
}

// The rules of the question types' own save.
ApiResult<void> check_pulled_question_type(const QuestionTypePayload& p) {
    // Puts the payload into the shape of a local save request, so pulled types meet the same
    // validator. The two empty braces are the aliases and default options, filled in below.
    SaveQuestionTypeRequestApi request{p.code, p.name, p.behavior, {}, {}, p.isEnabled};
    for (const auto& alias : p.aliases) request.aliases.push_back(alias.alias);
    auto options = codec::read_json_text<std::vector<std::string>>(codec::json_value_text(p.defaultOptions));
    if (!options) return std::unexpected(refused_version(kKindQuestionType, p.name, "默认选项格式无法识别。"));
    request.default_options = std::move(*options);
    // Only the validator's message is kept; it is wrapped in a refusal that names the question
    // type, so the reader learns which version was turned down.
    if (auto valid = validate_question_type_request(request); !valid) {
        return std::unexpected(refused_version(kKindQuestionType, p.name, valid.error().message));
    }
    return {};
}

// All checks come before the first write. Unlike the taxonomy kinds, nameKey and each aliasKey are
// stored as the payload carries them.
ApiResult<void> apply_question_type(db::Connection& connection, const RemoteEntity& entity) {
    ASSIGN_OR_RETURN(const auto p, decode_with_identity<QuestionTypePayload>(entity, &QuestionTypePayload::code));
    RETURN_IF_ERROR(check_pulled_question_type(p));
    RETURN_IF_ERROR(check_pulled_fields(p));
    const std::string options = codec::json_value_text(p.defaultOptions);
    RETURN_IF_ERROR(check_default_options_readable(options));
    RETURN_IF_ERROR(sql_run(connection, kUpsertQuestionType, p.code, p.name, p.nameKey, p.behavior, p.isBuiltin,
                            p.isEnabled, p.sortOrder, options, p.createdAtMs, p.updatedAtMs));
    // Aliases are replaced as a whole: one that the payload no longer lists disappears, and those
    // it repeats do not collide with their own old rows.
    RETURN_IF_ERROR(sql_run(connection, "DELETE FROM question_type_aliases WHERE question_type_code = ?", p.code));
    for (const auto& alias : p.aliases) {
        RETURN_IF_ERROR(sql_run(connection, kInsertAlias, alias.id, p.code, alias.alias, alias.aliasKey,
                                alias.createdAtMs));
    }
    return {};
}

ApiResult<void> apply_resource(db::Connection& connection, const db::DataRootPaths& paths,
                               const RemoteEntity& entity, platform::FileOps& files) {
    ASSIGN_OR_RETURN(const auto p, decode_with_identity<ResourcePayload>(entity, &ResourcePayload::id));
    RETURN_IF_ERROR(check_pulled_ids(kKindResource, p.originalFilename.value_or(""), {p.id}));
    RETURN_IF_ERROR(check_pulled_fields(p));
    ASSIGN_OR_RETURN(const auto digest, decode_content_hash(p.sha256Hex));
    // Runs before the upsert because the row takes its path and availability from the result. If
    // the upsert then fails, the file stays on disk; a later pull of the same image finds it by
    // its digest and reuses it.
    ASSIGN_OR_RETURN(const auto image, store_remote_image(paths, p, digest, files));
    return sql_run(connection, kUpsertResource, p.id, digest, p.resourceKind, p.mimeType, image.storage_rel_path,
                   p.originalFilename, p.byteSize, p.intrinsicWidthPx, p.intrinsicHeightPx,
                   image.availability_status, p.createdAtMs, current_time_ms());
}

// Whether a file with exactly this size and digest already holds the image's place, as the
// bank's reader would accept it.
bool image_file_in_place(const db::DataRootPaths& paths, std::string_view rel_path, std::int64_t byte_size,
                         const base::Sha256Digest& digest) {
    // A negative size would wrap in the unsigned cast below: -1 would become 18446744073709551615.
    if (byte_size < 0) return false;
    return read_managed_resource_file(paths.resources_dir, rel_path, digest, static_cast<std::uint64_t>(byte_size))
        .has_value();
}

}  // namespace

// The MIME type is matched exactly, so "image/PNG" or "image/webp" gives "bin". A digest "ab12..."
// with "image/png" gives "images/ab/ab12....png"; the same digest under another type gets a
// different path.
std::string remote_image_rel_path(std::string_view sha256_hex, std::string_view mime_type) {
    const std::string_view extension = mime_type == "image/jpeg" ? "jpg" : mime_type == "image/png" ? "png" : "bin";
    std::string path = "images/";
    path.append(sha256_hex.substr(0, 2)).append("/").append(sha256_hex).append(".").append(extension);
    return path;
}

// Digest and size are checked on the decoded bytes before the disk is touched, so a bad payload
// leaves no file or folder behind.
ApiResult<StoredRemoteImage> store_remote_image(const db::DataRootPaths& paths, const ResourcePayload& payload,
                                                const base::Sha256Digest& expected_digest,
                                                platform::FileOps& files) {
    std::string rel_path = remote_image_rel_path(payload.sha256Hex, payload.mimeType);
    if (!payload.dataBase64) {
        // Worked out before the return because the path is moved into the result there; checking
        // inside that initializer would read a moved-from string.
        const bool ready = image_file_in_place(paths, rel_path, payload.byteSize, expected_digest);
        return StoredRemoteImage{std::move(rel_path), ready ? "ready" : "missing"};
    }
    const auto bytes = base::base64_decode(*payload.dataBase64);
    if (!bytes) return std::unexpected(cloud_response_invalid("云端图片内容不是有效 Base64。"));
    if (base::sha256_of_bytes(*bytes) != expected_digest) {
        return std::unexpected(cloud_response_invalid("云端图片摘要校验失败，已拒绝写入。"));
    }
    // The sign is tested first, so the cast only sees values of zero or more.
    if (payload.byteSize < 0 || bytes->size() != static_cast<std::uint64_t>(payload.byteSize)) {
        return std::unexpected(cloud_response_invalid("云端图片大小校验失败，已拒绝写入。"));
    }
    const fs::path full = paths.resources_dir / fs::path(rel_path);
    std::error_code status_error;
    // symlink_status does not follow links, so a dangling link counts as something in place and is
    // not written over. The call must stay left of `!status_error`, since it is what sets that
    // variable.
    if (fs::symlink_status(full, status_error).type() != fs::file_type::not_found && !status_error) {
        // One byte more than the image is asked for, so a longer file cannot pass as a match. For
        // a 1000-byte image and a 1500-byte file that starts with it, 1001 bytes are hashed and
        // the digest differs; 1000 would have matched.
        auto existing = platform::read_file_prefix(full, bytes->size() + 1);
        if (!existing) return std::unexpected(resource_file_unavailable_4(existing.error().code));
        if (base::sha256_of_bytes(*existing) != expected_digest) {
            // The file that holds the name is left as it is; the pull fails rather than replace
            // it.
            return std::unexpected(api_error("RESOURCE_FILE_HASH_MISMATCH", "本地已有同名图片，但内容摘要不同。"));
        }
        return StoredRemoteImage{std::move(rel_path), "ready"};
    }
    const fs::path folder = full.parent_path();
    if (folder.empty()) return std::unexpected(api_error("RESOURCE_PATH_UNSAFE", "图片资源路径无效。"));
    std::error_code created;
    // The error code is tested, not the return value, which is also false when the folder already
    // exists.
    fs::create_directories(folder, created);
    if (created) return std::unexpected(resource_file_unavailable(created));
    // Lies beside the target so that moving it into place stays within one folder, and carries a
    // fresh UUID so that two writes do not share a temporary file.
    const fs::path temporary = folder / (".cloud-resource-" + base::new_uuid_v7() + ".tmp");
    if (auto wrote = write_file_via_temporary(temporary, *bytes, full, files); !wrote) {
        (void)files.remove(temporary);
        // Reports the write's own error; the result of removing the temporary file is ignored so
        // it cannot hide the cause.
        return std::unexpected(resource_file_unavailable_3(wrote.error()));
    }
    return StoredRemoteImage{std::move(rel_path), "ready"};
}

namespace {

// A draft made of the same texts read them already.
ApiResult<PreparedQuestion::Stored> stored_texts(const QuestionPayload& p, bool read) {
    // `read` says that the texts were parsed before, so they are only serialised. Otherwise each
    // is parsed too, and the first unreadable one ends the function with its error.
    const auto text = [read](const codec::Json& value) {
        return read ? ApiResult<std::string>(codec::json_value_text(value)) : readable_rich_content_text(value);
    };
    PreparedQuestion::Stored stored;
    ASSIGN_OR_RETURN(stored.stem, text(p.stem));
    ASSIGN_OR_RETURN(stored.answer, text(p.answer));
    ASSIGN_OR_RETURN(stored.explanation, text(p.explanation));
    // Keeps the order of p.options: apply_remote_question pairs the two lists by index.
    stored.options.reserve(p.options.size());
    for (const auto& option : p.options) {
        ASSIGN_OR_RETURN(std::string option_text, text(option.content));
        stored.options.push_back(std::move(option_text));
    }
    return stored;
}

template <class T, class Key>
bool strictly_ascending(const std::vector<T>& parts, Key key) {
    // Looks for a neighbouring pair that does not rise, so equal keys fail as well: 0, 1, 2 passes
    // and 0, 1, 1 does not. Empty and single-element lists pass.
    return std::ranges::adjacent_find(parts, [&](const T& a, const T& b) { return !(key(a) < key(b)); }) ==
           parts.end();
}

// Whether the upload step reads the rows just written back as `payload` itself: all of it is what
// its record writes, the texts derived here are the ones it carries, and its parts come in the
// order their rows are read in (the ids are the caller's to judge).
bool reads_back_as_pulled(const codec::Json& payload, const QuestionPayload& p, const PulledQuestionTexts& derived) {
    // The stored row holds the derived texts, not the payload's, so every one of them has to equal
    // what the payload carries. A payload with any tagsPlain text is ruled out at once, and the
    // fingerprint is compared as hex text.
    const DerivedQuestionTexts& d = derived.derived;
    if (!p.tagsPlain.empty() || p.contentSchemaVersion != d.schema_version || p.stemPlain != derived.stem_plain ||
        p.answerPlain != derived.answer_plain || p.explanationPlain != derived.explanation_plain ||
        p.optionsPlain != d.options_plain || p.fingerprintVersion != kFingerprintVersion ||
        p.exactFingerprintHex != base::hex_encode(std::span<const std::uint8_t>(d.fingerprint))) {
        return false;
    }
    for (std::size_t i = 0; i < p.options.size(); ++i) {
        if (p.options[i].plainText != derived.option_plain[i]) return false;
    }
    // Options are ordered by position, then id, tags by tagId, and references by nodeId, then id.
    // Two links to one tag fail here, which fits the insert that keeps only one of them.
    return strictly_ascending(p.options, [](const auto& o) { return std::tie(o.position, o.id); }) &&
           strictly_ascending(p.tags, [](const auto& t) { return std::tie(t.tagId); }) &&
           strictly_ascending(p.resourceRefs, [](const auto& r) { return std::tie(r.nodeId, r.id); }) &&
           codec::writes_back<QuestionPayload>(payload);
}

}  // namespace

// Needs no connection. The result keeps the address of `payload`, not a copy, so the payload must
// stay in place until the write.
PreparedQuestion prepare_pulled_question(const codec::Json& payload, const QuestionTypeBehaviors* behaviors) {
    PreparedQuestion prepared{&payload, decode_remote_payload<QuestionPayload>(payload, kKindQuestion), {}, {}, {}, {}};
    // The fields after `record` stay at their defaults, which do not read as errors, so users of
    // the result must test `record` first.
    if (!prepared.record) return prepared;
    prepared.draft = pulled_question_draft(*prepared.record);
    // Without behaviours checked_behavior stays empty, which equals no behaviour, so the write
    // does the content check itself.
    if (behaviors) {
        const auto found = behaviors->find(prepared.record->questionType);
        // A type code not in the map is passed on as nullopt, leaving pulled_question_behavior to
        // decide what that means for this payload.
        prepared.checked_behavior = pulled_question_behavior(
            found == behaviors->end() ? std::nullopt : std::optional<std::string>(found->second), *prepared.record);
        prepared.content = check_pulled_question_content(*prepared.record, prepared.draft, *prepared.checked_behavior);
    }
    // A draft that succeeded has already parsed the rich texts, so the second parse is skipped;
    // after a failed draft they are read here.
    prepared.stored = stored_texts(*prepared.record, prepared.draft.has_value());
    return prepared;
}

ApiResult<void> apply_remote_question(const codec::Json& payload_value, db::Connection& connection,
                                      const RemoteEntity& entity, const PreparedQuestion* prepared,
                                      bool* read_back_as_pulled) {
    // Cleared first, so every early return leaves it false.
    if (read_back_as_pulled) *read_back_as_pulled = false;
    std::optional<PreparedQuestion> made;
    // Matched by address, not by content: an equal copy of the payload is prepared anew. `made`
    // lives to the end of the function because `prepared`, `p` and `texts` then point into it.
    if (!prepared || prepared->from != &payload_value) {
        prepared = &made.emplace(prepare_pulled_question(payload_value, nullptr));
    }
    if (!prepared->record) return std::unexpected(prepared->record.error());
    const QuestionPayload& p = *prepared->record;
    RETURN_IF_ERROR(check_remote_entity_identity(p.id, entity.entityId));
    RETURN_IF_ERROR(check_pulled_fields(p));
    // Read from the bank at the moment of the write, since the type may have changed after the
    // question was prepared.
    ASSIGN_OR_RETURN(const std::string behavior, pulled_question_behavior(connection, p));
    // The earlier verdict, good or bad, holds only for the behaviour it was reached with. An empty
    // checked_behavior never equals a string, so an unchecked question takes the other branch.
    if (prepared->checked_behavior == behavior) {
        RETURN_IF_ERROR(prepared->content);
    } else {
        RETURN_IF_ERROR(check_pulled_question_content(p, prepared->draft, behavior));
    }
    if (!prepared->stored) return std::unexpected(prepared->stored.error());
    const PreparedQuestion::Stored& texts = *prepared->stored;
    ASSIGN_OR_RETURN(const PulledQuestionTexts derived, derive_pulled_question_texts(connection, p, prepared->draft));
    const DerivedQuestionTexts& d = derived.derived;
    // The schema version, plain texts and fingerprint come from the local derivation, while the
    // rich texts are the payload's own. `created` is the creation time the row holds after the
    // write.
    ASSIGN_OR_RETURN(const std::int64_t created,
                     sql_one<std::int64_t>(connection, kUpsertQuestion, p.id, p.questionType, p.subjectId,
                                           p.chapterId, d.schema_version, texts.stem, texts.answer, texts.explanation,
                                           derived.stem_plain, d.options_plain, derived.answer_plain,
                                           derived.explanation_plain, d.tags_plain, kFingerprintVersion, d.fingerprint,
                                           p.contentVersion, p.lastUsedAtMs, p.deletedAtMs, p.createdAtMs,
                                           p.updatedAtMs));
    // Set before the options, tags and references are written, so the value counts only when the
    // whole call succeeds.
    if (read_back_as_pulled) {
        *read_back_as_pulled = created == p.createdAtMs && reads_back_as_pulled(payload_value, p, derived);
    }
    // References last: one with an optionId needs its option in place.
    RETURN_IF_ERROR(sql_run(connection, "DELETE FROM question_resource_refs WHERE question_id = ?", p.id));
    // Options go after the references that may name them. All parts are deleted and written again,
    // so one that is missing from the payload does not survive.
    RETURN_IF_ERROR(sql_run(connection, "DELETE FROM question_options WHERE question_id = ?", p.id));
    RETURN_IF_ERROR(sql_run(connection, "DELETE FROM question_tags WHERE question_id = ?", p.id));
    for (std::size_t i = 0; i < p.options.size(); ++i) {
        const auto& o = p.options[i];
        // A part that names another question is refused, even though the question and earlier
        // parts are already written; the caller has to roll those back.
        RETURN_IF_ERROR(check_remote_entity_identity(o.questionId, p.id));
        RETURN_IF_ERROR(sql_run(connection, kInsertOption, o.id, o.questionId, o.position, texts.options[i],
                                derived.option_plain[i], o.createdAtMs, o.updatedAtMs));
    }
    for (const auto& t : p.tags) {
        RETURN_IF_ERROR(check_remote_entity_identity(t.questionId, p.id));
        RETURN_IF_ERROR(sql_run(connection, kInsertTagLink, t.questionId, t.tagId, t.createdAtMs));
    }
    for (const auto& r : p.resourceRefs) {
        RETURN_IF_ERROR(check_remote_entity_identity(r.questionId, p.id));
        RETURN_IF_ERROR(sql_run(connection, kInsertResourceRef, r.id, r.questionId, r.optionId, r.resourceId,
                                r.contentSlot, r.nodeId, r.createdAtMs));
    }
    return {};
}

bool is_refused_by_bank(const ApiError& error) {
    // Missing parents and name clashes are taken out first, because their messages could also
    // match the texts below and they must reach the caller unchanged.
    if (error.code != "DATABASE_ERROR" || is_missing_parent(error) || is_name_clash(error)) return false;
    // Recognised by SQLite's wording: "constraint failed" for a broken constraint, "cannot store "
    // for a value of the wrong type in a strict table. Other database errors, such as a full disk,
    // do not count as the version's fault.
    return error.message.find("constraint failed") != std::string::npos ||
           error.message.find("cannot store ") != std::string::npos;
}

// Names the version by the title found in its payload; the database's own message is not carried
// over.
ApiError refused_by_bank(std::string_view kind, const codec::Json& payload) {
    return refused_version(kind, pulled_version_title(kind, payload), "其中有本机题库不能保存的值。");
}

namespace {

// Handlers dereference entity.payload, so it must be present and not null. `prepared` and
// `read_back_as_pulled` matter only to questions.
ApiResult<void> apply_by_kind(db::Connection& connection, const db::DataRootPaths& paths, const RemoteEntity& entity,
                              platform::FileOps& files, const PreparedQuestion* prepared, bool* read_back_as_pulled) {
    const std::string_view kind = entity.entityKind;
    if (kind == kKindTag) return apply_tag(connection, entity);
    if (kind == kKindSubject) return apply_subject(connection, entity);
    if (kind == kKindChapter) return apply_chapter(connection, entity);
    if (kind == kKindQuestionType) return apply_question_type(connection, entity);
    if (kind == kKindResource) return apply_resource(connection, paths, entity, files);
    if (kind == kKindQuestion) {
        return apply_remote_question(*entity.payload, connection, entity, prepared, read_back_as_pulled);
    }
    return std::unexpected(unknown_kind());
}

}  // namespace

ApiResult<void> apply_remote_entity(db::Connection& connection, const db::DataRootPaths& paths,
                                    const RemoteEntity& entity, platform::FileOps& files,
                                    const PreparedQuestion* prepared, bool* read_back_as_pulled) {
    // Also covers deletions and the other kinds, which never set the flag.
    if (read_back_as_pulled) *read_back_as_pulled = false;
    // Comes before the payload check, as a deletion may arrive without one. Its errors are
    // returned as they are, never turned into a refused version.
    if (entity.deleted) return delete_remote_entity(connection, entity);
    if (!entity.payload || entity.payload->is_null()) {
        return std::unexpected(cloud_response_invalid("云端同步内容缺失。"));
    }
    auto applied = apply_by_kind(connection, paths, entity, files, prepared, read_back_as_pulled);
    // A value no check above foresaw must not stop every later sync: the version is refused alone.
    if (!applied && is_refused_by_bank(applied.error())) {
        // Changes only the error; rows written before the refused statement remain until the
        // caller rolls them back.
        return std::unexpected(refused_by_bank(entity.entityKind, *entity.payload));
    }
    return applied;
}

}  // namespace kevrano::api::cloud::sync
