/*
 * Finds the managed images that the exported slots use and loads their bytes from the resource
 * folder. Ids come from two sources, the questions' reference lists and the image nodes in their
 * HTML, and are merged in a set so that an image used several times is loaded once. Each id is
 * then looked up, its row checked and its file read. The first failure ends the load, so the
 * caller gets either the full set or an error.
 */
#include "api/paper_export/images.hpp"

#include <limits>

#include "api/db_calls.hpp"
#include "api/paper_export/content_check.hpp"
#include "api/resources/records.hpp"
#include "api/resources/resource_files.hpp"
#include "api/rich_content/image_refs.hpp"
#include "api/uuid.hpp"
#include "base/result_macros.hpp"

namespace kevrano::api {
namespace {

ApiResult<void> add_html_images(std::string_view html, std::set<std::string>& ids) {
    ASSIGN_OR_RETURN(const auto nodes, managed_image_selector(html));
    for (const auto& node : nodes) ids.insert(node.resource_id);
    return {};
}

// Narrows a stored 64-bit size to 32 bits. A missing value, 0, a negative number or one above
// 4294967295 gives nullopt instead of being cut to a wrong size.
std::optional<std::uint32_t> pixels(const std::optional<std::int64_t>& stored) {
    if (!stored || *stored < 1 || *stored > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*stored);
}

// Loads a single image. The row is checked before the file is touched, and the file is read last
// with the recorded hash and size passed along.
ApiResult<docx::ExportImage> load_one(db::Connection& connection, const db::DataRootPaths& paths,
                                      const std::string& id) {
    // The id may come straight from HTML text, so its form is checked before it is used in a
    // query.
    RETURN_IF_ERROR(parse_uuid_field(id, kImageResourceIdLabel));
    ASSIGN_OR_RETURN(auto row, sql_optional<ManagedResourceRow>(connection, kSelectManagedResourceById, id));
    if (!row) return std::unexpected(api_error("RESOURCE_NOT_FOUND", "试卷引用的图片资源已经不存在。"));
    // Only PNG and JPEG resources in the 'ready' state are exported. The negative size is refused
    // here because it is cast to unsigned for the file read below.
    if (row->id != id || (row->mime_type != "image/png" && row->mime_type != "image/jpeg") ||
        row->availability_status != "ready" || row->byte_size < 0)
        return std::unexpected(api_error("RESOURCE_NOT_READY", "试卷引用的图片资源当前不能安全导出。"));
    const auto width = pixels(row->intrinsic_width_px);
    if (!width) return std::unexpected(api_error("RESOURCE_DIMENSIONS_INVALID", "图片宽度记录无效。"));
    const auto height = pixels(row->intrinsic_height_px);
    if (!height) return std::unexpected(api_error("RESOURCE_DIMENSIONS_INVALID", "图片高度记录无效。"));
    ASSIGN_OR_RETURN(const std::string bytes,
                     read_managed_resource_file(paths.resources_dir, row->storage_rel_path, row->sha256,
                                                static_cast<std::uint64_t>(row->byte_size)));
    return docx::ExportImage{id, row->mime_type, base::Bytes(bytes.begin(), bytes.end()), *width, *height};
}

}  // namespace

// Collects ids under the same slot rule as the text, so a paper-only export does not load pictures
// that appear only in answers.
ApiResult<ExportImageIds> collect_export_image_ids(const std::vector<QuestionApi>& questions, ExportContentMode mode) {
    std::set<std::string> referenced;
    for (const auto& q : questions)
        for (const auto& ref : q.resource_refs)
            if (content_slot_filter(mode, ref.content_slot)) referenced.insert(ref.resource_id);
    // Starts from a copy, because the untouched reference set is needed afterwards for the
    // comparison.
    ExportImageIds result{referenced, 0};
    for (const auto& q : questions) {
        if (content_slot_filter(mode, "stem")) {
            RETURN_IF_ERROR(add_html_images(q.stem.html, result.ids));
            for (const auto& option : q.options) RETURN_IF_ERROR(add_html_images(option.content.html, result.ids));
        }
        if (content_slot_filter(mode, "answer")) RETURN_IF_ERROR(add_html_images(q.answer.html, result.ids));
        if (content_slot_filter(mode, "explanation")) RETURN_IF_ERROR(add_html_images(q.explanation.html, result.ids));
    }
    // Counts the images found through HTML alone. With references A and B and HTML naming B and C,
    // three ids are loaded and the count is 1. An id referenced only by an excluded slot but shown
    // in an included one counts too.
    for (const auto& id : result.ids)
        if (!referenced.contains(id)) ++result.recovered_count;
    return result;
}

ApiResult<LoadedExportImages> load_export_image_resources(db::Connection& connection, const db::DataRootPaths& paths,
                                                          const std::vector<QuestionApi>& questions,
                                                          ExportContentMode mode) {
    ASSIGN_OR_RETURN(const auto collected, collect_export_image_ids(questions, mode));
    LoadedExportImages loaded;
    loaded.recovered_count = collected.recovered_count;
    // The set iterates in sorted order, so the same paper gives its images in the same order each
    // time.
    for (const auto& id : collected.ids) {
        ASSIGN_OR_RETURN(auto image, load_one(connection, paths, id));
        loaded.images.push_back(std::move(image));
    }
    return loaded;
}

}  // namespace kevrano::api
