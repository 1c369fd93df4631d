/*
 * Keeps the releases that checks have found in a table under numeric ids and gives the page only
 * the id and a description; the other commands look the release up again by that id. Checking,
 * downloading and installing run on the worker pool, while arguments and ids are validated on the
 * caller's thread. Each pool job holds its own shared pointer to the state, so it can finish after
 * the command object is gone. The mutex guards the table and the id counter, and is released
 * before a reply or a download begins.
 */
#include "shell/updater_commands.hpp"

#include <cstdint>
#include <expected>
#include <map>
#include <mutex>

#include "api/command_runner.hpp"
#include "base/task_pools.hpp"
#include "lib/updater.hpp"
#include "shell/events.hpp"

namespace kevrano::shell {

struct UpdaterCommands::State {
    std::string current_version;
    Emit emit;
    std::function<void()> restart;
    lib::Updater updater;
    std::mutex mutex;
    std::map<std::uint32_t, lib::AvailableUpdate> offers;  // by rid
    std::uint32_t next_rid = 1;
};

namespace {

using base::codec::Json;

std::string offer_json(std::uint32_t rid, const lib::AvailableUpdate& update) {
    Json offer = Json::object();
    offer["rid"] = rid;
    offer["currentVersion"] = update.current_version;
    offer["version"] = update.version;
    // A release without a date or body still carries both keys, as null, so the object has the
    // same five keys for any release.
    offer["date"] = update.date ? Json(*update.date) : Json(nullptr);
    offer["body"] = update.body ? Json(*update.body) : Json(nullptr);
    return base::codec::json_value_text(offer);
}

api::CommandAnswer rejected(const api::ApiError& error) { return {false, api::write_api_error(error)}; }

// The offer's resource id in {rid}, or the rejection that names the command.
std::expected<std::uint32_t, api::CommandAnswer> rid_of(const Json& args, const std::string& command) {
    // Arguments that are not an object take the same path as a missing key, since both end up at
    // args.end().
    const auto rid_value = args.is_object() ? args.find("rid") : args.end();
    if (rid_value == args.end() || !rid_value->is_number_unsigned())
        return std::unexpected(api::reject_with_text(api::invalid_args(
            "rid", command, "command " + command + " missing required key rid or it is not a resource id")));
    // Read at 64 bits first: 4294967296 is then refused below as out of range, where a direct
    // 32-bit read would turn it into 0, another id.
    const auto rid = rid_value->get<std::uint64_t>();
    if (rid > UINT32_MAX) return std::unexpected(api::reject_with_text("resource id " + std::to_string(rid) + " is invalid"));
    return static_cast<std::uint32_t>(rid);
}

}  // namespace

UpdaterCommands::UpdaterCommands(std::string current_version, Emit emit, std::function<void()> restart)
    : state_(std::make_shared<State>()) {
    state_->current_version = std::move(current_version);
    state_->emit = std::move(emit);
    state_->restart = std::move(restart);
}

void UpdaterCommands::check(Reply reply) {
    base::worker_pool().spawn([state = state_, reply = std::move(reply)] {
        auto found = state->updater.check(state->current_version);
        if (!found) return reply(rejected(found.error()));
        // The result has two layers: the outer one holds an error, the inner one is empty when
        // there is nothing newer, which is an answer and not a rejection.
        if (!*found) return reply({true, "null"});
        std::uint32_t rid;
        {
            std::lock_guard lock(state->mutex);
            // Ids start at 1 and are not reused while counting up. Two checks that find the same
            // release give two entries, say 1 and 2, and each stays until it is closed.
            rid = state->next_rid++;
            state->offers.emplace(rid, **found);
        }
        reply({true, offer_json(rid, **found)});
    });
}

void UpdaterCommands::download_and_install(const Json& args, Reply reply) {
    const auto rid = rid_of(args, "download_and_install");
    if (!rid) return reply(rid.error());
    std::optional<lib::AvailableUpdate> update;
    {
        std::lock_guard lock(state_->mutex);
        // Copied out under the lock, so a close during the download can erase the entry without
        // disturbing the running job. The entry itself stays, and a failed download can be tried
        // again with the same id.
        if (auto it = state_->offers.find(*rid); it != state_->offers.end()) update = it->second;
    }
    if (!update) return reply(api::reject_with_text("resource id " + std::to_string(*rid) + " is invalid"));
    base::worker_pool().spawn([state = state_, update = std::move(*update), reply = std::move(reply)] {
        const auto progress = [&state](const lib::DownloadEvent& event) {
            state->emit(std::string(kUpdaterProgressEvent), lib::download_event_json(event));
        };
        auto installer = state->updater.download_and_verify(update, progress);
        if (!installer) return reply(rejected(installer.error()));
        if (auto started = state->updater.install(*installer); !started) return reply(rejected(started.error()));
        // The answer goes out before the restart is asked for; a failure in any earlier step has
        // already returned, so it never restarts the application.
        reply({true, "null"});
        state->restart();
    });
}

void UpdaterCommands::close(const Json& args, Reply reply) {
    const auto rid = rid_of(args, "close");
    if (!rid) return reply(rid.error());
    std::size_t removed = 0;
    {
        std::lock_guard lock(state_->mutex);
        // Erasing reports 0 for an id that was never given out or is already closed, so a second
        // close of the same id is rejected.
        removed = state_->offers.erase(*rid);
    }
    if (removed == 0) return reply(api::reject_with_text("resource id " + std::to_string(*rid) + " is invalid"));
    reply({true, "null"});
}

}  // namespace kevrano::shell
