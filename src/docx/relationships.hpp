#pragma once
// The main document's relationships part, as pictures and embedded equations read it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "docx/package/records.hpp"

namespace kevrano::docx {

inline constexpr std::string_view kDocumentRelationshipsPart = "word/_rels/document.xml.rels";

// Non-empty, within both bounds, no code point below U+0020 nor from U+007F to U+009F, and no
// white space at either end.
bool plain_text(std::string_view text, std::size_t max_bytes, std::size_t max_chars);

// Where a relationship target of word/_rels/document.xml.rels leads: a plain relative path below
// word/<folder> without dot segments, references or a scheme; or, written as an absolute part
// name, a part whose own folder is <folder> anywhere in the package ("/word/media/image1.png",
// "/media/image1.png"). `part_name` is the part's name, without a leading "/".
enum class TargetPlace { inside, unsafe, outside };
struct ResolvedTarget {
    TargetPlace place = TargetPlace::unsafe;
    std::string part_name;
};
ResolvedTarget resolve_relationship_target(std::string_view target, std::string_view folder);

// Reads one attribute of the current Relationship element (its normalised value, if present).
using RelationshipAttribute = std::function<DocxResult<std::optional<std::string>>(std::string_view name)>;

// Checks the part as XML, then calls `visit` for each Relationship element in document order;
// the first failure of either ends the walk.
DocxResult<void> for_each_relationship(std::string_view bytes, const DocxLimits& limits,
                                       const std::function<DocxResult<void>(const RelationshipAttribute&)>& visit);

}  // namespace kevrano::docx
