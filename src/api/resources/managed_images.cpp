#include "api/resources/managed_images.hpp"


#include "api/db_calls.hpp"
#include "api/resources/imported_images.hpp"
#include "api/resources/resource_files.hpp"
#include "api/rich_content/image_refs.hpp"
#include "base/base64.hpp"
#include "base/bytes.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"
#include "docx/images.hpp"
#include "platform/fault_log.hpp"

namespace kevrano::api {

namespace {


bool is_ready_image(const ManagedResourceRow& row) {
    return row.resource_kind == "image" && (row.mime_type == "image/png" || row.mime_type == "image/jpeg") &&
           row.availability_status == "ready" && row.byte_size >= 0;
}

std::string numbered(std::string_view before, std::size_t n, std::string_view after) {
    std::string text(before);
    text.append(std::to_string(n)).append(after);
    return text;
}

// Decodes and examines one submitted image; `total` is the running sum of decoded sizes.
ApiResult<ImageOccurrence> examine_image(StoreManagedImageInputApi& input, std::size_t position, std::uint64_t& total) {
    const std::size_t n = position + 1;
    auto bytes = base::base64_decode(base::trim_unicode_white_space(input.data_base64));
    if (!bytes) return std::unexpected(validation_error(numbered("第 ", n, " 张图片的 Base64 数据无效。")));
    std::string().swap(input.data_base64);
    if (bytes->empty() || bytes->size() > kMaxStoredImageBytes)
        return std::unexpected(validation_error(numbered("第 ", n, " 张图片为空或超过 8 MB。")));
    total += bytes->size();
    if (total > kMaxStoredImagesTotal) return std::unexpected(validation_error("本次图片总大小超过 32 MB。"));
    auto probed = docx::probe_image_bytes(base::as_bytes(*bytes));
    if (!probed)
        return std::unexpected(
            api_error("MANAGED_IMAGE_INVALID", refused_image_text(numbered("第 ", n, " 张图片"), probed.error(), base::as_bytes(*bytes))));
    ASSIGN_OR_RETURN(auto filename, validate_original_filename(input.original_filename));
    ImageOccurrence occurrence;
    occurrence.mime_type = std::move(probed->mime_type);
    occurrence.byte_size = bytes->size();
    occurrence.bytes = std::move(*bytes);
    occurrence.original_filename = std::move(filename);
    occurrence.paragraph_index = position;
    occurrence.width = probed->width;
    occurrence.height = probed->height;
    return occurrence;
}

}  // namespace

std::string refused_image_text(std::string_view subject, const docx::DocxPackageError& error, base::ByteView bytes) {
    std::string text(subject);
    platform::log_fault(text + " refused", error.display());
    if (error.as<docx::DocxPackageError::LimitExceeded>())
        return text + "尺寸过大：最多 " + std::to_string(docx::kMaxImageArea / 10'000) + " 万像素，每边最多 " +
               std::to_string(docx::kMaxImageSide) + " 像素。";
    const std::string format = docx::sniff_picture_format(bytes);
    if (format == "PNG" || format == "JPEG")
        return text + "的 " + format + " 数据已损坏或不完整，无法读取。请重新截图，或在看图软件中打开后另存为 PNG 再插入。";
    if (!format.empty())
        return text + "是 " + format + " 格式，题库只能保存 PNG 和 JPEG 图片。请在看图或画图软件中把它另存为 PNG 后再插入。";
    return text + "不是能识别的图片文件，题库只能保存 PNG 和 JPEG 图片。请把图片另存为 PNG 后再插入。";
}

ApiResult<ManagedImageApi> load_image_resource(const OpenDatabase& database, std::string_view resource_id) {
    ASSIGN_OR_RETURN(std::string id, parse_labelled_uuid(resource_id, kImageResourceIdLabel));
    std::optional<ManagedResourceRow> row;
    {
        ASSIGN_OR_RETURN(auto connection, checked(database.pool->acquire()));
        ASSIGN_OR_RETURN(row, sql_optional<ManagedResourceRow>(*connection, kSelectManagedResourceById, id));
    }
    if (!row) return std::unexpected(api_error("RESOURCE_NOT_FOUND", "图片资源已经不存在。"));
    if (!is_ready_image(*row)) return std::unexpected(api_error("RESOURCE_NOT_READY", "图片资源当前不可读取。"));
    ASSIGN_OR_RETURN(std::string bytes,
                     read_managed_resource_file(database.paths.resources_dir, row->storage_rel_path, row->sha256,
                                                static_cast<std::uint64_t>(row->byte_size)));
    return ManagedImageApi{std::move(id),
                           std::move(row->mime_type),
                           {std::move(bytes)},
                           row->intrinsic_width_px,
                           row->intrinsic_height_px};
}

ApiResult<ManagedImageApi> get_managed_image(const CommandEnv& env, std::string resource_id) {
    ASSIGN_OR_RETURN(const DatabaseAccess access, acquire_database(*env.state));
    return load_image_resource(access.database, resource_id);
}

ApiResult<std::vector<ManagedImageApi>> store_managed_images(const CommandEnv& env,
                                                             StoreManagedImagesRequestApi request) {
    ASSIGN_OR_RETURN(const DatabaseAccess access, acquire_database(*env.state));
    if (request.images.empty() || request.images.size() > kMaxImagesPerStore)
        return std::unexpected(validation_error(numbered("一次必须保存 1 至 ", kMaxImagesPerStore, " 张图片。")));
    std::vector<ImageOccurrence> occurrences;
    occurrences.reserve(request.images.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < request.images.size(); ++i) {
        ASSIGN_OR_RETURN(ImageOccurrence occurrence, examine_image(request.images[i], i, total));
        occurrences.push_back(std::move(occurrence));
    }
    ASSIGN_OR_RETURN(const auto stored, store_imported_images(access.database, std::move(occurrences)));
    std::vector<ManagedImageApi> answer;
    answer.reserve(stored.size());
    for (const StoredImageOccurrence& occurrence : stored) {
        ASSIGN_OR_RETURN(ManagedImageApi image, load_image_resource(access.database, occurrence.resource_id));
        answer.push_back(std::move(image));
    }
    return answer;
}

}  // namespace kevrano::api
