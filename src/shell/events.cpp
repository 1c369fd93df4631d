#include "shell/events.hpp"

#include <algorithm>

#include "shell/bridge_script.hpp"

namespace kevrano::shell {

bool is_valid_event_name(std::string_view event) {
    return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

std::uint32_t EventHub::listen(std::string event) {
    const std::uint32_t id = next_id_++;
    listeners_.emplace(id, std::move(event));
    return id;
}

void EventHub::unlisten(std::uint32_t id) { listeners_.erase(id); }

bool EventHub::has_listener(std::string_view event) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == event; });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
    if (!view_) return;
    const std::string script = event_delivery_script(sink_, event, payload_json);
    fprintf(stderr, "DBG emit %s\n", script.c_str());
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, [](GObject* o, GAsyncResult* r, gpointer) {
        GError* e = nullptr; JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(o), r, &e);
        fprintf(stderr, "DBG done %s\n", e ? e->message : "ok"); if (v) g_object_unref(v); if (e) g_error_free(e); }, nullptr);
}

}  // namespace kevrano::shell
