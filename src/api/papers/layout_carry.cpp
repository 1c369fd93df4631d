#include "api/papers/layout_carry.hpp"

#include <unordered_map>

#include "base/codec/json_text.hpp"

namespace kevrano::api {

namespace {

using base::codec::Json;

constexpr std::string_view kFormulaIdPrefix = "paper-formula:";

// The page hashes its JavaScript string, so a code point above U+FFFF counts as its two
// surrogates. The text is well-formed UTF-8 (titles are checked when saved).
std::uint32_t fnv1a32_utf16(std::string_view text) {
    std::uint32_t hash = 0x811c9dc5u;
    const auto mix = [&](std::uint32_t unit) {
        hash ^= unit;
        hash *= 0x01000193u;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code_point = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            code_point = (code_point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        if (code_point < 0x10000) {
            mix(code_point);
        } else {
            code_point -= 0x10000;
            mix(0xD800 + (code_point >> 10));
            mix(0xDC00 + (code_point & 0x3FF));
        }
    }
    return hash;
}

using ItemIds = std::unordered_map<std::string, std::string>;

// Moves every reference to an item in the value to the item's new id; true when one moved.
bool move_item_ids(Json& value, const ItemIds& ids) {
    bool moved = false;
    if (value.is_array()) {
        for (auto& entry : value) moved |= move_item_ids(entry, ids);
        return moved;
    }
    if (!value.is_object()) return false;
    for (auto& [key, entry] : value.items()) {
        if (!entry.is_string()) {
            moved |= move_item_ids(entry, ids);
            continue;
        }
        const std::string& text = entry.get_ref<const std::string&>();
        if (key == "paperItemId") {
            if (const auto found = ids.find(text); found != ids.end()) {
                entry = found->second;
                moved = true;
            }
        } else if (key == "externalId" && text.starts_with(kFormulaIdPrefix)) {
            // paper-formula:<item id>[:<the formula's place in the item>]
            const std::size_t end = text.find(':', kFormulaIdPrefix.size());
            const std::size_t id_end = end == std::string::npos ? text.size() : end;
            const auto found = ids.find(text.substr(kFormulaIdPrefix.size(), id_end - kFormulaIdPrefix.size()));
            if (found != ids.end()) {
                entry = std::string(kFormulaIdPrefix) + found->second + text.substr(id_end);
                moved = true;
            }
        }
    }
    return moved;
}

}  // namespace

std::string paper_layout_signature(const SignedPaper& paper) {
    std::string parts(paper.title);
    parts.append("|").append(paper.export_content_mode).append("|").append(paper.preferred_template_id.value_or(""));
    for (std::size_t position = 0; position < paper.items.size(); ++position) {
        const SignedPaperItem& item = paper.items[position];
        parts.append("|").append(item.id).append(":").append(std::to_string(position));
        parts.append(":").append(std::to_string(item.content_version));
        parts.append(":").append(std::to_string(item.updated_at));
    }
    static constexpr char kHex[] = "0123456789abcdef";
    const std::uint32_t hash = fnv1a32_utf16(parts);
    std::string hex(8, '0');
    for (int digit = 7, shift = 0; digit >= 0; --digit, shift += 4) hex[digit] = kHex[(hash >> shift) & 0xF];
    return "paper-v1:" + std::to_string(paper.items.size()) + ":" + hex;
}

std::string carried_layout_json(std::string_view layout_json, const SignedPaper& from, const SignedPaper& to) {
    auto layout = base::codec::parse_json(layout_json);
    if (!layout || !layout->is_object() || from.items.size() != to.items.size()) return std::string(layout_json);
    bool changed = false;
    if (const auto signature = layout->find("sourceSignature");
        signature != layout->end() && signature->is_string() &&
        signature->get_ref<const std::string&>() == paper_layout_signature(from)) {
        *signature = paper_layout_signature(to);
        changed = true;
    }
    if (const auto data = layout->find("data"); data != layout->end()) {
        ItemIds ids;
        for (std::size_t i = 0; i < from.items.size(); ++i)
            if (from.items[i].id != to.items[i].id) ids.emplace(from.items[i].id, to.items[i].id);
        changed |= move_item_ids(*data, ids);
    }
    return changed ? base::codec::json_value_text(*layout) : std::string(layout_json);
}

}  // namespace kevrano::api
