// With the database closed every command of the question store fails before it looks at its
// arguments' content, so even an empty or invalid list gets DATABASE_UNAVAILABLE.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "api/commands.hpp"
#include "question_bank.hpp"
#include "support/dispatch.hpp"

namespace kevrano::api {
namespace {

using codec::Json;

// The table is written by hand, so a new command of the store is covered only once it has a row
// here.
TEST(QuestionStoreClosedDatabase, EveryCommandFailsFirstWithUnavailable) {
    // One environment serves all the calls, and its second member is null, so the expected answer
    // has to come out without it.
    const CommandEnv closed{
        std::make_shared<AppState>(std::filesystem::path("/tmp/none"), "9.9.9", std::string("closed")), nullptr};
    // Has its keys in place but blank values, so the draft is complete in shape while its content
    // is of no use.
    const Json blank_draft = Json{{"type", ""},
                                  {"stem", test::slot("")},
                                  {"options", Json::array()},
                                  {"answer", test::slot("")},
                                  {"explanation", test::slot("")},
                                  {"subjectId", ""},
                                  {"chapterId", ""}};
    // With an open database some of these would get other answers: an empty question list sent to
    // batch_edit_questions gives BATCH_EDIT_EMPTY there.
    const std::pair<const char*, Json> calls[] = {
        {"save_question", {{"draft", blank_draft}}},
        {"save_imported_question", {{"draft", blank_draft}}},
        {"save_questions", {{"drafts", Json::array()}}},
        {"save_imported_questions", {{"drafts", Json::array()}}},
        {"get_question", {{"id", "x"}}},
        {"list_questions", {{"filters", {{"tagMatchMode", "ANY"}}}}},
        {"save_imported_question_overwrites", {{"request", {{"operationId", "x"}, {"items", Json::array()}}}}},
        {"batch_edit_questions",
         {{"request", {{"questions", Json::array()}, {"usageOperation", "x"}, {"tagOperation", {{"mode", "x"}}}}}}},
        {"move_questions_to_recycle", {{"ids", Json::array()}}},
        {"restore_questions", {{"ids", Json::array()}}},
        {"permanently_delete_questions", {{"ids", Json::array()}}},
    };
    for (const auto& [command, args] : calls) {
        // Reads such as get_question and list_questions must give the very same code and message
        // as the writes.
        EXPECT_EQ(test::call_command(closed, command, args),
                  test::error_of("DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。"))
            << command;
    }
}

}  // namespace
}  // namespace kevrano::api
