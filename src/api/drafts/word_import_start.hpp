#pragma once
// Starting a batch import from a prepared Word document or workbook: the one review draft with
// an empty item list, its session in 'reviewing' and, for Word, the images stored and referenced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/drafts/word_import_payload.hpp"
#include "api/error.hpp"
#include "api/resources/records.hpp"
#include "api/state.hpp"

namespace kevrano::api {

inline constexpr std::string_view kWordImportParserVersion = "w1-ooxml-images-formulas-tables-7";
inline constexpr std::string_view kExcelImportParserVersion = "xlsx-text-v2";

struct ImportStartRequest {
    std::string source_file_name;
    std::string_view source_bytes;
    std::string_view parser_version;
    std::optional<std::uint32_t> source_item_count;
    std::uint32_t omitted_item_count = 0;
    std::string diagnostics_json;
    std::string_view draft_exists_message;
    // Given after the name check: the Word analysis refused.
    std::optional<ApiError> rejection;
    std::vector<ImageOccurrence> images;
};

struct StartedImport {
    WordImportDraftRecordApi draft;
    std::vector<StoredImageOccurrence> images;
};

// Images stored before a failed transaction stay stored; nothing else of a failure is kept.
ApiResult<StartedImport> start_import_draft(const OpenDatabase& database, ImportStartRequest request);

}  // namespace kevrano::api
