#pragma once
// The state every cloud command shares: the cloud folder, the device name, the one HTTP client
// of the process, and the login behind the session lock. One per process, built at start-up.
//
// Locks, always in this order: the operation lock (guards no data; held for a whole login,
// logout, change of address, preflight or synchronisation) before the session lock (guards
// `session`; held across every authorised exchange). Both grant in arrival order.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <string_view>

#include "api/cloud/session_store.hpp"
#include "api/error.hpp"
#include "base/fair_rwlock.hpp"
#include "base/https_transfer.hpp"
#include "platform/file_replace.hpp"
#include "platform/protected_data.hpp"

namespace kevrano::api::cloud {

struct CloudClientState {
    std::filesystem::path storage_folder;  // "cloud" in the application's local data folder
    std::string device_name;               // "RAdadu Linux " and the version text
    std::shared_ptr<base::HttpClient> http;
    std::shared_ptr<platform::ProtectionKeySource> keys;
    platform::FileOps* file_ops = &platform::system_file_ops();
    std::shared_ptr<base::FairRwLock> operation_lock = base::FairRwLock::create();
    std::shared_ptr<base::FairRwLock> session_lock = base::FairRwLock::create();
    CloudSessionState session;  // only under session_lock
    // The bank writes each push step of the last runs had seen before it collected, by step, for
    // one account and bank (the owner); a step that finds the same skips its collection. Only
    // under operation_lock, which every run holds.
    std::string sync_steps_owner;
    std::unordered_map<std::string, std::uint64_t> sync_step_markers;
    // The questions the last question upload step read: the whole bank or the changed ones.
    std::size_t sync_questions_read = 0;
};

// The largest answer the client reads: the push's 17 MiB bound for one batch or one item,
// taken twice over for the envelopes and the service's own versions an answer carries beside
// it, and again for margin. A larger answer is refused as it arrives.
inline constexpr std::size_t kCloudAnswerLimit = std::size_t{64} << 20;

// What tests change; no command reaches these.
struct CloudClientSetup {
    std::string extra_ca_file;                               // trust this CA file instead of the system's
    std::shared_ptr<platform::ProtectionKeySource> keys;     // default: the user's key file
    platform::FileOps* file_ops = nullptr;                   // default: the system's steps
    std::chrono::milliseconds total_timeout{};               // default: 30 s
};

// Reads "cloud-api.json" and "cloud-session.dpapi" (writes neither; only the folder may be
// created) and builds the client: connect 8 s, whole exchange 30 s, the product's user agent.
ApiResult<std::shared_ptr<CloudClientState>> open_cloud_client_state(const std::filesystem::path& storage_folder,
                                                                     std::string_view version,
                                                                     const CloudClientSetup& setup = {});
// The state when opening failed: not configured, logged out, generation 0, a client with only
// the 30 s limit. Reads and creates nothing.
std::shared_ptr<CloudClientState> failed_cloud_client_state(const std::filesystem::path& storage_folder,
                                                            std::string_view version,
                                                            const CloudClientSetup& setup = {});

// "<local data>/com.kevrano.desktop/keys/cloud-session.key" beside the cloud folder.
std::filesystem::path cloud_key_file(const std::filesystem::path& storage_folder);

}  // namespace kevrano::api::cloud
