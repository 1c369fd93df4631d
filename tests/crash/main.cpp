// kevrano_crash [scenario…]: real kills of kevrano-host (see crash_harness.hpp). With no name,
// every scenario runs ("leftovers" names the repeated kills on one data root). Exit 1 on any
// violation; the HOME of each violating run is kept.
#include <cstdlib>
#include <iostream>
#include <random>
#include <set>
#include <string>

#include "crash/scenarios.hpp"

int main(int argc, char** argv) {
    using namespace kevrano::crash;
    namespace fs = std::filesystem;
    // Names are matched whole against each scenario's `name`; an empty set selects everything.
    const std::set<std::string> chosen(argv + 1, argv + argc);
    std::string pattern = (fs::temp_directory_path() / "kevrano-crash-XXXXXX").string();
    // mkdtemp replaces the X's inside `pattern` itself, so `work` can only be taken from it
    // afterwards. Exit 2 keeps a missing work folder apart from violations.
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    const fs::path work = pattern;
    const unsigned seed = std::random_device{}();
    std::cout << "work folder " << work.string() << ", seed " << seed << std::endl;

    std::vector<CrashScenario> scenarios;
    const fs::path restore_work = work / "restore";
    fs::create_directories(restore_work);
    // Building the scenarios already runs hosts to make the template HOMEs, and this happens for
    // all of them, whatever names were chosen.
    for (auto& scenario : restore_crash_scenarios(restore_work)) scenarios.push_back(std::move(scenario));
    const fs::path move_work = work / "move";
    fs::create_directories(move_work);
    // Also gets `work`, the same folder run_scenario receives below: the move is scheduled in the
    // run HOME under it, and its recorded absolute paths hold only there.
    for (auto& scenario : data_move_crash_scenarios(move_work, work)) scenarios.push_back(std::move(scenario));
    const fs::path index_work = work / "search-index";
    fs::create_directories(index_work);
    for (auto& scenario : search_index_crash_scenarios(index_work)) scenarios.push_back(std::move(scenario));

    Tally total;
    for (const auto& scenario : scenarios) {
        if (!chosen.empty() && !chosen.contains(scenario.name)) continue;
        const Tally tally = run_scenario(scenario, work, seed);
        total.runs += tally.runs;
        total.killed += tally.killed;
        total.violations += tally.violations;
    }
    if (chosen.empty() || chosen.contains("leftovers")) {
        // Not a CrashScenario, as its kills build on each other in one HOME, so it is called apart
        // and added to the same total.
        const Tally tally = run_leftover_kills(work, seed, 25);
        total.runs += tally.runs;
        total.killed += tally.killed;
        total.violations += tally.violations;
    }
    std::cout << "all: " << total.runs << " runs, " << total.killed << " killed, " << total.violations << " violations"
              << std::endl;
    // Returning here skips the removal below, which would delete the kept HOMEs.
    if (total.violations > 0) {
        std::cout << "violating runs kept under " << work.string() << std::endl;
        return 1;
    }
    fs::remove_all(work);
    return 0;
}
