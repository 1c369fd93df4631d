#include "db/working_files.hpp"

#include <array>

#include "platform/directory_handle.hpp"
#include "platform/process_start.hpp"

namespace kevrano::db {
namespace {

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

bool all_of(std::string_view text, bool (*test)(char)) {
    for (char c : text)
        if (!test(c)) return false;
    return true;
}

// The 12 leading digits of a version-7 UUID are its milliseconds.
std::int64_t leading_ms(std::string_view digits) {
    std::int64_t ms = 0;
    for (char c : digits.substr(0, 12)) ms = ms * 16 + (c <= '9' ? c - '0' : c - 'a' + 10);
    return ms;
}

// "{uuid7} as 32 digits without hyphens".
std::optional<std::int64_t> simple_uuid7_ms(std::string_view text) {
    if (text.size() != 32 || text[12] != '7' || !all_of(text, is_lower_hex)) return std::nullopt;
    return leading_ms(text);
}

struct FixedForm {
    std::string_view prefix, suffix;
};

// Names of the data root's own working folders: a fixed prefix, the UUID, a fixed suffix.
constexpr std::array<FixedForm, 10> kFixedForms = {{
    {".backup-snapshot-", ".sqlite3"},
    {".backup-snapshot-", ".sqlite3-journal"},
    {".backup-snapshot-", ".sqlite3-wal"},
    {".backup-snapshot-", ".sqlite3-shm"},
    {".restore-state-", ".tmp"},
    {".cloud-write-", ".tmp"},
    {".cloud-resource-", ".tmp"},
    {".kevrano-write-probe-", ""},
    {".kx-delete-", ".tombstone"},
    {".data-move-state-", ".tmp"},
}};

std::optional<WorkingFileName> fixed_form(std::string_view name) {
    for (const FixedForm& form : kFixedForms) {
        if (name.size() < form.prefix.size() + form.suffix.size() || !name.starts_with(form.prefix) ||
            !name.ends_with(form.suffix))
            continue;
        const std::string_view id =
            name.substr(form.prefix.size(), name.size() - form.prefix.size() - form.suffix.size());
        const auto ms = form.prefix == ".data-move-state-" ? simple_uuid7_ms(id) : uuid7_ms(id);
        if (ms) return WorkingFileName{false, ms};
    }
    return std::nullopt;
}

// ".{name}.{uuid7}{suffix}", and ".{name}.kevrano-{uuid7}.tmp" of the paper writer.
std::optional<WorkingFileName> beside_destination(std::string_view name) {
    struct Suffix {
        std::string_view text;
        bool output;
    };
    constexpr std::array<Suffix, 4> kSuffixes = {
        {{".partial.rmz", true}, {".tmp", true}, {".importing", false}, {".configuring", false}}};
    for (const Suffix& suffix : kSuffixes) {
        if (!name.ends_with(suffix.text)) continue;
        std::string_view rest = name.substr(0, name.size() - suffix.text.size());
        if (rest.size() < 36) return std::nullopt;
        const auto ms = uuid7_ms(rest.substr(rest.size() - 36));
        rest.remove_suffix(36);
        if (suffix.text == ".tmp" && rest.ends_with(".kevrano-"))
            rest.remove_suffix(9);
        else if (rest.ends_with('.'))
            rest.remove_suffix(1);
        else
            return std::nullopt;
        if (!ms || rest.size() < 2) return std::nullopt;
        return WorkingFileName{suffix.output, ms};
    }
    return std::nullopt;
}

// ".kevrano-migration-{ms}-{uuid7}.sqlite3" and its side files: the copy an upgrade migrates,
// which a kill before its switch leaves beside the live file.
std::optional<WorkingFileName> migration_candidate(std::string_view name) {
    constexpr std::string_view kPrefix = ".kevrano-migration-";
    constexpr std::string_view kFile = ".sqlite3";
    if (!name.starts_with(kPrefix)) return std::nullopt;
    std::string_view rest = name.substr(kPrefix.size());
    for (const std::string_view side : {"-journal", "-wal", "-shm"})
        if (rest.ends_with(side)) {
            rest.remove_suffix(side.size());
            break;
        }
    if (!rest.ends_with(kFile)) return std::nullopt;
    rest.remove_suffix(kFile.size());
    const std::size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string_view::npos || rest.size() != dash + 1 + 36) return std::nullopt;
    if (!all_of(rest.substr(0, dash), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    const auto ms = uuid7_ms(rest.substr(dash + 1));
    if (!ms) return std::nullopt;
    return WorkingFileName{false, ms};
}

// ".{name}.tmp-{16 hex digits}", or "p" and the process id where the system gave no randomness.
bool replaced_record(std::string_view name) {
    const std::size_t at = name.rfind(".tmp-");
    if (at == std::string_view::npos || at < 2) return false;
    const std::string_view random = name.substr(at + 5);
    const bool digits = random.size() == 16 && all_of(random, is_lower_hex);
    const bool pid = random.size() > 1 && random.size() <= 11 && random[0] == 'p' &&
                     all_of(random.substr(1), [](char c) { return c >= '0' && c <= '9'; });
    return digits || pid;
}

}  // namespace

std::optional<std::int64_t> uuid7_ms(std::string_view text) {
    if (text.size() != 36 || text[14] != '7') return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen ? text[i] != '-' : !is_lower_hex(text[i])) return std::nullopt;
    }
    std::string digits(text.substr(0, 8));
    digits += text.substr(9, 4);
    return leading_ms(digits);
}

std::optional<WorkingFileName> parse_working_file_name(std::string_view name) {
    if (!name.starts_with('.')) return std::nullopt;
    if (auto fixed = fixed_form(name)) return fixed;
    if (auto beside = beside_destination(name)) return beside;
    if (auto candidate = migration_candidate(name)) return candidate;
    if (replaced_record(name)) return WorkingFileName{};
    return std::nullopt;
}

bool is_working_file_name(std::string_view name) { return parse_working_file_name(name).has_value(); }

bool is_template_tombstone_name(std::string_view name) {
    constexpr std::string_view kPrefix = ".kx-delete-", kSuffix = ".tombstone";
    return name.size() == kPrefix.size() + 36 + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix) && uuid7_ms(name.substr(kPrefix.size(), 36));
}

bool is_staged_image_name(std::string_view name) {
    return name.size() == 64 + 8 && name.ends_with(".partial") && all_of(name.substr(0, 64), is_lower_hex);
}

bool is_stale_working_file(const platform::DirectoryHandle& folder, std::string_view name, bool outputs_only) {
    const auto form = parse_working_file_name(name);
    if (!form || (outputs_only && !form->beside_output)) return false;
    const auto started = platform::process_start_time().time_since_epoch();
    const auto started_ms = std::chrono::duration_cast<std::chrono::milliseconds>(started).count();
    if (form->made_ms && *form->made_ms >= started_ms) return false;
    // A writer that is still at work keeps its file fresh.
    auto info = folder.inspect_entry(name);
    return info && info->kind == platform::EntryKind::regular &&
           info->modified_ns < std::chrono::duration_cast<std::chrono::nanoseconds>(started).count();
}

}  // namespace kevrano::db
