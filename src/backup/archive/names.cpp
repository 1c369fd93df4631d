/*
 * Decides which names an archive may carry. check_archive_entry_name judges one name by itself:
 * length, separators, depth, and then each segment against path tricks and Windows rules.
 * check_archive_path_set judges a list, reducing each name to a comparison key and looking for
 * equal keys and for files that would also have to be folders. The two are independent, so a list
 * that passes the second has not had its single names checked.
 */
#include "backup/archive/names.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "base/name_key.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::backup {
namespace {

// ASCII letters alone change, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

BackupArchiveError name_rejected(std::string_view message, std::string_view name) {
    return archive_rejected_error(std::string(message) + quoted_name(name));
}

// The part before the first dot decides, so "com1.txt" is reserved like "COM1". The digits after
// COM or LPT are read as a number with an optional plus sign: "COM01" and "COM+1" both give 1 and
// are reserved, while "COM0" and "COM10" are not. A number too large for unsigned fails to parse
// and counts as not reserved.
bool is_reserved_device_stem(std::string_view segment) {
    const auto stem_end = segment.find('.');
    std::string stem(segment.substr(0, stem_end));
    if (stem.empty()) return false;
    std::ranges::transform(stem, stem.begin(), ascii_upper);
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
    if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
    std::string_view rest = std::string_view(stem).substr(3);
    if (rest.starts_with('+')) rest.remove_prefix(1);
    if (rest.empty() || !std::ranges::all_of(rest, [](char c) { return c >= '0' && c <= '9'; })) return false;
    unsigned value = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (error != std::errc() || end != rest.data() + rest.size() || value > 255) return false;
    return value >= 1 && value <= 9;
}

// The segment must not be empty, because back() is called on it; the caller refuses empty segments
// first.
bool is_windows_unsafe_segment(std::string_view segment) {
    if (segment.size() > 255 || segment.back() == ' ' || segment.back() == '.') return true;
    for (unsigned char c : segment) {
        if (c < 0x20 || c == 0x7F) return true;
        if (std::string_view("\"*:<>?|").find(static_cast<char>(c)) != std::string_view::npos) return true;
    }
    // U+0080..U+009F are the two-byte sequences C2 80 .. C2 9F.
    for (std::size_t i = 0; i + 1 < segment.size(); ++i) {
        const auto lead = static_cast<unsigned char>(segment[i]);
        const auto next = static_cast<unsigned char>(segment[i + 1]);
        if (lead == 0xC2 && next >= 0x80 && next <= 0x9F) return true;
    }
    return false;
}

template <class Name>
ArchiveResult<void> check_path_set(std::span<const Name> names) {
    std::set<std::string, std::less<>> keys;
    for (const auto& name : names) {
        std::string key = archive_path_key(name);
        if (keys.contains(key))
            return std::unexpected(name_rejected("archive contains duplicate or case/Unicode-ambiguous path ", name));
        // Walks up the parents of the key: for "a/b/c" it looks up "a/b", then "a". NFKC can turn
        // a full-width slash into a plain one, so a key may begin with '/'. At position 0 the walk
        // has to stop, since slash - 1 would wrap around and start the search again from the end.
        for (auto slash = key.rfind('/'); slash != std::string::npos;
             slash = slash == 0 ? std::string::npos : key.rfind('/', slash - 1)) {
            const std::string_view parent = std::string_view(key).substr(0, slash);
            if (keys.contains(parent))
                return std::unexpected(archive_rejected_error("archive path " + quoted_name(name) +
                                                              " conflicts with a file at parent path " +
                                                              quoted_name(parent)));
        }
        // Names come in no fixed order, so a child may have been stored before its parent. Keys
        // that share a prefix are neighbours in the sorted set, so the first key not below the
        // prefix settles it. The slash matters: for "a", the key "a/b" is a clash and "ab" is not.
        const std::string prefix = key + "/";
        if (auto child = keys.lower_bound(prefix); child != keys.end() && child->starts_with(prefix))
            return std::unexpected(archive_rejected_error("archive path " + quoted_name(name) +
                                                          " conflicts with child path " + quoted_name(*child)));
        keys.insert(std::move(key));
    }
    return {};
}

}  // namespace

// A leading dot does not start an extension, so a file named just ".rmz" is refused, while "x.RMZ"
// passes and "x.rmz.zip" does not.
bool has_backup_extension(const std::filesystem::path& path) {
    const std::string name = path.filename().native();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    return extension.size() == 3 && base::is_valid_utf8(extension) && ascii_lowered(extension) == "rmz";
}

ArchiveResult<void> check_backup_extension(const std::filesystem::path& path) {
    if (has_backup_extension(path)) return {};
    return std::unexpected(archive_path_invalid_input("backup filename must use the .rmz extension: ", path));
}

ArchiveResult<void> check_archive_entry_name(std::string_view name, const BackupLimits& limits) {
    if (name.empty() || name.size() > limits.max_entry_name_bytes)
        return std::unexpected(name_rejected("archive entry path length is invalid: ", name));
    if (name.front() == '/' || name.front() == '\\' || name.find('\\') != std::string_view::npos)
        return std::unexpected(name_rejected("archive entry uses an absolute or ambiguous path: ", name));
    // Lowering first lets one spelling of each code cover both cases, such as "%2F" and "%2f".
    const std::string lowered = ascii_lowered(name);
    for (const char* encoded : {"%2f", "%5c", "%00"})
        if (lowered.find(encoded) != std::string::npos)
            return std::unexpected(name_rejected("archive entry contains an encoded separator or NUL: ", name));
    // Segments are one more than slashes, so a limit of 64 allows 63 slashes.
    if (static_cast<std::uint64_t>(std::ranges::count(name, '/')) + 1 > limits.max_source_depth)
        return std::unexpected(name_rejected("archive entry is nested too deeply: ", name));
    std::size_t start = 0;
    for (;;) {
        const auto end = name.find('/', start);
        const std::string_view segment = name.substr(start, end == std::string_view::npos ? name.npos : end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return std::unexpected(name_rejected("archive entry contains an empty, '.' or '..' path segment: ", name));
        if (is_windows_unsafe_segment(segment))
            return std::unexpected(name_rejected("archive entry contains a Windows-unsafe path segment: ", name));
        if (is_reserved_device_stem(segment))
            return std::unexpected(name_rejected("archive entry uses a reserved Windows device name: ", name));
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string archive_path_key(std::string_view name) { return base::nfkc_lower_each_code_point(name); }

ArchiveResult<void> check_archive_path_set(std::span<const std::string> names) { return check_path_set(names); }
ArchiveResult<void> check_archive_path_set(std::span<const std::string_view> names) { return check_path_set(names); }

}  // namespace kevrano::backup
