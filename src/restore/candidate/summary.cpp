/*
 * Proves a candidate data root in two stages before returning its identity and counts. The
 * database is validated first, then opened again to read the list of managed files and four
 * totals, and that connection is closed before the first managed file is inspected. The list then
 * moves into a job on the blocking pool, which checks one file after another and stops at the
 * first fault. Faults come back as RestoreError values, so a caller gets either a complete summary
 * or one failure, never half-filled counts.
 */
#include "restore/candidate/summary.hpp"

#include <fcntl.h>

#include <cerrno>
#include <exception>
#include <tuple>

#include "base/file_digest.hpp"
#include "base/task_pools.hpp"
#include "platform/descriptor.hpp"
#include "platform/safe_files.hpp"
#include "db/migrations.hpp"
#include "restore/candidate/database_checks.hpp"

namespace kevrano::restore {

namespace fs = std::filesystem;

namespace {

std::unexpected<RestoreError> database_error(const db::SqlError& error) {
    return restore_failure(RestoreFault::database_error, "本地数据库操作失败：" + error.message);
}

// One row shape serves both tables. Their own column names differ, so each query renames them with
// AS to the names in columns(), and the two must be changed together.
struct ManagedFileRow {
    std::string path;
    db::Blob digest;
    std::int64_t size = 0;

    static constexpr auto columns() {
        return std::tuple{db::column("path", &ManagedFileRow::path), db::column("digest", &ManagedFileRow::digest),
                          db::column("size", &ManagedFileRow::size)};
    }
};

// Appends one check per row. If a negative size stops it midway, `checks` keeps the rows before
// it; verify_candidate_files returns the error and drops that partial list.
RestoreResult<void> append_checks(db::Connection& connection, std::string_view sql, CandidateFileCheck::Kind kind,
                                  std::vector<CandidateFileCheck>& checks) {
    auto rows = connection.query_all<ManagedFileRow>(sql);
    if (!rows) return database_error(rows.error());
    for (auto& row : *rows) {
        if (row.size < 0) {
            return restore_failure(RestoreFault::file_size_invalid,
                                   std::string(candidate_file_kind_text(kind)) + "文件大小记录无效。");
        }
        checks.push_back({std::move(row.path), std::move(row.digest), row.size, kind});
    }
    return {};
}

// Plain names joined by "/"; "." inside and repeated "/" are dropped. Nothing when unsafe.
std::optional<std::vector<std::string>> safe_components(std::string_view path) {
    // A leading "/" must go here, because appending an absolute path to `folder` with /= would
    // replace the folder instead of extending it.
    if (path.empty() || path.find('\\') != std::string_view::npos || path.front() == '/') return std::nullopt;
    std::vector<std::string> components;
    bool first = true;
    // For "img//a/./b.png" the parts are "img", "", "a", "." and "b.png", giving {img, a, b.png}.
    // With no "/" left, find returns npos and min cuts it to the size, so start becomes size + 1
    // and the loop ends. After a trailing "/" start equals the size, and the empty part is
    // skipped.
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "..") return std::nullopt;
        if (part == ".") {
            // A leading "." is refused while a later one is dropped: "./a.png" gives nothing,
            // "a/./b.png" gives {a, b.png}.
            if (first) return std::nullopt;
            continue;
        }
        // A drive prefix ("C:x.png") is not a name of this folder.
        if (first && part.size() >= 2 && part[1] == ':' && std::isalpha(static_cast<unsigned char>(part[0]))) {
            return std::nullopt;
        }
        first = false;
        components.emplace_back(part);
    }
    if (components.empty()) return std::nullopt;
    return components;
}


}  // namespace

std::string_view candidate_file_kind_text(CandidateFileCheck::Kind kind) {
    return kind == CandidateFileCheck::Kind::resource ? "资源" : "Word 模板";
}

// The sign test guards the cast, which would turn -1 into 18446744073709551615. Zero is a valid
// count.
RestoreResult<std::uint64_t> checked_summary_count(std::int64_t count, std::string_view label) {
    if (count < 0) return restore_failure(RestoreFault::summary_invalid, "恢复候选中的" + std::string(label) + "数量无效。");
    return static_cast<std::uint64_t>(count);
}

// Only builds the list; no managed file is opened yet. Resources count only when 'ready', the same
// condition as resource_count, while every word_templates row is listed whatever its state.
RestoreResult<std::vector<CandidateFileCheck>> verify_candidate_files(db::Connection& connection) {
    std::vector<CandidateFileCheck> checks;
    if (auto resources = append_checks(
            connection,
            "SELECT storage_rel_path AS path, sha256 AS digest, byte_size AS size FROM resources "
            "WHERE availability_status = 'ready'",
            CandidateFileCheck::Kind::resource, checks);
        !resources) {
        return std::unexpected(resources.error());
    }
    if (auto templates = append_checks(
            connection,
            "SELECT file_rel_path AS path, file_sha256 AS digest, file_byte_size AS size FROM word_templates",
            CandidateFileCheck::Kind::word_template, checks);
        !templates) {
        return std::unexpected(templates.error());
    }
    return checks;
}

// Works from cheap to costly: the record, the folder, each step of the path, the size, and last
// the contents. A bad digest length or path fails before the file system is touched, a wrong size
// before a byte is read.
RestoreResult<void> verify_restore_file(const fs::path& folder, const CandidateFileCheck& check) {
    const std::string kind(candidate_file_kind_text(check.kind));
    if (check.digest.size() != 32) {
        return restore_failure(RestoreFault::file_hash_invalid, kind + "记录的 SHA-256 长度无效。");
    }
    const auto components = safe_components(check.relative_path);
    if (!components) return restore_failure(RestoreFault::file_path_invalid, kind + "记录了不安全的相对路径。");
    auto root = platform::inspect_entry(folder);
    if (!root) {
        return restore_failure(RestoreFault::file_root_invalid, "无法检查" + kind + "目录：" + error_text(root.error()));
    }
    if (root->kind != platform::EntryKind::directory) {
        return restore_failure(RestoreFault::file_root_invalid, kind + "目录不是安全的真实目录。");
    }
    fs::path path = folder;
    // Each prefix is inspected in turn, since a link in a middle folder could lead out of `folder`
    // even when the last name is a plain file. O_NOFOLLOW below covers the last component only.
    for (const auto& component : *components) {
        path /= component;
        auto entry = platform::inspect_entry(path);
        if (!entry) {
            return restore_failure(RestoreFault::file_missing,
                                   kind + "文件“" + check.relative_path + "”缺失：" + error_text(entry.error()));
        }
        if (entry->kind == platform::EntryKind::symlink) {
            return restore_failure(RestoreFault::file_symlink_rejected, kind + "文件路径包含符号链接。");
        }
    }
    // Looked at again without following a link: the walk above may have raced a swap.
    auto final_entry = platform::inspect_entry(path);
    if (!final_entry) {
        return restore_failure(RestoreFault::file_missing, "无法检查" + kind + "文件：" + error_text(final_entry.error()));
    }
    if (final_entry->kind != platform::EntryKind::regular ||
        final_entry->size != static_cast<std::uint64_t>(check.size)) {
        return restore_failure(RestoreFault::file_size_mismatch, kind + "文件大小与数据库记录不一致。");
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return restore_failure(RestoreFault::file_open_failed,
                               "无法打开" + kind + "文件：" + error_text({errno, std::generic_category()}));
    }
    platform::Descriptor file(fd);
    const auto digest = base::sha256_of_open_file(file.get());
    if (!digest) {
        return restore_failure(RestoreFault::file_read_failed, "无法读取" + kind + "文件：" + error_text(digest.error()));
    }
    // Passing both ends of both ranges makes std::equal compare lengths too, so it cannot run past
    // the shorter digest.
    if (!std::equal(digest->begin(), digest->end(), check.digest.begin(), check.digest.end())) {
        return restore_failure(RestoreFault::file_hash_mismatch, kind + "文件内容与数据库 SHA-256 记录不一致。");
    }
    return {};
}

// An empty list passes without either root being inspected, so a missing folder is no fault while
// nothing is listed under it.
RestoreResult<void> verify_candidate_file_list(const std::vector<CandidateFileCheck>& checks,
                                               const fs::path& resources_root, const fs::path& templates_root) {
    for (const auto& check : checks) {
        const fs::path& folder = check.kind == CandidateFileCheck::Kind::resource ? resources_root : templates_root;
        if (auto verified = verify_restore_file(folder, check); !verified) return verified;
    }
    return {};
}

RestoreResult<void> run_candidate_file_verify_task(std::vector<CandidateFileCheck> checks, fs::path resources_root,
                                                   fs::path templates_root) {
    try {
        // The job owns its list and paths through the moved captures and borrows nothing from the
        // caller. A fault found in a file is returned with its own code; only an exception that
        // arrives here becomes file_verify_task_failed.
        return base::run_blocking([checks = std::move(checks), resources = std::move(resources_root),
                                   templates = std::move(templates_root)] {
            return verify_candidate_file_list(checks, resources, templates);
        });
    } catch (const std::exception& failure) {
        return restore_failure(RestoreFault::file_verify_task_failed,
                               std::string("恢复资源校验任务未能正常完成：") + failure.what());
    }
}

RestoreResult<RestoreCandidateSummary> summarize_restore_candidate(const fs::path& candidate_root,
                                                                   std::string_view expected_database_uuid) {
    const fs::path database_file = candidate_root / "database" / "kevrano.sqlite3";
    // Must come before the queries, which need the tables of the latest schema. The UUID and
    // version put in the summary below are the values required here, not read a second time.
    if (auto valid = validate_candidate_database(database_file, expected_database_uuid, db::kLatestSchemaVersion, true);
        !valid) {
        return std::unexpected(valid.error());
    }
    auto connection = open_candidate_connection(database_file);
    if (!connection) {
        return restore_failure(RestoreFault::database_open_failed,
                               "无法只读打开恢复候选数据库：" + connection.error().message);
    }
    RestoreCandidateSummary summary;
    summary.database_uuid = std::string(expected_database_uuid);
    summary.database_schema_version = db::kLatestSchemaVersion;
    auto listed = verify_candidate_files(*connection);
    RestoreResult<void> counted;
    if (listed) {
        const std::tuple<std::uint64_t RestoreCandidateSummary::*, const char*, const char*> counts[] = {
            {&RestoreCandidateSummary::question_count, "题目", "SELECT COUNT(*) FROM questions WHERE deleted_at_ms IS NULL"},
            {&RestoreCandidateSummary::paper_count, "历史试卷", "SELECT COUNT(*) FROM papers WHERE paper_status = 'saved'"},
            {&RestoreCandidateSummary::template_count, "Word 模板", "SELECT COUNT(*) FROM word_templates"},
            {&RestoreCandidateSummary::resource_count, "资源",
             "SELECT COUNT(*) FROM resources WHERE availability_status = 'ready'"},
        };
        // Each row pairs a summary field with its label and query, so a new total needs only a new
        // row. The first failure ends the loop and is kept in `counted`, which starts as success.
        for (const auto& [member, label, sql] : counts) {
            auto value = connection->query_one<std::int64_t>(sql);
            if (!value) {
                counted = database_error(value.error());
                break;
            }
            auto checked = checked_summary_count(*value, label);
            if (!checked) {
                counted = std::unexpected(checked.error());
                break;
            }
            summary.*member = *checked;
        }
    }
    // Closed before the results are examined, so a failed listing or count does not return with
    // the connection still in use. A listing error is reported ahead of a count error, and either
    // ahead of a close error.
    auto closed = connection->close();
    if (!listed) return std::unexpected(listed.error());
    if (!counted) return std::unexpected(counted.error());
    if (!closed) return database_error(closed.error());
    if (auto files = run_candidate_file_verify_task(std::move(*listed), candidate_root / "resources",
                                                    candidate_root / "templates");
        !files) {
        return std::unexpected(files.error());
    }
    return summary;
}

}  // namespace kevrano::restore
