#include "api/questions/fingerprint.hpp"

#include <vector>

#include "base/name_key.hpp"

namespace kevrano::api {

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

base::Sha256Digest exact_fingerprint(const QuestionDraftApi& draft) {
    std::vector<std::string_view> options;
    options.reserve(draft.options.size());
    for (const auto& option : draft.options) options.push_back(option.content.plain_text);
    base::Sha256 digest;
    digest.update(exact_fingerprint_text(draft.stem.plain_text, options, draft.answer.plain_text));
    return digest.finish();
}

}  // namespace kevrano::api
