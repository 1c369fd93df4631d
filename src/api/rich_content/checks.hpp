#pragma once
// The checks every content slot passes before it is stored: versions, sizes, reserved
// characters and the unsafe-markup rule. All are pure.
#include <cstdint>
#include <string_view>

#include "api/error.hpp"
#include "api/records.hpp"

namespace kevrano::api {

inline constexpr std::uint32_t kRichContentLegacyVersion = 1;
inline constexpr std::uint32_t kRichContentEditorVersion = 2;
inline constexpr std::string_view kRichContentEditor = "tiptap";
inline constexpr std::uint64_t kRichDocumentLimit = 4'194'304;
inline constexpr std::uint64_t kRichHtmlLimit = 2'097'152;
inline constexpr std::uint64_t kRichPlainTextLimit = 524'288;
inline constexpr std::uint64_t kRichSourceOoxmlLimit = 4'194'304;
inline constexpr std::size_t kEditorVersionMaxChars = 64;
inline constexpr std::string_view kUnsafeRichContentCode = "UNSAFE_RICH_CONTENT";

// The check of one slot before a question is saved.
ApiResult<void> validate_rich_content_slot(std::string_view label, const RichContentApi& content, bool allow_empty);
// The drafts' check on every automatic save.
ApiResult<void> validate_rich_content_draft_slot(std::string_view label, const RichContentApi& content,
                                                 bool test_sizes);

// A space, "on", letters and/or white space, then "=" (on bytes already lower-cased and with
// white space collapsed to single spaces).
bool detect_inline_event_attribute(std::string_view text);
// The unsafe-markup rule over a slot's text: the fragments and event attributes above.
bool matches_unsafe_markup_text(std::string_view html);
// The same on the tree a browser builds from the HTML: the rule's elements, an "on…" event
// attribute, "srcdoc", or an attribute value whose URL scheme runs script. It sees the forms the
// text misses (entity-encoded schemes, attributes without a space before them).
bool parses_to_unsafe_markup(std::string_view html);
// Unsafe by either: what the text rule refuses stays refused.
bool contains_unsafe_markup(std::string_view html);

// html + plainText + sourceOoxml + compact document bytes, saturating.
std::uint64_t rich_content_byte_size(const RichContentApi& content);

// Whether the HTML shows something without text: an element with a non-blank "data-latex" or
// an img with a non-blank "data-resource-id". Formulas and pictures have no plain text, so a
// slot holding only them would otherwise count as empty.
bool has_formula_or_image(std::string_view html);

}  // namespace kevrano::api
