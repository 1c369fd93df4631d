#include "data_move/tree_digest.hpp"

namespace kevrano::data_move {

api::ApiResult<TreeDigest> hash_data_root_tree(const std::filesystem::path&,
                                               const std::optional<std::filesystem::path>&) {
    return std::unexpected(api::new_api_error("DATA_MOVE_IO_ERROR", "无法校验数据目录：此版本尚不支持迁移数据目录。"));
}

}  // namespace kevrano::data_move
