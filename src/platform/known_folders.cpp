#include "platform/known_folders.hpp"

#include <cstdlib>

#include "platform/safe_files.hpp"

namespace kevrano::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kUserDirsLimit = 64 * 1024;
constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";

// An environment variable that holds an absolute path; empty and relative values count as unset.
std::optional<fs::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> base_folder(const char* variable, const char* below_home) {
    if (auto value = absolute_variable(variable)) return value;
    if (auto home = absolute_variable("HOME")) return *home / below_home;
    return std::nullopt;
}

void skip_blanks(std::string_view& text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// The quoted value of one `KEY="value"` line, backslash escapes undone.
std::optional<std::string> quoted_value(std::string_view line, std::string_view key) {
    skip_blanks(line);
    if (!line.starts_with(key)) return std::nullopt;
    line.remove_prefix(key.size());
    skip_blanks(line);
    if (line.empty() || line.front() != '=') return std::nullopt;
    line.remove_prefix(1);
    skip_blanks(line);
    if (line.empty() || line.front() != '"') return std::nullopt;
    line.remove_prefix(1);
    std::string value;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line[at] == '"') return value;
        if (line[at] == '\\' && at + 1 < line.size()) ++at;
        value.push_back(line[at]);
    }
    return std::nullopt;  // no closing quote
}

std::optional<fs::path> expand_home(std::string_view value, const fs::path& home) {
    constexpr std::string_view kHome = "$HOME";
    if (value.starts_with(kHome)) {
        value.remove_prefix(kHome.size());
        if (!value.empty() && value.front() != '/') return std::nullopt;  // "$HOMEX" is no folder of home
        if (!home.is_absolute()) return std::nullopt;
        while (value.starts_with('/')) value.remove_prefix(1);
        return value.empty() ? home : home / value;
    }
    if (!value.starts_with('/')) return std::nullopt;
    return fs::path(value);
}

std::optional<fs::path> documents_from_user_dirs_file() {
    const auto config = base_folder("XDG_CONFIG_HOME", ".config");
    if (!config) return std::nullopt;
    auto text = read_regular_file(*config / "user-dirs.dirs", kUserDirsLimit);
    if (!text) return std::nullopt;
    return documents_dir_from_user_dirs(*text, absolute_variable("HOME").value_or(fs::path()));
}

}  // namespace

std::optional<fs::path> documents_dir_from_user_dirs(std::string_view text, const fs::path& home) {
    std::optional<fs::path> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (auto value = quoted_value(line, kDocumentsKey)) {
            if (auto path = expand_home(*value, home)) found = std::move(path);
        }
    }
    return found;
}

FolderResult documents_folder() {
    if (auto value = absolute_variable("XDG_DOCUMENTS_DIR")) return *value;
    if (auto value = documents_from_user_dirs_file()) return *value;
    if (auto home = absolute_variable("HOME")) return *home / "Documents";
    return std::unexpected(std::string("无法确定文档目录：HOME 未设置为绝对路径。"));
}

FolderResult roaming_app_data_folder() {
    if (auto folder = base_folder("XDG_CONFIG_HOME", ".config")) return *folder;
    return std::unexpected(std::string("无法确定应用数据目录：XDG_CONFIG_HOME 与 HOME 均未设置为绝对路径。"));
}

FolderResult local_app_data_folder() {
    if (auto folder = base_folder("XDG_DATA_HOME", ".local/share")) return *folder;
    return std::unexpected(std::string("无法确定本地应用数据目录：XDG_DATA_HOME 与 HOME 均未设置为绝对路径。"));
}

}  // namespace kevrano::platform
