#include "api/questions/fingerprint.hpp"

#include <string>
#include <vector>

#include "api/rich_content/html_fragment.hpp"
#include "base/name_key.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

namespace {

constexpr std::string_view kLatexAttribute = "data-latex";
constexpr std::string_view kResourceAttribute = "data-resource-id";

void append_atom(std::string& out, std::string_view slot, char kind, std::string_view value) {
    out.push_back('\x1D');
    out.append(slot);
    out.push_back(kind);
    out.append(std::to_string(value.size()));
    out.push_back(':');
    out.append(value);
}

void append_slot_atoms(std::string& out, std::string_view slot, std::string_view html) {
    if (!may_hold_formula_or_picture(html)) return;
    const HtmlFragment fragment = HtmlFragment::parse(html);
    HtmlPreorder walk(fragment.root());
    while (const auto node = walk.next()) {
        if (!node->is_element()) continue;
        if (const auto latex = node->attribute(kLatexAttribute)) {
            const std::string_view trimmed = base::trim_unicode_white_space(*latex);
            if (!trimmed.empty()) append_atom(out, slot, 'f', trimmed);
        }
        if (node->local_name() != "img") continue;
        if (const auto id = node->attribute(kResourceAttribute)) {
            const std::string_view trimmed = base::trim_unicode_white_space(*id);
            if (!trimmed.empty()) append_atom(out, slot, 'p', trimmed);
        }
    }
}

template <class Options>
base::Sha256Digest fingerprint_of(const RichContentApi& stem, const Options& options, const RichContentApi& answer) {
    std::vector<std::string_view> texts;
    std::vector<const RichContentApi*> contents;
    texts.reserve(options.size());
    contents.reserve(options.size());
    for (const auto& option : options) {
        texts.push_back(option.content.plain_text);
        contents.push_back(&option.content);
    }
    base::Sha256 digest;
    digest.update(exact_fingerprint_text(stem.plain_text, texts, answer.plain_text));
    digest.update(exact_fingerprint_atoms(stem, contents, answer));
    return digest.finish();
}

}  // namespace

std::string exact_fingerprint_text(std::string_view stem, std::span<const std::string_view> options,
                                   std::string_view answer) {
    std::string joined(stem);
    joined.push_back('\x1F');
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i > 0) joined.push_back('\x1E');
        joined.append(options[i]);
    }
    joined.push_back('\x1F');
    joined.append(answer);
    // No second normalisation: removing white space may leave sequences that composition would
    // change, and stored fingerprints were made without it.
    return base::comparable_text(joined);
}

std::string exact_fingerprint_atoms(const RichContentApi& stem, std::span<const RichContentApi* const> options,
                                    const RichContentApi& answer) {
    std::string atoms;
    append_slot_atoms(atoms, "s", stem.html);
    for (std::size_t i = 0; i < options.size(); ++i) append_slot_atoms(atoms, "o" + std::to_string(i), options[i]->html);
    append_slot_atoms(atoms, "a", answer.html);
    return atoms;
}

base::Sha256Digest exact_fingerprint(const QuestionDraftApi& draft) {
    return fingerprint_of(draft.stem, draft.options, draft.answer);
}

base::Sha256Digest exact_fingerprint(const QuestionApi& question) {
    return fingerprint_of(question.stem, question.options, question.answer);
}

bool may_hold_formula_or_picture(std::string_view html) {
    return html.find(kLatexAttribute) != std::string_view::npos ||
           html.find(kResourceAttribute) != std::string_view::npos;
}

}  // namespace kevrano::api
