#pragma once
// What a template must hold beyond a readable Word package. Its parts are copied into every
// exported paper, where Word and LibreOffice parse them: every XML part parses whole (no DOCTYPE,
// size, depth, valid UTF-8, one closed root, no web address or style sheet to fetch), and no
// relationship's internal target leaves the package.
#include <vector>

#include "base/zip/zip_reader.hpp"
#include "docx/package/records.hpp"

namespace kevrano::docx {

// One error diagnostic per refused part or relationship; a part that cannot be read ends it.
DocxResult<void> check_template_parts(base::zip::ZipReader& reader, const DocxPackage& package,
                                      const DocxLimits& limits, std::vector<DocxDiagnostic>& diagnostics);

// Whether an internal target, read from the relationships part `rels_part`, climbs above the
// package root ("_rels/.rels" resolves from the root, "word/_rels/x.rels" from "word/").
bool relationship_target_leaves_package(std::string_view rels_part, std::string_view target);

}  // namespace kevrano::docx
