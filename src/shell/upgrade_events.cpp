/*
 * Formats database upgrade reports as JSON and passes them to the main loop, which emits them to
 * the hub attached at that time.
 */
#include "shell/upgrade_events.hpp"

#include <utility>

#include "shell/events.hpp"
#include "shell/main_loop.hpp"

namespace kevrano::shell {

std::string upgrade_progress_payload(db::UpgradeProgress progress) {
    return "{\"stage\":\"" + std::string(db::upgrade_stage_name(progress.stage)) +
           "\",\"percent\":" + std::to_string(progress.percent) + "}";
}

db::UpgradeProgressSink UpgradeEvents::sink() {
    // The sink keeps this object alive through a strong reference, so the object must already be
    // owned by a shared_ptr when sink is called.
    return [self = shared_from_this()](db::UpgradeProgress progress) {
        run_on_main([self, payload = upgrade_progress_payload(progress)] {
            // The hub is read here, on the main loop, and not when the report is made.
            if (self->hub_ != nullptr) self->hub_->emit(kDatabaseUpgradeProgressEvent, payload);
        });
    };
}

}  // namespace kevrano::shell
