// The stored-text reader of the batch-import review draft: whatever reads as a payload must be
// written and read again to the same text, and the draft's own validation (header, items, their
// question drafts and duplicate candidates) must run over it to an answer. Links against the
// record and validation units only (fuzz/CMakeLists.txt).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/drafts/word_import_payload.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace kevrano::api;
    if (const auto payload = codec::read_json_text<WordImportDraftPayloadApi>(text)) {
        const std::string written = codec::to_json_text(*payload);
        const auto again = codec::read_json_text<WordImportDraftPayloadApi>(written);
        if (!again || codec::to_json_text(*again) != written) std::abort();
        (void)validate_word_import_draft_payload(*again);
        for (std::size_t i = 0; i < again->items.size(); ++i)
            if (again->items[i].candidate) (void)validate_duplicate_candidate(*again->items[i].candidate, i);
    }
    return 0;
}
