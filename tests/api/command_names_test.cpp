// The page's client and the core agree on every command name, up to the commands still to come.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "api/commands.hpp"

namespace kevrano::api {
namespace {

// Returns the whole file as one string. A file that can't be opened is reported with its path, but
// the function still returns an empty text: the ASSERT macros need a void function, so stopping is
// left to the caller.
std::string read_text(const std::string& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every name the client sends: `send<…>('name'`.
std::set<std::string> client_names() {
    const std::string text = read_text(std::string(KEVRANO_SOURCE_DIR) + "/ui/src/shared/api/backend.ts");
    // The match runs from `send<` to the first opening parenthesis, allows line breaks before the
    // quote, and captures the name: `send<Foo>('save_question'` gives `save_question`. A type
    // argument that itself holds a parenthesis would not match.
    const std::regex call(R"(send<[^(]*\(\s*'([a-z0-9_]+)')");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

std::set<std::string> pending_names() {
    std::istringstream lines(read_text(std::string(KEVRANO_SOURCE_DIR) + "/tests/api/pending_commands.txt"));
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] != '#') names.insert(line);
    return names;
}

// Names in a that are not in b. std::set_difference needs both ranges sorted, which std::set
// guarantees.
std::set<std::string> minus(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::set<std::string> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// Joining the names lets a failed comparison with "" print the offending ones.
std::string listed(const std::set<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += name + " ";
    return out;
}

TEST(CommandNames, ClientAndCoreDifferOnlyByThePendingList) {
    std::set<std::string> core;
    for (auto name : command_names()) core.insert(std::string(name));
    const auto client = client_names();
    const auto pending = pending_names();
    // With no names found, the check for unregistered client calls would pass on an empty set, so
    // the test stops here first.
    ASSERT_GT(client.size(), 100u) << "the client's calls were not found";

    EXPECT_EQ(listed(minus(core, client)), "") << "registered by the core, unknown to the client";
    EXPECT_EQ(listed(minus(minus(client, core), pending)), "") << "sent by the client, neither registered nor pending";
    // Keeps the pending list from going stale: a name must leave it once the core registers it.
    EXPECT_EQ(listed(minus(pending, minus(client, core))), "")
        << "listed as pending, but registered already or unknown to the client";
}

}  // namespace
}  // namespace kevrano::api
