#include "api/docx/omml_tree.hpp"

#include <algorithm>

#include "api/docx/omml_characters.hpp"
#include "api/docx/omml_latex.hpp"
#include "base/unicode_text.hpp"
#include "base/xml/xml_reader.hpp"

namespace kevrano::api::omml {
namespace {

namespace xml = base::xml;
using docx::DocxPackageError;
using docx::DocxResult;

bool draws_own_character(std::string_view name) {
    return name == "nary" || name == "d" || name == "groupChr" || name == "acc";
}

// The attributes the conversion reads: m:val, w:char and w:font of a symbol (w:sym), and the
// w:fldCharType of a field character.
struct Attributes {
    std::optional<std::string> val;
    std::optional<std::string> character;
    std::optional<std::string> font;
    std::optional<std::string> field_char_type;
};

DocxResult<Attributes> read_attributes(const xml::XmlReader& reader, const xml::Event& tag) {
    Attributes out;
    auto cursor = reader.attributes(tag);
    while (true) {
        auto attribute = cursor.next();
        if (!attribute) return std::unexpected(xml_error(attribute.error().position, attribute.error().message));
        if (!*attribute) return out;
        const std::string_view name = xml::local_name((*attribute)->key);
        auto* slot = name == "val"           ? &out.val
                     : name == "char"        ? &out.character
                     : name == "font"        ? &out.font
                     : name == "fldCharType" ? &out.field_char_type
                                             : nullptr;
        if (slot == nullptr || *slot) continue;
        auto value = xml::normalize_attribute_value((*attribute)->raw_value, reader.offset());
        if (!value) return std::unexpected(xml_error(value.error().position, value.error().message));
        *slot = std::move(*value);
    }
}

// The character a w:sym inside a run stands for: a code in the Symbol font's private range is
// that font's character, any other code is itself; nothing when it says no character.
std::string symbol_text(const Attributes& attributes) {
    if (!attributes.character || attributes.character->empty() || attributes.character->size() > 6) return {};
    char32_t code = 0;
    for (const char c : *attributes.character) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return {};
        code = code * 16 + static_cast<char32_t>(digit);
    }
    if (code >= 0xF000 && code <= 0xF0FF) {
        const bool symbol_font = attributes.font && base::trim_unicode_white_space(*attributes.font) == "Symbol";
        const auto mapped = symbol_font ? symbol_font_character(code - 0xF000) : std::nullopt;
        if (!mapped) return {};
        code = *mapped;
    }
    if (code < 0x20 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
    std::string out;
    append_utf8(out, code);
    return out;
}

void follow_field(std::vector<bool>& fields, const std::optional<std::string>& type) {
    if (type == "begin") {
        fields.push_back(true);
    } else if (type == "separate") {
        if (!fields.empty()) fields.back() = false;
    } else if (type == "end") {
        if (!fields.empty()) fields.pop_back();
    }
}

}  // namespace

DocxPackageError xml_error(std::uint64_t position, std::string message) {
    return DocxPackageError::xml(std::string(kOmmlPartName), position, std::move(message));
}

DocxResult<Tree> read_tree(std::string_view source) {
    Tree tree;
    tree.nodes.push_back(Node{"", {}, {}, {}});
    std::vector<std::size_t> open{0};
    std::vector<std::size_t> text_elements;  // open "t" elements; text goes to the outermost
    // The fields open at this point, innermost last: true while one still reads its instruction.
    // Word shows a field's result, and a field inside another's instruction shows nothing.
    std::vector<bool> fields;
    auto in_instruction = [&] { return std::ranges::find(fields, true) != fields.end(); };
    xml::XmlReader reader(source);
    auto add_text = [&](std::string piece) {
        if (text_elements.empty() || in_instruction()) return;
        if (!base::trim_unicode_white_space(piece).empty()) tree.has_text = true;
        tree.nodes[text_elements.front()].text += piece;
    };
    while (true) {
        auto event = reader.next();
        if (!event) return std::unexpected(xml_error(event.error().position, event.error().message));
        switch (event->kind) {
            case xml::EventKind::End:
                return tree;
            case xml::EventKind::Doctype:
                return std::unexpected(xml_error(reader.offset(), "DOCTYPE declarations are not allowed"));
            case xml::EventKind::StartTag:
            case xml::EventKind::EmptyTag: {
                ASSIGN_OR_RETURN(auto attributes, read_attributes(reader, *event));
                const std::size_t index = tree.nodes.size();
                tree.nodes.push_back(Node{xml::local_name(event->name), std::move(attributes.val), {}, {}});
                if (tree.nodes[index].name == "fldChar") follow_field(fields, attributes.field_char_type);
                // A symbol in a run is that run's text, as Word draws it.
                if (tree.nodes[index].name == "sym" && tree.nodes[open.back()].name == "r" && !in_instruction()) {
                    tree.nodes[index].name = "t";
                    tree.nodes[index].text = symbol_text(attributes);
                    if (!tree.nodes[index].text.empty()) tree.has_text = true;
                }
                if (draws_own_character(tree.nodes.back().name)) tree.has_text = true;
                tree.nodes[open.back()].kids.push_back(index);
                if (event->kind == xml::EventKind::EmptyTag) break;
                if (open.size() > kMaxNesting)
                    return std::unexpected(xml_error(event->start, "the OMML formula is nested too deeply"));
                open.push_back(index);
                if (tree.nodes[index].name == "t") text_elements.push_back(index);
                break;
            }
            case xml::EventKind::EndTag:
                if (open.size() > 1) {
                    if (!text_elements.empty() && text_elements.back() == open.back()) text_elements.pop_back();
                    open.pop_back();
                }
                break;
            case xml::EventKind::Text:
            case xml::EventKind::CData: {
                if (text_elements.empty()) break;
                auto text = xml::decode_text(event->content, reader.offset());
                if (!text) return std::unexpected(xml_error(text.error().position, text.error().message));
                add_text(std::move(*text));
                break;
            }
            case xml::EventKind::Reference: {
                if (text_elements.empty()) break;
                auto character = xml::decode_reference(event->name, reader.offset());
                if (!character) return std::unexpected(xml_error(character.error().position, character.error().message));
                add_text(std::move(*character));
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace kevrano::api::omml
