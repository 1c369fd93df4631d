#pragma once
// Events from the shell to the page. The page's bridge keeps one call open ("pump"); the shell
// answers it with the events queued since, and the bridge hands them to its listeners and opens
// the next pump. Only events the current page listens to are queued. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "api/commands.hpp"

namespace kevrano::shell {

inline constexpr std::string_view kCloseRequestedEvent = "kevrano://close-requested";
inline constexpr std::string_view kMaximizedChangedEvent = "kevrano://maximized-changed";
inline constexpr std::string_view kUpdaterProgressEvent = "kevrano://updater/progress";
// {"stage": "copying" | "migrating" | "checking" | "switching" | "done", "percent": 0 to 100}
inline constexpr std::string_view kDatabaseUpgradeProgressEvent = "kevrano://database/upgrade-progress";

// Letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view event);

class EventHub {
public:
    using Reply = std::function<void(api::CommandAnswer)>;

    std::uint32_t listen(std::string event);
    void unlisten(std::uint32_t id);
    bool has_listener(std::string_view event) const;
    // `payload_json` must be JSON text. Dropped when the page does not listen for the event.
    void emit(std::string_view event, std::string_view payload_json);
    // The page's open call for events: answered with [[event, payload], ...] once there is one.
    void pump(Reply reply);
    // A new document: the old page's listeners, queue and open call are gone.
    void reset();

private:
    void flush();

    std::map<std::uint32_t, std::string> listeners_;
    std::uint32_t next_id_ = 1;
    std::deque<std::string> queued_;  // "[event,payload]" texts
    Reply pump_;
};

}  // namespace kevrano::shell
