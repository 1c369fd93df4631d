#pragma once
// OLE objects a Word import does not take as equations of the body: an object of another
// program (a Visio drawing, a workbook) or a linked one, and a MathType object inside an Office
// Math formula, each leave a mark where they stood and a warning naming the paragraph; MathType
// objects in text boxes join the text-box warning; relationships no object uses are only noted.
#include <vector>

#include "api/docx/formulas.hpp"
#include "api/import_records.hpp"
#include "docx/document.hpp"
#include "docx/images.hpp"
#include "docx/mathtype/equations.hpp"

namespace kevrano::api {

// "[嵌入对象未导入：Visio 绘图]", "[链接对象未导入：Excel 表格]", "[MathType 公式未导入]"
std::string left_out_object_mark(const docx::SetAsideObject& object);

// Call with the analysis's paragraphs holding every equation's U+FFFC and the formulas placed
// among them; the pictures and formulas standing after a mark move along by its length.
void mark_left_out_objects(DocxAnalysisApi& analysis, docx::DocxPictures& pictures,
                           std::vector<DocxFormulaOccurrence>& formulas, const docx::MathTypeContent& content,
                           const docx::TextBoxContent& text_boxes);

}  // namespace kevrano::api
