/*
 * Renames a main document part that stands in word/ under another name, so that later steps can
 * rely on one fixed name. The root relationships lead to the part, its name is checked, the two
 * parts that mention it are edited as text in memory, and a new archive is built entry by entry.
 * An empty result tells the caller to go on with the package it has; an error means a main part
 * was named but can't be moved.
 */
#include "docx/package/main_part.hpp"

#include "base/zip/zip_reader.hpp"
#include "base/zip/zip_writer.hpp"
#include "docx/package/part_reading.hpp"
#include "docx/package/part_rules.hpp"
#include "docx/relationships.hpp"

namespace kevrano::docx {
namespace {

using base::zip::ZipReader;

constexpr std::string_view kHome = "word/document.xml";
constexpr std::string_view kHomeRelationships = "word/_rels/document.xml.rels";
constexpr std::string_view kRoot = "_rels/.rels";
constexpr std::string_view kTypes = "[Content_Types].xml";

// A name the rewrite can carry as it stands in an attribute: letters, digits, "-", "_" and ".".
bool plain_file_name(std::string_view name) {
    // The leading "." test also refuses "." and "..", and because "/" is not among the accepted
    // characters, a name in a deeper folder fails too.
    if (name.empty() || name.size() > 255 || name.starts_with('.')) return false;
    for (const char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
              c == '.'))
            return false;
    return true;
}

// The first internal officeDocument target of the root relationships, as a part name.
DocxResult<std::optional<std::string>> main_part_target(std::string_view rels, const DocxLimits& limits) {
    std::optional<std::string> found;
    RETURN_IF_ERROR(for_each_relationship(rels, limits, [&](const RelationshipAttribute& attribute) -> DocxResult<void> {
        if (found) return {};
        ASSIGN_OR_RETURN(auto type, attribute("Type"));
        ASSIGN_OR_RETURN(auto target, attribute("Target"));
        ASSIGN_OR_RETURN(auto mode, attribute("TargetMode"));
        // Only the end of the type is compared, so the transitional and strict forms of the URI
        // both match.
        if (!type || !target || !ends_with_ignoring_ascii_case(*type, "/officedocument")) return {};
        if (mode && ascii_lowercase_copy(*mode) == "external") return {};
        std::string_view name = *target;
        while (name.starts_with('/')) name.remove_prefix(1);
        // `name` is a view into `target`, which ends with this call, so the result needs its own
        // copy. "/word/document2.xml" is kept as "word/document2.xml", the form archive entries
        // use.
        found = std::string(name);
        return {};
    }));
    return found;
}

// Every quoted attribute value equal to `from` (with or without a leading "/") becomes `to`.
std::string with_value_replaced(std::string_view xml, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(xml.size());
    std::size_t at = 0;
    while (at < xml.size()) {
        const char quote = xml[at];
        if (quote == '"' || quote == '\'') {
            std::size_t inner = at + 1;
            const bool slash = inner < xml.size() && xml[inner] == '/';
            if (slash) ++inner;
            // The size test must come before the closing quote is read. With `from` as
            // "word/document2.xml", the value "/word/document2.xml" is replaced and keeps its
            // slash, while "word/document2.xml.bak" stays, since no quote follows the match.
            if (xml.substr(inner).starts_with(from) && inner + from.size() < xml.size() &&
                xml[inner + from.size()] == quote) {
                out += quote;
                if (slash) out += '/';
                out += to;
                out += quote;
                at = inner + from.size() + 1;
                continue;
            }
        }
        out += quote;
        ++at;
    }
    return out;
}

DocxPackageError elsewhere(const std::string& part) {
    return DocxPackageError::rejected({DocxDiagnostic::error(
        kMainPartElsewhere, std::string(kRoot),
        "the main document part " + part + " stands outside word/ or beside a word/document.xml of another kind")});
}

DocxPackageError zip_fault(const base::zip::ZipError& error) { return from_zip_error(error); }

DocxResult<Bytes> write_moved(ZipReader& reader, const std::string& main_part, const std::string& main_rels,
                              const std::string& root, const std::optional<std::string>& types,
                              const DocxLimits& limits) {
    base::zip::BufferSink sink;
    base::zip::ZipWriter writer(sink);
    for (std::size_t i = 0; i < reader.entries().size(); ++i) {
        const auto& entry = reader.entries()[i];
        std::string_view name = entry.name;
        std::optional<Bytes> content;
        if (name == main_part || name == main_rels) {
            ASSIGN_OR_RETURN(content, read_docx_part(reader, name, limits.max_xml_part_bytes));
            name = name == main_part ? kHome : kHomeRelationships;
        } else if (name == kRoot) {
            content = Bytes(root.begin(), root.end());
        } else if (name == kTypes && types) {
            content = Bytes(types->begin(), types->end());
        }
        // The optional is tested, not its size, so an empty part is still added under its new
        // name.
        auto written = content ? writer.add(base::zip::NewEntry{.name = name}, *content)
                               : writer.copy_raw(reader, i, base::zip::kDosEpochDate, base::zip::kDosEpochTime, 0100644);
        if (!written) return std::unexpected(zip_fault(written.error()));
    }
    // A ZIP archive ends with its central directory, so the buffer is taken only after finishing
    // has succeeded.
    auto finished = writer.finish();
    if (!finished) return std::unexpected(zip_fault(finished.error()));
    return std::move(sink.bytes());
}

}  // namespace

DocxResult<std::optional<Bytes>> move_main_part_home(ByteView package, const DocxLimits& limits) {
    if (package.size() > limits.max_archive_bytes) return std::nullopt;
    auto opened = ZipReader::open(base::zip::span_source(package));
    if (!opened) return std::nullopt;
    ZipReader& reader = *opened;
    auto rels = read_docx_part(reader, kRoot, limits.max_xml_part_bytes);
    if (!rels) return std::nullopt;
    auto target = main_part_target(base::as_text(*rels), limits);
    if (!target || !*target || **target == kHome) return std::nullopt;
    const std::string& part = **target;
    const auto slash = part.find('/');
    const std::string file = slash == std::string::npos ? std::string() : part.substr(slash + 1);
    // The part must sit directly in word/: relative targets in its relationships resolve against
    // that folder and so stay valid after the move. "word/sub/a.xml" gives the file "sub/a.xml",
    // which the name check refuses. Either usual name being taken already would put two entries
    // under one name.
    if (part.substr(0, slash) != "word" || !plain_file_name(file) || !reader.find(part) || reader.find(kHome) ||
        reader.find(kHomeRelationships))
        return std::unexpected(elsewhere(part));
    // If the content types can't be read this stays empty, and `write_moved` copies any such entry
    // raw.
    std::optional<std::string> types;
    if (auto bytes = read_docx_part(reader, kTypes, limits.max_xml_part_bytes))
        types = with_value_replaced(base::as_text(*bytes), part, kHome);
    const std::string root = with_value_replaced(base::as_text(*rels), part, kHome);
    ASSIGN_OR_RETURN(Bytes moved, write_moved(reader, part, "word/_rels/" + file + ".rels", root, types, limits));
    return std::optional<Bytes>(std::move(moved));
}

}  // namespace kevrano::docx
