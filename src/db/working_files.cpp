#include "db/working_files.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace kevrano::db {
namespace {

// The Unix milliseconds of a lower-case hyphenated version-7 UUID, or nothing.
std::optional<std::int64_t> uuid7_ms(std::string_view text) {
    if (text.size() != 36 || text[14] != '7') return std::nullopt;
    std::int64_t ms = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return std::nullopt;
            continue;
        }
        const bool digit = c >= '0' && c <= '9', letter = c >= 'a' && c <= 'f';
        if (!digit && !letter) return std::nullopt;
        if (i < 13) ms = ms * 16 + (digit ? c - '0' : c - 'a' + 10);
    }
    return ms;
}

}  // namespace

bool is_working_file_name(std::string_view name) {
    if (name.ends_with(".partial")) return true;
    if (!name.starts_with('.')) return false;
    constexpr std::array<std::string_view, 4> kPrefixes = {".backup-snapshot-", ".restore-state-",
                                                           ".kevrano-write-probe-", ".kx-delete-"};
    for (std::string_view prefix : kPrefixes)
        if (name.starts_with(prefix)) return true;
    constexpr std::array<std::string_view, 4> kSuffixes = {".partial.rmz", ".tmp", ".importing", ".configuring"};
    for (std::string_view suffix : kSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix)) return true;
    return name.find(".tmp-") != std::string_view::npos;
}

bool is_template_tombstone_name(std::string_view name) {
    constexpr std::string_view kPrefix = ".kx-delete-", kSuffix = ".tombstone";
    return name.size() == kPrefix.size() + 36 + kSuffix.size() && name.starts_with(kPrefix) &&
           name.ends_with(kSuffix) && uuid7_ms(name.substr(kPrefix.size(), 36));
}

bool is_stale_output_temporary(std::string_view name, std::chrono::system_clock::time_point before) {
    if (!name.starts_with('.')) return false;
    std::string_view rest;
    if (name.ends_with(".partial.rmz"))
        rest = name.substr(0, name.size() - 12);
    else if (name.ends_with(".tmp"))
        rest = name.substr(0, name.size() - 4);
    else
        return false;
    if (rest.size() < 38) return false;
    const auto ms = uuid7_ms(rest.substr(rest.size() - 36));
    rest.remove_suffix(36);
    if (rest.ends_with(".kevrano-"))
        rest.remove_suffix(9);
    else if (rest.ends_with('.'))
        rest.remove_suffix(1);
    else
        return false;
    // ".{name}" with a name of at least one byte.
    if (!ms || rest.size() < 2) return false;
    const auto made = std::chrono::system_clock::time_point(std::chrono::milliseconds(*ms));
    return made < before;
}

}  // namespace kevrano::db
