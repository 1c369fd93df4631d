// The stored-text readers of the question store: whatever a draft or question text reads as must
// be written and read again to the same text, and then pass through the checks a save and an
// autosave make and the exact fingerprint to an answer. Links against the record and validation
// units only (fuzz/CMakeLists.txt).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "api/drafts/content_checks.hpp"
#include "api/drafts/identity.hpp"
#include "api/questions/content_checks.hpp"
#include "api/questions/fingerprint.hpp"
#include "api/questions/records.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    using namespace kevrano::api;
    if (const auto draft = parse_question_draft_json(text)) {
        const std::string written = write_question_draft_api(*draft);
        const auto again = parse_question_draft_json(written);
        if (!again || write_question_draft_api(*again) != written) std::abort();
        (void)validate_question_draft_content(*again, new_question_draft_identity());
        for (const char* behavior : {"single_choice", "multiple_choice", "fill_blank", "open_response"})
            (void)prepare_question_content(*again, behavior);
        (void)exact_fingerprint(*again);
    }
    if (const auto question = parse_question_json(text)) {
        const std::string written = codec::to_json_text(*question);
        const auto again = parse_question_json(written);
        if (!again || codec::to_json_text(*again) != written) std::abort();
        (void)exact_fingerprint(*again);
    }
    (void)parse_stored_rich_content(text);
    return 0;
}
