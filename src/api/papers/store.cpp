/*
 * Keeps papers and their question snapshots in SQLite: it saves, loads, copies, deletes and lists
 * them. A save checks and derives its values first, then in one write transaction writes the
 * papers row, replaces the items, adds an audit entry and reads the result back. Copying follows a
 * similar path from stored rows instead of page input, and both end in load_paper. The row_version
 * column ties the writes together: a caller passes the version it last saw, and a different stored
 * number refuses the operation.
 */
#include "api/papers/store.hpp"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "api/audit.hpp"
#include "api/db_calls.hpp"
#include "api/papers/layout_carry.hpp"
#include "api/papers/validation.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/rich_content/image_refs.hpp"
#include "api/uuid.hpp"
#include "base/ids.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "db/clock.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kVersionConflict = "这份试卷已在其他窗口中更新，请重新打开后再操作。";

ApiError version_conflict() { return api_error("PAPER_VERSION_CONFLICT", std::string(kVersionConflict)); }

// Identifiers are stored in canonical form so that every later lookup by that form finds them.
std::string canonical_form(std::string_view text) { return base::uuid_to_canonical(*base::parse_uuid(text)); }

// Writes through the caller's connection, so the audit entry belongs to the same transaction as
// the change it describes. The details must already be JSON text, since they are passed on
// unchanged.
ApiResult<void> log_paper_operation(db::Connection& connection, std::string_view app_version, std::int64_t now,
                                    std::string_view action, std::string_view paper_id, std::string_view summary,
                                    std::string details) {
    AuditEntry entry{.action = action, .entity_type = "paper", .summary = summary, .entity_id = paper_id};
    entry.details_json = std::move(details);
    return write_audit_log(connection, AuditClock{app_version, now}, entry);
}

// The part of a bank question that insert_item compares with a snapshot to decide whether the two
// still have the same content.
struct SourceQuestionRow {
    std::int64_t content_version = 0;
    // Empty when the column is NULL; the item is then stored without a source fingerprint, even if
    // the versions agree.
    std::optional<db::Blob> exact_fingerprint;

    static constexpr auto columns() {
        using R = SourceQuestionRow;
        return std::tuple{db::column("content_version", &R::content_version),
                          db::column("exact_fingerprint", &R::exact_fingerprint)};
    }
};

// One number has to stand for several rich texts, so the highest wins: stem 1, answer 1,
// explanation 1 and one option at 2 give 2. A new rich text field in the snapshot has to be added
// here too.
std::uint32_t snapshot_schema_version(const QuestionApi& snapshot) {
    std::uint32_t largest =
        std::max({snapshot.stem.schema_version, snapshot.answer.schema_version, snapshot.explanation.schema_version});
    for (const auto& option : snapshot.options) largest = std::max(largest, option.content.schema_version);
    return largest;
}

// The snapshot's own fingerprint, as the bank computes it for a question.
db::Blob snapshot_fingerprint(const QuestionApi& snapshot) {
    const auto bytes = exact_fingerprint(snapshot);
    return db::Blob(bytes.begin(), bytes.end());
}

std::string tag_ids_json(const QuestionApi& snapshot) {
    std::vector<std::string> ids;
    ids.reserve(snapshot.tags.size());
    for (const auto& tag : snapshot.tags) ids.push_back(tag.id);
    return codec::to_json_text(ids);
}

// What a save writes into the papers row, worked out before the transaction.
struct PaperColumns {
    // In canonical form, either newly made or converted from the page's id; the SQL of a save uses
    // this and not paper.id.
    std::string id;
    std::string title;
    std::optional<std::string> generation_config_json;
    // Empty means that the save stores NULL, which also clears a layout stored earlier.
    std::optional<std::string> layout_json;
    std::string subject_summary_text;
    std::optional<std::string> preferred_template_id;
    // One clock reading for the whole save, so the paper, its items, the usage marks and the audit
    // entry carry the same time.
    std::int64_t now = 0;
};

// What only the stored rows can refuse, checked before the insert so that the page reads the
// area's words and not SQLite's. The paper's own earlier items are already deleted.
ApiResult<void> check_item_against_rows(db::Connection& connection, std::string_view item_id, std::string_view type) {
    // With the paper's old items gone, a hit is a row of another paper or one inserted earlier in
    // this same save.
    ASSIGN_OR_RETURN(const auto taken,
                     sql_optional<std::int64_t>(connection, "SELECT 1 FROM paper_items WHERE id = ?", item_id));
    if (taken) return std::unexpected(validation_error("试卷题目快照 ID 已被其他试卷使用，请重新打开试卷后保存。"));
    ASSIGN_OR_RETURN(const auto known,
                     sql_optional<std::int64_t>(connection, "SELECT 1 FROM question_types WHERE code = ?", type));
    if (!known) return std::unexpected(validation_error("试卷中包含不受支持的题型。"));
    return {};
}

// Stores one item with its image references and, for a saved paper, marks the bank question as
// used. It relies on write_paper_row having run before it in the same transaction, because that
// call creates the paper's row and removes the old items.
ApiResult<void> insert_item(db::Connection& connection, const PaperApi& paper, const PaperColumns& columns,
                            std::size_t index) {
    const PaperItemApi& item = paper.items[index];
    const QuestionApi& snapshot = item.snapshot;
    RETURN_IF_ERROR(ensure_paper_item_images_ready(connection, snapshot));
    const std::string item_id = canonical_form(item.id);
    RETURN_IF_ERROR(check_item_against_rows(connection, item_id, snapshot.type));
    const std::string snapshot_json = codec::to_json_text(snapshot);
    std::optional<SourceQuestionRow> source;
    // The bank question may no longer exist. The source then stays empty, and the item is stored
    // with NULL for source id, version, fingerprint and usage, while its snapshot is kept in full.
    if (item.source_question_id) {
        ASSIGN_OR_RETURN(source,
                         sql_optional<SourceQuestionRow>(
                             connection, "SELECT content_version, exact_fingerprint FROM questions WHERE id = ?",
                             *item.source_question_id));
    }
    std::optional<std::string_view> source_id;
    std::optional<std::int64_t> source_version;
    std::optional<db::Blob> fingerprint;
    std::optional<std::int64_t> usage;
    if (source) {
        source_id = *item.source_question_id;
        // This is the version the snapshot was taken from, not the bank's present one. With a
        // snapshot at 3 and the bank at 5, the row gets 3 and no fingerprint.
        source_version = snapshot.content_version;
        // An equal version number alone does not prove equal content: the page may have edited the
        // snapshot (a formula fix) without a new bank version.
        if (source->content_version == snapshot.content_version && source->exact_fingerprint &&
            *source->exact_fingerprint == snapshot_fingerprint(snapshot)) {
            // Reached only when version and content both agree, so a stored fingerprint means that
            // the snapshot equalled the bank question at the time of this save.
            fingerprint = std::move(source->exact_fingerprint);
        }
        // Drafts do not count as use. Saving an already saved paper again does, and moves the time
        // forward to this save.
        if (paper.status == "saved") usage = columns.now;
    }
    // The position comes from the index in paper.items, so the order of that list is the order in
    // which paper_from_row reads the items back.
    RETURN_IF_ERROR(sql_run(
        connection,
        "INSERT INTO paper_items (id, paper_id, source_question_id, position, question_type, subject_id_snapshot, "
        "chapter_id_snapshot, tag_ids_snapshot_json, snapshot_schema_version, snapshot_json, source_content_version, "
        "source_exact_fingerprint, usage_recorded_at_ms, created_at_ms, updated_at_ms) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        item_id, columns.id, source_id, static_cast<std::int64_t>(index), snapshot.type, snapshot.subject_id,
        snapshot.chapter_id, tag_ids_json(snapshot), static_cast<std::int64_t>(snapshot_schema_version(snapshot)),
        snapshot_json, source_version, fingerprint, usage, columns.now, columns.now));
    // The references name the item by its id, so they follow the item's own row.
    RETURN_IF_ERROR(insert_paper_item_resource_refs(connection, item_id, snapshot.resource_refs, columns.now));
    // A set usage implies that the source question was found, which is what makes reading
    // source_question_id valid here.
    if (usage) {
        RETURN_IF_ERROR(sql_run(connection, "UPDATE questions SET last_used_at_ms = ? WHERE id = ?", columns.now,
                                *item.source_question_id));
    }
    return {};
}

// The row write of a save; the new row version.
ApiResult<std::int64_t> write_paper_row(db::Connection& connection, const PaperApi& paper,
                                        const PaperColumns& columns) {
    ASSIGN_OR_RETURN(
        const auto stored,
        sql_optional<PaperVersionRow>(
            connection, "SELECT paper_status, row_version, saved_at_ms FROM papers WHERE id = ?", columns.id));
    // A nonzero version means that the page had opened a stored paper, so a missing row is a paper
    // that has gone. Version 0 without a row is a new paper and passes.
    if (!stored && paper.row_version != 0) {
        return std::unexpected(api_error("PAPER_NOT_FOUND", "这份试卷已不存在，请返回试卷列表后重试。"));
    }
    // New rows start at 1, so a page that sends 0 for an id that is already stored ends here as a
    // conflict instead of overwriting it.
    if (stored && stored->row_version != paper.row_version) return std::unexpected(version_conflict());
    // The status moves one way: draft to draft, draft to saved and saved to saved pass, while
    // saved to draft is refused.
    if (stored && stored->paper_status == "saved" && paper.status == "draft") {
        return std::unexpected(validation_error("已保存的历史试卷不能改回草稿；请使用“再次编辑”创建副本。"));
    }
    // Renewed by each save that carries a layout, whether or not the layout changed, and NULL when
    // there is none.
    const std::optional<std::int64_t> layout_updated =
        columns.layout_json ? std::optional<std::int64_t>(columns.now) : std::nullopt;
    std::optional<std::int64_t> saved_at;
    // The first saved time is kept. A draft saved as a paper at 100 and again at 200 has
    // saved_at_ms 100 and last_saved_at_ms 200. For a draft it stays NULL, though last_saved_at_ms
    // is set for drafts as well.
    if (paper.status == "saved") saved_at = stored && stored->saved_at_ms ? *stored->saved_at_ms : columns.now;
    if (!stored) {
        RETURN_IF_ERROR(sql_run(
            connection,
            "INSERT INTO papers (id, title, composition_mode, paper_status, generation_config_json, "
            "subject_summary_text, preferred_template_id, export_content_mode, proposed_export_filename, "
            "proposed_export_directory, layout_json, layout_updated_at_ms, row_version, created_at_ms, updated_at_ms, "
            "saved_at_ms, last_saved_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL, ?, ?, 1, ?, ?, ?, ?)",
            columns.id, columns.title, paper.composition_mode, paper.status, columns.generation_config_json,
            columns.subject_summary_text, columns.preferred_template_id, paper.export_content_mode, columns.layout_json,
            layout_updated, columns.now, columns.now, saved_at, columns.now));
        return 1;
    }
    // The two proposed_export columns and created_at_ms are not in this list, so a save leaves
    // their stored values alone.
    ASSIGN_OR_RETURN(const std::int64_t changed,
                     sql_changes(connection,
                                 "UPDATE papers SET title = ?, composition_mode = ?, paper_status = ?, "
                                 "generation_config_json = ?, subject_summary_text = ?, preferred_template_id = ?, "
                                 "export_content_mode = ?, layout_json = ?, layout_updated_at_ms = ?, "
                                 "row_version = row_version + 1, updated_at_ms = ?, saved_at_ms = ?, "
                                 "last_saved_at_ms = ? WHERE id = ? AND row_version = ?",
                                 columns.title, paper.composition_mode, paper.status, columns.generation_config_json,
                                 columns.subject_summary_text, columns.preferred_template_id, paper.export_content_mode,
                                 columns.layout_json, layout_updated, columns.now, saved_at, columns.now, columns.id,
                                 paper.row_version));
    // The version is part of the WHERE clause, so a row that no longer has the expected version is
    // left unchanged and counts as 0.
    if (changed != 1) return std::unexpected(version_conflict());
    // Items are replaced as a whole, not compared one by one. The delete has to precede the
    // inserts, because an item that keeps its id would otherwise be refused by
    // check_item_against_rows as already taken.
    RETURN_IF_ERROR(sql_run(connection, "DELETE FROM paper_items WHERE paper_id = ?", columns.id));
    // Mirrors the increment in the UPDATE above: a row read at 4 is now at 5. Both have to change
    // together.
    return stored->row_version + 1;
}

// Reads through the connection that has just written, so it sees the rows before they are
// committed. The caller gets the paper as stored, with its final id, title, version and times, and
// not an echo of its input.
ApiResult<PaperApi> read_back(db::Connection& connection, std::string_view id, std::string_view missing) {
    ASSIGN_OR_RETURN(auto loaded, load_paper(connection, id));
    if (!loaded) return std::unexpected(database_error_from_text(missing));
    return std::move(*loaded);
}

ApiResult<PaperApi> paper_from_row(db::Connection& connection, PaperRow row) {
    // Uses row.id, so it has to come before the moves further down that empty the row. The id
    // settles the order when two items share a position.
    ASSIGN_OR_RETURN(auto item_rows,
                     sql_all<PaperItemSnapshotRow>(connection,
                                                   "SELECT id, source_question_id, position, snapshot_json FROM "
                                                   "paper_items WHERE paper_id = ? ORDER BY position, id",
                                                   row.id));
    PaperApi paper;
    paper.items.reserve(item_rows.size());
    for (auto& item_row : item_rows) {
        // One unreadable item fails the whole load, so a paper is not shown with questions
        // silently left out.
        ASSIGN_OR_RETURN(auto item, parse_paper_item_snapshot(std::move(item_row)));
        paper.items.push_back(std::move(item));
    }
    // For other modes the column is not parsed, and the paper keeps its default configuration.
    if (row.composition_mode == "automatic") {
        ASSIGN_OR_RETURN(paper.generation_config, parse_generation_config(row.generation_config_json));
    }
    // NULL means no layout, which is normal. Text that cannot be parsed is an error and is not
    // treated as a missing layout.
    if (row.layout_json) {
        auto layout = codec::parse_json(*row.layout_json);
        if (!layout) {
            return std::unexpected(
                api_error("PAPER_LAYOUT_CORRUPTED", "试卷排版 JSON 无法读取：" + layout.error().message));
        }
        paper.layout = std::move(*layout);
    }
    paper.id = std::move(row.id);
    paper.title = std::move(row.title);
    paper.composition_mode = std::move(row.composition_mode);
    paper.status = std::move(row.paper_status);
    paper.export_content_mode = std::move(row.export_content_mode);
    paper.subject_summary_text = std::move(row.subject_summary_text);
    paper.preferred_template_id = std::move(row.preferred_template_id);
    paper.layout_updated_at = row.layout_updated_at_ms;
    paper.row_version = row.row_version;
    paper.created_at = row.created_at_ms;
    paper.updated_at = row.updated_at_ms;
    paper.saved_at = row.saved_at_ms;
    paper.last_saved_at = row.last_saved_at_ms;
    return paper;
}

// Twelve questions at version 3 in a draft give
// {"questionCount":12,"rowVersion":3,"status":"draft"}. The status goes through write_json_string,
// which supplies its quotes and escaping.
std::string save_details(std::size_t question_count, std::int64_t row_version, std::string_view status) {
    std::string details = "{\"questionCount\":" + std::to_string(question_count) +
                          ",\"rowVersion\":" + std::to_string(row_version) + ",\"status\":";
    codec::write_json_string(details, status);
    details.push_back('}');
    return details;
}

}  // namespace

ApiResult<void> ensure_paper_item_images_ready(db::Connection& connection, const QuestionApi& snapshot) {
    std::vector<std::string> option_ids;
    option_ids.reserve(snapshot.options.size());
    for (const auto& option : snapshot.options) option_ids.push_back(option.id);
    return ensure_image_resources_ready(connection, snapshot.resource_refs, option_ids);
}

// Every reference row gets its own new id, so the same list of references can be stored for an
// item and again for its copy.
ApiResult<void> insert_paper_item_resource_refs(db::Connection& connection, std::string_view paper_item_id,
                                                std::span<const QuestionResourceRefApi> refs, std::int64_t now) {
    for (const auto& ref : refs) {
        RETURN_IF_ERROR(sql_run(connection,
                                "INSERT INTO paper_item_resource_refs (id, paper_item_id, resource_id, node_id, "
                                "created_at_ms) VALUES (?, ?, ?, ?, ?)",
                                base::new_uuid_v7(), paper_item_id, ref.resource_id, ref.node_id, now));
    }
    return {};
}

// A missing paper is an empty optional and not an error; callers choose their own words for it. An
// error means that the query failed or that a stored part could not be read.
ApiResult<std::optional<PaperApi>> load_paper(db::Connection& connection, std::string_view id) {
    ASSIGN_OR_RETURN(auto row, sql_optional<PaperRow>(
                                   connection,
                                   "SELECT id, title, composition_mode, generation_config_json, paper_status, "
                                   "subject_summary_text, preferred_template_id, export_content_mode, layout_json, "
                                   "layout_updated_at_ms, row_version, created_at_ms, updated_at_ms, saved_at_ms, "
                                   "last_saved_at_ms FROM papers WHERE id = ?",
                                   id));
    if (!row) return std::nullopt;
    ASSIGN_OR_RETURN(auto paper, paper_from_row(connection, std::move(*row)));
    return paper;
}

ApiResult<PaperApi> store_paper(std::string_view app_version, db::ConnectionPool& pool, const PaperApi& paper) {
    PaperColumns columns;
    // The title to store is the one that validation returns, so later steps use columns.title and
    // not paper.title.
    ASSIGN_OR_RETURN(columns.title, validate_paper(paper));
    columns.generation_config_json = generation_config_json_for_save(paper);
    columns.layout_json = layout_json_for_save(paper);
    // A blank id asks for a new paper. If the page still sends a nonzero version with it,
    // write_paper_row finds no row for the new id and answers PAPER_NOT_FOUND.
    if (base::trim_unicode_white_space(paper.id).empty()) {
        columns.id = base::new_uuid_v7();
    } else {
        // Has to come before canonical_form, which dereferences the parse result without testing
        // it.
        RETURN_IF_ERROR(parse_uuid_field(paper.id, "试卷 ID"));
        columns.id = canonical_form(paper.id);
    }
    if (paper.preferred_template_id) columns.preferred_template_id = canonical_form(*paper.preferred_template_id);
    columns.subject_summary_text = paper_subject_summary(paper);
    columns.now = db::now_unix_ms();
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<PaperApi> {
        // Goes first because it holds the version check and clears the old items. The version it
        // returns is the one recorded in the audit entry.
        ASSIGN_OR_RETURN(const std::int64_t row_version, write_paper_row(c, paper, columns));
        for (std::size_t index = 0; index < paper.items.size(); ++index) {
            RETURN_IF_ERROR(insert_item(c, paper, columns, index));
        }
        RETURN_IF_ERROR(log_paper_operation(c, app_version, columns.now, "paper.save", columns.id, "保存试卷及题目快照",
                                            save_details(paper.items.size(), row_version, paper.status)));
        return read_back(c, columns.id, "保存后未能读取试卷");
    });
}

// Cuts by code points, not bytes, so a Chinese title is not split inside a character. The suffix
// is added even to a title that already ends with it.
std::string copy_paper_title(std::string_view title) {
    // The suffix has four characters, so a copied title has at most 196 + 4 = 200.
    constexpr std::size_t kKept = 196;
    std::size_t end = 0;
    std::size_t count = 0;
    while (end < title.size() && count < kKept) {
        // Steps over a lead byte, and the inner loop then skips its continuation bytes, those of
        // the form 10xxxxxx. For the six bytes of "数学" the end moves to 3 and then to 6, with a
        // count of 2.
        ++end;
        while (end < title.size() && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) ++end;
        ++count;
    }
    std::string copied(title.substr(0, end));
    copied.append("（副本）");
    return copied;
}

namespace {

// Keeps the stored row beside its parsed snapshot: the row supplies the columns to write again as
// they are, the snapshot the images and references to check and insert.
struct CopiedItem {
    PaperItemRecordRow row;
    QuestionApi snapshot;
};

// Leaves the items empty; the caller fills them in paper order.
SignedPaper signed_paper(std::string_view title, const PaperStateRow& state) {
    return {.title = title,
            .export_content_mode = state.export_content_mode,
            .preferred_template_id = state.preferred_template_id,
            .items = {}};
}

}  // namespace

// The copy is a new draft at version 1 with new ids for the paper and its items, while the
// snapshots themselves are taken over unchanged. Any error on the way, such as one unreadable
// snapshot, ends the copy.
ApiResult<PaperApi> copy_paper_as_draft(std::string_view app_version, db::ConnectionPool& pool, std::string_view id,
                                        std::int64_t base_row_version) {
    const std::int64_t now = db::now_unix_ms();
    const std::string new_id = base::new_uuid_v7();
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<PaperApi> {
        ASSIGN_OR_RETURN(const auto source,
                         sql_optional<PaperStateRow>(
                             c,
                             "SELECT title, composition_mode, generation_config_json, subject_summary_text, "
                             "preferred_template_id, export_content_mode, layout_json, layout_updated_at_ms, "
                             "row_version FROM papers WHERE id = ?",
                             id));
        if (!source) return std::unexpected(api_error("PAPER_NOT_FOUND", "找不到要复制的试卷。"));
        // Makes sure that what is copied is the version the caller had in view.
        if (source->row_version != base_row_version) return std::unexpected(version_conflict());
        ASSIGN_OR_RETURN(auto rows, sql_all<PaperItemRecordRow>(
                                        c,
                                        "SELECT id, source_question_id, position, question_type, subject_id_snapshot, "
                                        "chapter_id_snapshot, tag_ids_snapshot_json, snapshot_schema_version, "
                                        "snapshot_json, source_content_version, source_exact_fingerprint FROM "
                                        "paper_items WHERE paper_id = ? ORDER BY position, id",
                                        id));
        const std::string title = copy_paper_title(source->title);
        SignedPaper from = signed_paper(source->title, *source);
        SignedPaper to = signed_paper(title, *source);
        std::vector<CopiedItem> items;
        items.reserve(rows.size());
        for (auto& row : rows) {
            auto snapshot = parse_question_json(row.snapshot_json);
            if (!snapshot) {
                return std::unexpected(
                    api_error("PAPER_SNAPSHOT_CORRUPTED", "复制来源中的题目快照无法读取：" + snapshot.error()));
            }
            // The two lists describe the same items at the same indexes and differ only in the
            // ids. The row and snapshot are read here before the next lines move them away.
            from.items.push_back({row.id, snapshot->content_version, snapshot->updated_at});
            to.items.push_back({base::new_uuid_v7(), snapshot->content_version, snapshot->updated_at});
            items.push_back({std::move(row), *std::move(snapshot)});
        }
        // Carried from the start, so that the copy's layout is current wherever it is opened.
        std::optional<std::string> layout_json = source->layout_json;
        // Rewrites the layout from the source's title and item ids to the copy's. A source without
        // a layout gives a copy without one.
        if (layout_json) layout_json = carried_layout_json(*layout_json, from, to);
        // The layout keeps the source's update time, while the other times are new. saved_at_ms is
        // NULL because the copy has not been saved as a finished paper.
        RETURN_IF_ERROR(sql_run(
            c,
            "INSERT INTO papers (id, title, composition_mode, paper_status, generation_config_json, "
            "subject_summary_text, preferred_template_id, export_content_mode, proposed_export_filename, "
            "proposed_export_directory, layout_json, layout_updated_at_ms, row_version, created_at_ms, updated_at_ms, "
            "saved_at_ms, last_saved_at_ms) VALUES (?, ?, ?, 'draft', ?, ?, ?, ?, NULL, NULL, ?, ?, 1, ?, ?, NULL, ?)",
            new_id, title, source->composition_mode, source->generation_config_json, source->subject_summary_text,
            source->preferred_template_id, source->export_content_mode, layout_json, source->layout_updated_at_ms, now,
            now, now));
        for (std::size_t index = 0; index < items.size(); ++index) {
            const auto& [item, snapshot] = items[index];
            // This must be the id that was given to carried_layout_json. Making a new one here
            // would leave the layout tied to items that do not exist.
            const std::string& item_id = to.items[index].id;
            RETURN_IF_ERROR(ensure_paper_item_images_ready(c, snapshot));
            // The source version and fingerprint are copied from the row, not compared with the
            // bank again. Usage is NULL and the bank question is not marked, since a draft is not
            // a use; saving the copy as a finished paper records it through insert_item.
            RETURN_IF_ERROR(sql_run(
                c,
                "INSERT INTO paper_items (id, paper_id, source_question_id, position, question_type, "
                "subject_id_snapshot, chapter_id_snapshot, tag_ids_snapshot_json, snapshot_schema_version, "
                "snapshot_json, source_content_version, source_exact_fingerprint, usage_recorded_at_ms, "
                "created_at_ms, updated_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, NULL, ?, ?)",
                item_id, new_id, item.source_question_id, item.position, item.question_type, item.subject_id_snapshot,
                item.chapter_id_snapshot, item.tag_ids_snapshot_json, item.snapshot_schema_version, item.snapshot_json,
                item.source_content_version, item.source_exact_fingerprint, now, now));
            RETURN_IF_ERROR(insert_paper_item_resource_refs(c, item_id, snapshot.resource_refs, now));
        }
        std::string details = "{\"sourcePaperId\":";
        codec::write_json_string(details, id);
        details.push_back('}');
        RETURN_IF_ERROR(
            log_paper_operation(c, app_version, now, "paper.copy", new_id, "复制试卷为可编辑草稿", std::move(details)));
        return read_back(c, new_id, "复制后未能读取试卷");
    });
}

// Checks the whole batch before the first delete: size, ids and duplicates outside the
// transaction, existence and versions inside it.
ApiResult<void> delete_papers_checked(db::ConnectionPool& pool, std::span<const PaperDeleteRequestApi> requests,
                                      std::string_view app_version) {
    // Nothing to delete counts as success, with no transaction and no audit entry.
    if (requests.empty()) return {};
    if (requests.size() > kPaperDeleteBatchLimit) {
        return std::unexpected(
            validation_error("一次最多删除 " + std::to_string(kPaperDeleteBatchLimit) + " 份试卷。"));
    }
    std::unordered_set<std::string_view> seen;
    seen.reserve(requests.size());
    for (const auto& request : requests) {
        RETURN_IF_ERROR(parse_uuid_field(request.id, "试卷 ID"));
        // A repeated id would pass the version check twice, but its second delete would remove no
        // row and be reported as a version conflict. Refusing it here gives the real reason.
        if (!seen.insert(request.id).second) return std::unexpected(validation_error("批量删除中包含重复的试卷。"));
    }
    const std::int64_t now = db::now_unix_ms();
    return in_write_transaction(pool, [&](db::Connection& c) -> ApiResult<void> {
        // A separate pass over all requests: if the third of three papers is out of date, the
        // error is returned before the first is deleted.
        for (const auto& request : requests) {
            ASSIGN_OR_RETURN(const auto version,
                             sql_optional<std::int64_t>(c, "SELECT row_version FROM papers WHERE id = ?", request.id));
            if (!version) return std::unexpected(api_error("PAPER_NOT_FOUND", "找不到要删除的试卷。"));
            if (*version != request.base_row_version) return std::unexpected(version_conflict());
        }
        // Each deleted paper gets its own audit entry, and this shared text shows how many went
        // together.
        const std::string details = "{\"batchSize\":" + std::to_string(requests.size()) + "}";
        for (const auto& request : requests) {
            ASSIGN_OR_RETURN(const std::int64_t removed,
                             sql_changes(c, "DELETE FROM papers WHERE id = ? AND row_version = ?", request.id,
                                         request.base_row_version));
            if (removed != 1) return std::unexpected(version_conflict());
            RETURN_IF_ERROR(
                log_paper_operation(c, app_version, now, "paper.delete", request.id, "永久删除试卷及其快照", details));
        }
        return {};
    });
}

ApiResult<PageApi<PaperSummaryApi>> list_paper_page(db::ConnectionPool& pool, const PaperFiltersApi& filters) {
    if (filters.status != "all" && filters.status != "draft" && filters.status != "saved") {
        return std::unexpected(validation_error("试卷列表状态筛选无效。"));
    }
    // NFKC folds compatibility forms, so a full-width "２" in the keyword searches as "2". The
    // limit below applies to the result in bytes, where a common Chinese character takes three.
    const std::string search = base::trim_then_nfkc(filters.keyword);
    // Longer patterns are refused by SQLite itself, in its English words.
    if (search.size() > kPaperKeywordByteLimit)
        return std::unexpected(validation_error("试卷搜索关键词过长，请缩短后重试。"));
    const std::string pattern = "%" + search + "%";
    // Out-of-range paging is corrected, not refused: page 0 becomes 1, and the size is brought
    // between 1 and the limit. The result reports the corrected values.
    const std::uint32_t page = filters.page == 0 ? 1 : filters.page;
    const std::uint32_t page_size = std::clamp<std::uint32_t>(filters.page_size, 1, kPaperPageSizeLimit);
    // Page 3 with 20 per page skips 40 rows. The page is widened before the multiplication,
    // because a large page number would wrap around in 32 bits.
    const std::int64_t offset = (static_cast<std::int64_t>(page) - 1) * page_size;
    ASSIGN_OR_RETURN(auto connection, checked(pool.acquire()));
    PageApi<PaperSummaryApi> result;
    result.page = page;
    result.page_size = page_size;
    // Repeats the filter of the page query below. The two conditions have to stay alike, or the
    // total would not fit the pages.
    ASSIGN_OR_RETURN(result.total,
                     sql_one<std::int64_t>(*connection,
                                           "SELECT COUNT(*) FROM papers WHERE (? = 'all' OR paper_status = ?) AND "
                                           "(? = '' OR title LIKE ?)",
                                           filters.status, filters.status, search, pattern));
    // Saved papers sort by their first saved time, or the update time if that is missing, and
    // drafts by their update time. A paper saved at 100 and updated at 500 comes after a draft
    // updated at 300. The id breaks ties, so that equal times do not shift rows between pages. The
    // outer query repeats the order because SQL does not promise to keep a subquery's.
    ASSIGN_OR_RETURN(
        auto rows,
        sql_all<PaperListRow>(
            *connection,
            // The page is cut first and counted after: a count in the sorted rows would run for
            // every matching paper, not only for the page's.
            "SELECT p.id, p.title, p.composition_mode, p.paper_status, p.subject_summary_text, (SELECT COUNT(*) FROM "
            "paper_items pi WHERE pi.paper_id = p.id) AS question_count, p.row_version, p.created_at_ms, "
            "p.updated_at_ms, p.saved_at_ms, p.last_saved_at_ms FROM (SELECT id, title, composition_mode, "
            "paper_status, subject_summary_text, row_version, created_at_ms, updated_at_ms, saved_at_ms, "
            "last_saved_at_ms FROM papers WHERE (? = 'all' OR paper_status = ?) AND (? = '' OR title LIKE ?) ORDER BY "
            "CASE WHEN paper_status = 'saved' THEN COALESCE(saved_at_ms, updated_at_ms) ELSE updated_at_ms END DESC, "
            "id LIMIT ? OFFSET ?) p ORDER BY CASE WHEN p.paper_status = 'saved' THEN COALESCE(p.saved_at_ms, "
            "p.updated_at_ms) ELSE p.updated_at_ms END DESC, p.id",
            filters.status, filters.status, search, pattern, static_cast<std::int64_t>(page_size), offset));
    result.items.reserve(rows.size());
    for (auto& row : rows) {
        // The values are matched by position, so their order has to follow the member order of
        // PaperSummaryApi; two swapped times would still compile.
        result.items.push_back(PaperSummaryApi{std::move(row.id), std::move(row.title), std::move(row.composition_mode),
                                               std::move(row.paper_status), std::move(row.subject_summary_text),
                                               row.question_count, row.row_version, row.created_at_ms,
                                               row.updated_at_ms, row.saved_at_ms, row.last_saved_at_ms});
    }
    return result;
}

}  // namespace kevrano::api
