#pragma once
// How far a safe upgrade has come, for the start screen while the window waits on it: the
// copy's bytes, the candidate's integrity pass by pages, and the steps between, as one
// percentage that only grows. Nothing is measured when nobody listens.
#include <functional>
#include <mutex>
#include <string_view>

namespace kevrano::db {

enum class UpgradeStage { copying, migrating, checking, switching, done };

std::string_view upgrade_stage_name(UpgradeStage stage);  // "copying" ... "done"

struct UpgradeProgress {
    UpgradeStage stage = UpgradeStage::copying;
    int percent = 0;  // 0 to 100; 100 with `done` only
};

// Called on the thread doing the upgrade or on one of its integrity pass's threads, one call
// at a time.
using UpgradeProgressSink = std::function<void(UpgradeProgress)>;

class UpgradeReporter {
public:
    explicit UpgradeReporter(UpgradeProgressSink sink = {}) : sink_(std::move(sink)) {}

    bool listened() const { return static_cast<bool>(sink_); }
    // `fraction` (0 to 1) of `stage` is done. Passed on when the stage or the percentage
    // grows; anything behind what was passed on already is dropped. Any thread.
    void at(UpgradeStage stage, double fraction = 0);
    // The upgrade has ended, whichever way; passed on once.
    void done() { at(UpgradeStage::done); }

private:
    UpgradeProgressSink sink_;
    std::mutex mutex_;
    UpgradeProgress last_{UpgradeStage::copying, -1};
};

}  // namespace kevrano::db
