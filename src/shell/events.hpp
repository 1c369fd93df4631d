#pragma once
// Events from the shell to the page: which events the current page listens to, and delivery by
// evaluating a call of the bridge's hidden event function in the page. Main thread only.
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace kevrano::shell {

inline constexpr std::string_view kCloseRequestedEvent = "kevrano://close-requested";
inline constexpr std::string_view kMaximizedChangedEvent = "kevrano://maximized-changed";
inline constexpr std::string_view kUpdaterProgressEvent = "kevrano://updater/progress";

// Letters, digits, "-", "/", ":" and "_", not empty.
bool is_valid_event_name(std::string_view event);

class EventHub {
public:
    EventHub(WebKitWebView* view, std::string event_sink) : view_(view), sink_(std::move(event_sink)) {}

    std::uint32_t listen(std::string event);
    void unlisten(std::uint32_t id);
    bool has_listener(std::string_view event) const;
    // The page's listeners are gone with its document.
    void reset() { listeners_.clear(); }
    // `payload_json` must be JSON text.
    void emit(std::string_view event, std::string_view payload_json);
    void detach() { view_ = nullptr; }

private:
    WebKitWebView* view_;
    std::string sink_;
    std::map<std::uint32_t, std::string> listeners_;
    std::uint32_t next_id_ = 1;
};

}  // namespace kevrano::shell
