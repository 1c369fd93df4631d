#pragma once
// Pictures a Word import could not keep (no PNG or JPEG the bank stores): each leaves a visible
// mark in its paragraph where it stood, so the teacher can insert a PNG there, and a warning that
// names the picture, its format and the paragraph it was in.
#include <string>
#include <vector>

#include "api/docx/formulas.hpp"
#include "api/import_records.hpp"
#include "docx/images.hpp"

namespace kevrano::api {

// Where something left out stood: its paragraph, quoted from `original_texts`, or the nearest
// paragraph with text before it ("第 3 段（“1. 计算 [公式]”）").
std::string place_of(std::uint64_t paragraph_index, const std::vector<std::string>& original_texts);
// "[图片未导入：image3.emf（EMF 格式）]", "[图表未导入]"
std::string left_out_picture_mark(const docx::LeftOutPicture& picture);

// Inserts the marks into the analysis's paragraphs; the stored pictures and the formulas standing
// after a mark in its paragraph move along by the mark's length.
void mark_left_out_pictures(DocxAnalysisApi& analysis, std::vector<docx::DocxImageOccurrence>& stored,
                            std::vector<DocxFormulaOccurrence>& formulas,
                            const std::vector<docx::LeftOutPicture>& left_out);

}  // namespace kevrano::api
