// With the database closed every paper and random-draw command fails before it looks at its
// arguments' content.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "paper_bank.hpp"
#include "support/dispatch.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

TEST(PapersClosedDatabase, EveryCommandFailsFirstWithUnavailable) {
    const CommandEnv closed{
        std::make_shared<AppState>(std::filesystem::path("/tmp/none"), "9.9.9", std::string("closed")), nullptr};
    Json bad_paper = test::PaperBank::paper();
    bad_paper["title"] = "";
    const std::pair<const char*, Json> calls[] = {
        {"save_paper", {{"paper", bad_paper}}},
        {"get_paper", {{"id", "x"}}},
        {"list_papers", {{"filters", {{"status", "All"}}}}},
        {"copy_paper", {{"id", "x"}, {"baseRowVersion", 1}}},
        {"delete_paper", {{"id", "x"}, {"baseRowVersion", 1}}},
        {"delete_papers", {{"requests", Json::array({{{"id", "x"}, {"baseRowVersion", 1}}})}}},
        {"analyze_random_draw", {{"scope", {{"tagMatchMode", "ANY"}}}}},
        {"draw_random_questions", {{"request", {{"scope", Json::object()}, {"countMode", "x"}}}}},
    };
    for (const auto& [command, args] : calls) {
        EXPECT_EQ(test::call_command(closed, command, args),
                  test::error_of("DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"))
            << command;
    }
}

}  // namespace
}  // namespace kevrano::api
