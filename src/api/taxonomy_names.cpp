// The name rule alone, apart from the commands, so that the sync's checks of pulled names use it
// without the command unit.
#include "api/bounded_text.hpp"
#include "api/taxonomy.hpp"
#include "base/name_key.hpp"
#include "base/result_macros.hpp"
#include "base/unicode_text.hpp"

namespace kevrano::api {

ApiResult<NormalizedName> normalize_taxonomy_name(std::string_view raw, std::string_view label, std::size_t largest) {
    ASSIGN_OR_RETURN(auto name, normalize_bounded_text(raw, std::string(label) + "名称", largest));
    // A character no teacher can type or see would make two names that read alike.
    if (base::has_control_character(name))
        return std::unexpected(validation_error(std::string(label) +
                                                "名称不能包含控制字符（例如不可见的空字符、换行或制表符），请删除后重试。"));
    std::string key = base::name_key(name);
    return NormalizedName{std::move(name), std::move(key)};
}

}  // namespace kevrano::api
