/*
 * Plans how a set of images enters a template package and returns the changes as maps of new and
 * replaced parts, leaving the template bytes alone. build_export_package_edits reads the
 * relationships and content-types parts into memory, then for each image picks a free media name
 * and relationship id, splices a Relationship element in before the root's end tag, and declares
 * the extension if needed. Both XML parts grow in place over the loop, so a later image sees what
 * the earlier ones added. export_package_size_refusal stands apart: the planning does not call it,
 * so a caller that wants the limit has to ask for it.
 */
#include "docx/paper/package_images.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/saturating.hpp"
#include "base/unicode_text.hpp"
#include "docx/paper/runs.hpp"

namespace kevrano::docx {
namespace {

// Caps only the up-front reservation. The size comes from the archive's own entry record, so a
// huge declared value must not turn into a huge allocation before a byte is read.
constexpr std::uint64_t kMaxReserve = 64ull << 20;
// Has a separate end tag because insert_before_root_end_tag looks for one and would fail on a
// self-closed root.
constexpr std::string_view kEmptyRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>";
constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

std::string text_of(const base::Bytes& bytes) {
    return base::to_utf8_lossy(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string ascii_lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Tries both quote styles. The closing quote is part of the search, so rIdKevranoImage1 is not
// found inside rIdKevranoImage12.
bool has_id_attribute(std::string_view search, std::string_view id) {
    const std::string id_text(id);
    return search.find("Id=\"" + id_text + "\"") != std::string_view::npos ||
           search.find("Id='" + id_text + "'") != std::string_view::npos;
}

}  // namespace

// The fragment must not point into part, because the insertion may move the buffer it is copied
// from. On failure part is left as it was.
PlanResult<void> insert_before_root_end_tag(base::Bytes& part, std::string_view fragment) {
    const std::string_view text(reinterpret_cast<const char*>(part.data()), part.size());
    if (!base::is_valid_utf8(text)) return std::unexpected(std::string("模板 XML 不是有效 UTF-8"));
    const auto last = find_last_closing_tag_start(text);
    if (!last) return std::unexpected(std::string("模板 XML 缺少根元素结束标签"));
    part.insert(part.begin() + static_cast<std::ptrdiff_t>(*last), fragment.begin(), fragment.end());
    return {};
}

PlanResult<std::optional<base::Bytes>> read_template_part(base::zip::ZipReader& archive, std::string_view name) {
    const auto index = archive.find(name);
    if (!index) return std::optional<base::Bytes>();
    auto failure = [&](const base::zip::ZipError& e) {
        return std::unexpected("无法读取模板部件 " + std::string(name) + "：" + e.message);
    };
    auto stream = archive.open_entry(*index);
    if (!stream) return failure(stream.error());
    base::Bytes bytes;
    bytes.reserve(static_cast<std::size_t>(std::min(archive.entries()[*index].uncompressed_size, kMaxReserve)));
    std::vector<std::uint8_t> buffer(64 * 1024);
    while (true) {
        auto got = stream->read(buffer);
        if (!got) return failure(got.error());
        if (*got == 0) break;
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    }
    return std::optional<base::Bytes>(std::move(bytes));
}

std::optional<std::string> export_package_size_refusal(std::uint64_t template_bytes,
                                                       const std::vector<ExportImage>& images, std::uint64_t limit) {
    std::uint64_t total = template_bytes;
    // Saturates, so a sum past the 64-bit range stays at the maximum instead of wrapping round to
    // a small total that would pass.
    for (const ExportImage& image : images) total = base::saturating_add(total, image.bytes.size());
    if (total <= limit) return std::nullopt;
    auto megabytes = [](std::uint64_t bytes, const char* format) {
        // Even the largest 64-bit count is about 17592186044416 MB, 14 digits, so the text fits
        // with either format.
        char text[32];
        std::snprintf(text, sizeof text, format, static_cast<double>(bytes) / (1024.0 * 1024.0));
        return std::string(text);
    };
    return "导出内容中的图片和模板合计约 " + megabytes(total, "%.1f") + " MB，超过单个 Word 文件 " +
           megabytes(limit, "%.0f") + " MB 的安全上限。";
}

PlanResult<ExportPackageParts> build_export_package_edits(base::ByteView template_bytes,
                                                          std::vector<ExportImage> images) {
    ExportPackageParts parts;
    // Without images the plan is empty and the template is not even opened, so no archive error
    // can arise on this path.
    if (images.empty()) return parts;
    auto archive = base::zip::ZipReader::open(base::zip::span_source(template_bytes));
    if (!archive) return std::unexpected("无法读取模板包：" + archive.error().message);
    std::set<std::string> names;
    for (const auto& entry : archive->entries()) names.insert(entry.name);

    constexpr std::string_view kRelsName = "word/_rels/document.xml.rels";
    auto rels_read = read_template_part(*archive, kRelsName);
    if (!rels_read) return std::unexpected(rels_read.error());
    base::Bytes relationships =
        rels_read->value_or(base::Bytes(kEmptyRelationships.begin(), kEmptyRelationships.end()));
    auto types_read = read_template_part(*archive, "[Content_Types].xml");
    if (!types_read) return std::unexpected(types_read.error());
    if (!*types_read) return std::unexpected(std::string("模板缺少 [Content_Types].xml"));
    base::Bytes content_types = std::move(**types_read);
    std::string search = text_of(relationships);

    // Numbering follows the resource ids, not the caller's order, so the same set of distinct ids
    // gets the same names whichever way it arrives.
    std::stable_sort(images.begin(), images.end(),
                     [](const ExportImage& a, const ExportImage& b) { return a.resource_id < b.resource_id; });
    const std::uint64_t count = images.size();
    for (std::uint64_t i = 0; i < count; ++i) {
        ExportImage& image = images[i];
        const std::string ext = image.mime_type == "image/png" ? "png" : "jpg";
        // Stepping by count keeps each image on numbers with its own remainder, so two images of
        // one export cannot compete for a name. With 3 images the first tries 1, 4, 7 and the
        // second 2, 5, 8.
        std::uint64_t n = i + 1;
        auto media_name = [&] { return "word/media/kevrano-image-" + std::to_string(n) + "." + ext; };
        while (names.contains(media_name())) n += count;
        const std::string media = media_name();
        names.insert(media);
        // Starts from the media number and steps the same way, but is checked separately, since a
        // template can hold the id without the file.
        std::uint64_t r = n;
        while (has_id_attribute(search, "rIdKevranoImage" + std::to_string(r))) r += count;
        const std::string id = "rIdKevranoImage" + std::to_string(r);
        // The target is relative to word/, so substr(5) drops that folder:
        // word/media/kevrano-image-1.png becomes media/kevrano-image-1.png.
        const std::string element = "<Relationship Id=\"" + id + "\" Type=\"" + std::string(kImageRelationshipType) +
                                    "\" Target=\"" + media.substr(5) + "\"/>";
        if (auto inserted = insert_before_root_end_tag(relationships, element); !inserted)
            return std::unexpected(inserted.error());
        // Keeps the searchable text in step with relationships, without decoding the part again.
        search += element;
        parts.image_relationships[image.resource_id] = {id, image.width_px, image.height_px};
        // Taken afresh each round, since a Default may just have been added: a second png finds
        // the first one's declaration and adds none. Lowercasing lets Extension="PNG" match too.
        const std::string lowered = ascii_lower(text_of(content_types));
        if (lowered.find("extension=\"" + ext + "\"") == std::string::npos &&
            lowered.find("extension='" + ext + "'") == std::string::npos) {
            // escape_xml_attribute needs a counter; its value is not used here.
            std::uint64_t replaced = 0;
            const std::string declaration = "<Default Extension=\"" + ext + "\" ContentType=\"" +
                                            escape_xml_attribute(image.mime_type, replaced) + "\"/>";
            if (auto inserted = insert_before_root_end_tag(content_types, declaration); !inserted)
                return std::unexpected(inserted.error());
        }
        parts.added_parts[media] = std::move(image.bytes);
    }
    // names still holds the template's own entries, which tells a rewritten relationships part
    // from one that started out as kEmptyRelationships.
    if (names.contains(std::string(kRelsName)))
        parts.replaced_parts[std::string(kRelsName)] = std::move(relationships);
    else
        parts.added_parts[std::string(kRelsName)] = std::move(relationships);
    parts.replaced_parts["[Content_Types].xml"] = std::move(content_types);
    return parts;
}

}  // namespace kevrano::docx
