/*
 * Answers each digest request with io_error and reads neither argument, so callers never receive a
 * TreeDigest from it.
 */
#include "data_move/tree_digest.hpp"

namespace kevrano::data_move {

DataMoveResult<TreeDigest> hash_data_root_tree(const std::filesystem::path&,
                                               const std::optional<std::filesystem::path>&) {
    return std::unexpected(DataMoveError{DataMoveFault::io_error, "无法校验数据目录：此版本尚不支持迁移数据目录。"});
}

}  // namespace kevrano::data_move
