// The data-resource-id scan over pulled and local HTML. The first line pairs ids ("local cloud"
// per pair, separated by blanks); the rest is the HTML text. Pairing every id with itself changes
// nothing; a rewrite never touches text outside the values it replaced.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "api/cloud/sync/mappings.hpp"

namespace {

using namespace kevrano::api;
using namespace kevrano::api::cloud::sync;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view pairs = line_end == std::string_view::npos ? std::string_view{} : input.substr(0, line_end);
    const std::string_view html = line_end == std::string_view::npos ? input : input.substr(line_end + 1);

    EntityIdMappings mappings;
    EntityIdMappings same;
    std::istringstream words{std::string(pairs)};
    std::string local;
    std::string cloud;
    while (words >> local >> cloud) {
        insert_by_entity_key(mappings, kKindResource, local, cloud);
        insert_by_entity_key(same, kKindResource, local, local);
    }
    for (const auto direction : {RewriteDirection::toward_local, RewriteDirection::toward_cloud}) {
        if (rewritten_resource_id_html(html, same, direction)) std::abort();
        if (auto rewritten = rewritten_resource_id_html(html, mappings, direction)) {
            if (*rewritten == html) std::abort();  // "changed" must mean changed
        }
        codec::Json value{{"html", std::string(html)}, {"document", {{"resourceId", std::string(html)}}}};
        rewrite_resource_ids_in_html(value, mappings, direction);
    }
    if (auto parsed = codec::parse_json(html)) {
        rewrite_rich_content_resource_ids(*parsed, mappings, RewriteDirection::toward_local);
        (void)remap_payload_references({"question", "q", 1, 1, false, *parsed, ""}, mappings);
    }
    return 0;
}
