/*
 * Filters a menu in one pass and returns indexes, leaving the given items untouched. An item is
 * judged on its own first, by its name and then by its cleaned label; the separator rule comes
 * after that, because it depends on what has been kept so far.
 */
#include "shell/context_menu.hpp"

#include <algorithm>
#include <cctype>

namespace kevrano::shell {

namespace {

constexpr std::string_view kKeptNames[] = {
    "cut",
    "copy",
    "paste",
    "undo",
    "selectall",
    "moretools",
    "pastematchstyle",
    "pasteasplaintext",
    "pasteandmatchstyle",
};

// Compared with the result of clean_menu_label(), so an entry must already be in that form:
// lower-case, without "&" or dots. "Select All" here would match nothing.
constexpr std::string_view kKeptLabels[] = {
    "cut",
    "copy",
    "paste",
    "undo",
    "撤销",
    "剪切",
    "复制",
    "粘贴",
    "全选",
    "select all",
    "more tools",
    "更多工具",
    "粘贴为纯文本",
    "paste as plain text",
    "paste and match style",
};

bool contains(std::span<const std::string_view> list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string_view trim(std::string_view text) {
    // The cast matters: bytes of Chinese labels can be negative as char, and std::isspace is
    // undefined for those.
    const auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void erase_all(std::string& text, std::string_view what) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
}

bool kept(const MenuItemView& item) {
    if (item.separator || !item.name || !item.label) return true;
    if (contains(kKeptNames, ascii_lower(trim(*item.name)))) return true;
    return contains(kKeptLabels, clean_menu_label(*item.label));
}

}  // namespace

std::string clean_menu_label(std::string_view label) {
    std::string text(label);
    erase_all(text, "&");
    erase_all(text, "\u2026");
    erase_all(text, "...");
    // Trimming comes after the removals, so "Paste ..." loses the space before its dots too and
    // becomes "paste".
    return ascii_lower(trim(text));
}

std::vector<std::size_t> kept_menu_items(std::span<const MenuItemView> items) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!kept(items[i])) continue;
        // Compares with the last kept item, not the previous one: copy, separator, reload,
        // separator, paste gives 0, 1, 4, as the second separator follows the first once reload is
        // gone.
        if (items[i].separator && (out.empty() || items[out.back()].separator)) continue;
        out.push_back(i);
    }
    // One removal is enough, since two separators are never kept side by side.
    if (!out.empty() && items[out.back()].separator) out.pop_back();
    return out;
}

}  // namespace kevrano::shell
