#include "api/docx/preparation.hpp"

#include "api/docx/analysis.hpp"
#include "api/docx/left_out_objects.hpp"
#include "api/docx/left_out_pictures.hpp"
#include "api/docx_refusals.hpp"
#include "base/unicode_text.hpp"
#include "docx/mathtype/equations.hpp"

namespace kevrano::api {

ApiError map_step_failure(std::string_view code, std::string_view default_message, docx::DocxPackageError error) {
    const auto diagnostics = docx::docx_error_diagnostics(std::move(error));
    return api_error(code, diagnostics.empty() ? std::string(default_message)
                                               : refusal_text(diagnostics.front(), kDocumentSubject));
}

std::vector<DocxTableApi> docx_tables_api(const std::vector<docx::DocxTable>& tables) {
    std::vector<DocxTableApi> out;
    out.reserve(tables.size());
    for (const auto& table : tables) {
        DocxTableApi api{saturate_u32(table.index), {}};
        for (const auto& row : table.rows) {
            auto& cells = api.rows.emplace_back();
            for (const auto& cell : row) {
                auto& indices = cells.emplace_back().paragraph_indices;
                for (const std::uint64_t index : cell) indices.push_back(saturate_u32(index));
            }
        }
        out.push_back(std::move(api));
    }
    return out;
}

ApiResult<PreparedWordImport> prepare_word_import(const AnalyzeDocxRequestApi& request) {
    ASSIGN_OR_RETURN(const CheckedWordSource source, check_word_source(request.input_path));
    if (source.package_kind == docx::DocxPackageKind::Template)
        return std::unexpected(
            api_error("WORD_IMPORT_REQUIRES_DOCX", "题库导入只接受 .docx 文档；.dotx 模板请到模板管理中导入。"));
    std::string file_name = source.canonical_path.filename().string();
    if (file_name.empty() || !base::is_valid_utf8(file_name))
        return std::unexpected(
            api_error("DOCX_SOURCE_FILENAME_INVALID", "Word 文件名包含无法安全保存的字符，请重命名后重试。"));
    const docx::DocxLimits limits = word_source_limits(true);
    ASSIGN_OR_RETURN(base::Bytes bytes, read_word_source(source.canonical_path));

    auto refused = move_main_part_home(source, bytes, limits);
    DocxAnalysisApi analysis = refused ? std::move(*refused) : extract_visible_content(source, bytes, limits);
    if (!analysis.is_valid) {
        std::string message = "Word 文档未通过安全与结构检查。";
        for (const auto& diagnostic : analysis.diagnostics) {
            if (diagnostic.severity != "error") continue;
            message = diagnostic.message;
            break;
        }
        return std::unexpected(api_error("DOCX_IMPORT_ANALYSIS_REJECTED", std::move(message)));
    }
    auto images = docx::extract_docx_pictures(bytes, limits);
    if (!images) return std::unexpected(map_step_failure("DOCX_IMAGE_EXTRACTION_FAILED", "无法安全提取 Word 图片。", images.error()));
    // The tables and the Office Math formulas come from one reading of the document model.
    auto document = docx::read_docx_document(bytes, limits);
    if (!document)
        return std::unexpected(
            map_step_failure("DOCX_TABLE_EXTRACTION_FAILED", "无法安全提取 Word 表格结构。", document.error()));
    auto omml = collect_omml_formulas(*document);
    if (!omml)
        return std::unexpected(
            map_step_failure("DOCX_OMML_CONVERSION_FAILED", "无法安全转换 Word 原生公式。", omml.error()));
    auto objects = docx::extract_word_import_equations(bytes, limits);
    if (!objects)
        return std::unexpected(map_step_failure("DOCX_MATHTYPE_CONVERSION_FAILED",
                                                "无法安全转换 Word 中的 MathType 公式。", objects.error()));
    const auto& equations = objects->equations;
    ASSIGN_OR_RETURN(const auto positions, locate_mathtype_equations(analysis, equations));
    auto formulas = assemble_formulas(std::move(*omml), equations, positions);
    mark_left_out_objects(analysis, *images, formulas, *objects, document->text_boxes);
    mark_left_out_pictures(analysis, images->stored, formulas, images->left_out);
    skip_empty_formulas(analysis, formulas, images->stored);
    return PreparedWordImport{std::move(analysis),         std::move(file_name), std::move(bytes),
                              std::move(images->stored),   std::move(formulas),  docx_tables_api(document->tables)};
}

}  // namespace kevrano::api
