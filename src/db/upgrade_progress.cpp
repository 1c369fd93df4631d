#include "db/upgrade_progress.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

namespace kevrano::db {

namespace {

struct Stage {
    std::string_view name;
    int from;  // where it sits in the whole, in percent
    int to;
};

// In the order of UpgradeStage. The spans follow how long each stage took on generated banks of
// 100k and 1M questions: the copy writes every byte, the integrity pass reads every page.
constexpr std::array<Stage, 5> kStages{{
    {"copying", 0, 30},
    {"migrating", 30, 38},
    {"checking", 38, 94},
    {"switching", 94, 99},
    {"done", 100, 100},
}};

const Stage& stage_of(UpgradeStage stage) { return kStages[static_cast<std::size_t>(stage)]; }

}  // namespace

std::string_view upgrade_stage_name(UpgradeStage stage) { return stage_of(stage).name; }

void UpgradeReporter::at(UpgradeStage stage, double fraction) {
    if (!sink_) return;
    const Stage& span = stage_of(stage);
    const double part = std::clamp(fraction, 0.0, 1.0);
    const int percent = span.from + static_cast<int>(std::floor(part * (span.to - span.from)));
    const std::lock_guard lock(mutex_);
    if (stage < last_.stage || (stage == last_.stage && percent <= last_.percent)) return;
    last_ = {stage, std::max(percent, last_.percent)};
    sink_(last_);
}

}  // namespace kevrano::db
