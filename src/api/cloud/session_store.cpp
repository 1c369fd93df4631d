#include "api/cloud/session_store.hpp"

#include <limits>
#include <span>

#include "api/cloud/client_state.hpp"
#include "base/ids.hpp"
#include "platform/file_replace.hpp"
#include "platform/positional_io.hpp"
#include "platform/protected_data.hpp"
#include "platform/safe_files.hpp"

namespace kevrano::api::cloud {

namespace fs = std::filesystem;

namespace {

ApiError storage_error(std::string message) { return api_error("CLOUD_STORAGE_ERROR", std::move(message)); }

std::string protection_text(const platform::ProtectionFailure& failure) {
    return failure.text + " (os error " + std::to_string(failure.number) + ")";
}

ApiResult<void> write_through(platform::FileOps& ops, const fs::path& temporary, const fs::path& target,
                              std::string_view bytes) {
    auto failed = [](const std::error_code& code) {
        return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "云服务配置无法安全保存：", code));
    };
    auto file = ops.create_new_file(temporary);
    if (!file) return failed(file.error());
    if (auto code = platform::restrict_to_owner(file->get())) return failed(code);
    auto written = platform::write_all(
        file->get(), std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    if (!written) return failed(written.error());
    if (auto code = ops.sync_descriptor(file->get())) return failed(code);
    if (auto moved = platform::move_file_write_through(ops, temporary, target); !moved) {
        return failed(moved.error().code);
    }
    return {};
}

}  // namespace

void raise_session_generation(CloudSessionState& state) {
    if (state.generation != std::numeric_limits<std::uint64_t>::max()) ++state.generation;
}

ApiResult<void> write_cloud_file_atomically(platform::FileOps& ops, const fs::path& target, std::string_view bytes) {
    const fs::path folder = target.parent_path();
    if (folder.empty() || !target.has_filename()) return std::unexpected(storage_error("云服务存储路径无效。"));
    if (auto made = platform::create_private_directory(folder); !made) {
        return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法创建云服务存储目录：", made.error()));
    }
    const fs::path temporary = folder / (".cloud-write-" + base::new_uuid_v7() + ".tmp");
    auto written = write_through(ops, temporary, target, bytes);
    if (!written) (void)ops.remove(temporary);
    return written;
}

ApiResult<void> save_cloud_session(CloudClientState& cloud, const StoredSession& session) {
    auto sealed = platform::dpapi_protect(*cloud.keys, codec::to_json_text(session));
    if (!sealed) return std::unexpected(storage_error("云账号登录信息无法加密保存：" + protection_text(sealed.error())));
    return write_cloud_file_atomically(*cloud.file_ops, cloud.storage_folder / kCloudSessionFileName, *sealed);
}

ApiResult<void> clear_cloud_session(CloudClientState& cloud) {
    auto removed = platform::remove_file_if_present(*cloud.file_ops, cloud.storage_folder / kCloudSessionFileName);
    if (!removed) return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法清除本机云账号登录信息：", removed.error().code));
    return {};
}

ApiResult<std::optional<StoredSession>> read_cloud_session_file(CloudClientState& cloud) {
    const fs::path path = cloud.storage_folder / kCloudSessionFileName;
    if (!platform::inspect_target(path)) return std::optional<StoredSession>();
    auto entry = platform::inspect_entry(path);
    if (!entry) return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法读取云账号登录信息：", entry.error()));
    if (entry->kind != platform::EntryKind::regular || entry->size == 0 || entry->size > kCloudSessionFileLimit) {
        return std::unexpected(api_error("CLOUD_SESSION_INVALID", "云账号登录信息文件无效。"));
    }
    auto bytes = platform::read_regular_file(path, kCloudSessionFileLimit);
    if (!bytes) return std::unexpected(io_error("CLOUD_STORAGE_ERROR", "无法读取云账号登录信息：", bytes.error()));
    auto plain = platform::dpapi_unprotect(*cloud.keys, *bytes);
    if (!plain) return std::unexpected(storage_error("云账号登录信息无法解密：" + protection_text(plain.error())));
    auto session = codec::read_json_text<StoredSession>(*plain);
    if (!session) return std::unexpected(cloud_session_decode_error());
    return std::optional<StoredSession>(std::move(*session));
}

CloudSessionSnapshot snapshot_of(const CloudSessionState& live) {
    return CloudSessionSnapshot{live.service_address, live.session, live.generation};
}

CloudSessionSnapshot snapshot_cloud_session(CloudClientState& cloud) {
    auto guard = cloud.session_lock->lock_exclusive();
    return snapshot_of(cloud.session);
}

ApiResult<void> cloud_session_changed_error(const CloudSessionState& live, const CloudSessionSnapshot& snapshot) {
    const bool same = live.generation == snapshot.generation && live.service_address == snapshot.service_address &&
                      live.session.has_value() == snapshot.session.has_value() &&
                      (!live.session || live.session->user.id == snapshot.session->user.id);
    if (same) return {};
    return std::unexpected(
        api_error("CLOUD_SESSION_CHANGED", "云账号或服务地址已发生变化，本次同步已安全停止，请重新同步。"));
}

ApiError cloud_session_decode_error() {
    return api_error("CLOUD_SESSION_INVALID", "云账号登录信息无法解析，请重新登录。");
}

}  // namespace kevrano::api::cloud
