#pragma once
// The database upgrade's progress, from the core's start (which begins before the window) to
// the page's start screen.
#include <memory>
#include <string>

#include "db/upgrade_progress.hpp"

namespace kevrano::shell {

class EventHub;

std::string upgrade_progress_payload(db::UpgradeProgress progress);

class UpgradeEvents : public std::enable_shared_from_this<UpgradeEvents> {
public:
    // Main thread: the hub the events go to from now on; none drops them.
    void attach(EventHub* hub) { hub_ = hub; }
    // For the core's start, any thread: each report is handed to the main loop.
    db::UpgradeProgressSink sink();

private:
    EventHub* hub_ = nullptr;
};

}  // namespace kevrano::shell
