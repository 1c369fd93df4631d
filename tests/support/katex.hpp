#pragma once
// Whether the page's KaTeX, with the page's options, can draw formulas: every LaTeX the core
// hands to the page must pass. Runs tests/tools/katex_check.mjs under node once per call.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace kevrano::test {

struct KatexProblem {
    std::string formula;
    std::string message;  // KaTeX's own, or why the check could not run
    bool operator==(const KatexProblem&) const = default;
};

inline void PrintTo(const KatexProblem& problem, std::ostream* out) {
    *out << "\"" << problem.formula << "\": " << problem.message;
}

// The formulas KaTeX throws on, in the order given; empty when it draws them all. A check that
// cannot run answers one problem that says why, so a test never passes unchecked.
inline std::vector<KatexProblem> katex_problems(const std::vector<std::string>& formulas) {
    TempDir dir;
    write_file(dir.path() / "formulas.json", nlohmann::json(formulas).dump());
    const std::string command = "node '" + std::string(KEVRANO_SOURCE_DIR) + "/tests/tools/katex_check.mjs' '" +
                                (dir.path() / "formulas.json").string() + "' 2>&1";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        if (pclose(pipe) != 0) return {{"", "the KaTeX check failed: " + output}};
    }
    const auto answer = nlohmann::json::parse(output, nullptr, false);
    if (!answer.is_array()) return {{"", "the KaTeX check answered no list: " + output}};
    std::vector<KatexProblem> problems;
    for (const auto& item : answer)
        problems.push_back({formulas.at(item.at(0).get<std::size_t>()), item.at(1).get<std::string>()});
    return problems;
}

}  // namespace kevrano::test
