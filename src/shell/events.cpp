/*
 * Queues events as ready JSON texts and delivers them in one batch through the page's open call.
 * emit() and pump() both end in flush(), which acts once there is an open call and something
 * queued, whichever came first. An answer uses up the call, so later events wait for the next
 * pump().
 */
#include "shell/events.hpp"

#include <algorithm>

#include "base/codec/json_text.hpp"

namespace kevrano::shell {

namespace {

// A page that stops pumping must not make the shell hoard its events.
constexpr std::size_t kMaxQueued = 1024;

}  // namespace

bool is_valid_event_name(std::string_view event) {
    // The empty check is needed because std::all_of is true for an empty range.
    return !event.empty() && std::all_of(event.begin(), event.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
               c == ':' || c == '_';
    });
}

std::uint32_t EventHub::listen(std::string event) {
    // reset() does not restart the count, so a late unlisten() with an old page's id does not hit
    // a new page's listener.
    const std::uint32_t id = next_id_++;
    listeners_.emplace(id, std::move(event));
    return id;
}

void EventHub::unlisten(std::uint32_t id) { listeners_.erase(id); }

bool EventHub::has_listener(std::string_view event) const {
    return std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& l) { return l.second == event; });
}

void EventHub::emit(std::string_view event, std::string_view payload_json) {
    if (!has_listener(event)) return;
    // At the limit the oldest event gives way: the 1025th pushes out the first.
    if (queued_.size() >= kMaxQueued) queued_.pop_front();
    std::string entry = "[";
    base::codec::write_json_string(entry, event);
    entry.append(",").append(payload_json).append("]");
    queued_.push_back(std::move(entry));
    flush();
}

void EventHub::pump(Reply reply) {
    if (pump_) pump_({true, "[]"});  // only one open call; the older one is answered empty
    pump_ = std::move(reply);
    flush();
}

void EventHub::reset() {
    listeners_.clear();
    queued_.clear();
    if (pump_) std::exchange(pump_, nullptr)({true, "[]"});
}

void EventHub::flush() {
    if (!pump_ || queued_.empty()) return;
    std::string batch = "[";
    for (std::size_t i = 0; i < queued_.size(); ++i) {
        if (i) batch.push_back(',');
        batch.append(queued_[i]);
    }
    batch.push_back(']');
    queued_.clear();
    // Queue and pump_ are emptied before the reply runs, so a reply that calls pump() again finds
    // a clean state. Two events give [["a",1],["b",2]].
    std::exchange(pump_, nullptr)({true, std::move(batch)});
}

}  // namespace kevrano::shell
