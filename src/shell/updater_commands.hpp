#pragma once
// The page's update commands: check for a newer release, then download, verify and start its
// installer, reporting progress as events; afterwards the application restarts.
#include <functional>
#include <memory>
#include <string>

#include "api/commands.hpp"
#include "base/codec/json_text.hpp"

namespace kevrano::shell {

class UpdaterCommands {
public:
    using Reply = std::function<void(api::CommandAnswer)>;                          // any thread
    using Emit = std::function<void(std::string event, std::string payload_json)>;  // any thread

    // `restart` is called on a worker thread once the installer has started.
    UpdaterCommands(std::string current_version, Emit emit, std::function<void()> restart);

    // null, or {rid, currentVersion, version, date, body} of the newer release.
    void check(Reply reply);
    // {rid}: the release a check offered.
    void download_and_install(const base::codec::Json& args, Reply reply);
    // {rid}: releases an offer the page no longer needs.
    void close(const base::codec::Json& args, Reply reply);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kevrano::shell
