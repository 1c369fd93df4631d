/*
 * Sends calls through the command dispatcher and runner and checks which names are accepted, how
 * arguments are read and what JSON comes back. The dispatcher tests hand over a sink that stores
 * the answer, the calling thread and the number of calls, so they can tell a missing answer from a
 * repeated one. The argument test calls the runner directly with a small body and compares the
 * answer it returns. The tests share an environment without an open database, so the commands used
 * here must work without one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/command_runner.hpp"
#include "api/commands.hpp"
#include "api/questions/duplicate_cancel.hpp"

namespace kevrano::api {
namespace {

using namespace std::string_literals;

// The state is given a text where an open database could stand, and the second member stays null.
CommandEnv closed_env() {
    return CommandEnv{std::make_shared<AppState>(std::filesystem::path("/tmp/none"), "0.0.0", std::string("closed")),
                      nullptr};
}

// The sink captures this, so a Recorder must outlive the call that holds its sink. The counter is
// raised last, after the answer and the thread id are stored.
struct Recorder {
    std::atomic<int> calls = 0;
    CommandAnswer last;
    std::thread::id thread;
    std::function<void(CommandAnswer)> sink() {
        return [this](CommandAnswer a) {
            last = std::move(a);
            thread = std::this_thread::get_id();
            ++calls;
        };
    }
};

TEST(Dispatcher, SelectsOnlyExactNames) {
    // The s suffix on the entry with \0 matters: built from a plain literal, the string would end
    // at the NUL and equal the valid name. The other entries vary case, surrounding spaces and
    // length by one character, and add an empty and a very long name.
    const std::pair<std::string, bool> cases[] = {
        {"cancel_question_duplicate_scan", true},
        {"Cancel_question_duplicate_scan", false},
        {"CANCEL_QUESTION_DUPLICATE_SCAN", false},
        {"cancel_question_duplicate_scan ", false},
        {" cancel_question_duplicate_scan", false},
        {"cancel_question_duplicate_scans", false},
        {"cancel_question_duplicate_sca", false},
        {"cancel_question_duplicate_scan\0"s, false},
        {"", false},
        {std::string(300, 'x'), false},
    };
    auto env = closed_env();
    for (const auto& [name, known] : cases) {
        EXPECT_EQ(is_command_name(name), known) << name;
        Recorder recorder;
        CommandCall call{name, codec::Json::object(), false, recorder.sink()};
        // The return value tells whether the name was found, not whether the command succeeded. An
        // unknown name leaves the sink untouched, and its rejection is built separately.
        EXPECT_EQ(dispatch_command(env, call), known) << name;
        EXPECT_EQ(recorder.calls, known ? 1 : 0) << name;
    }
    EXPECT_EQ(unknown_command_rejection("save_questionx").json, R"("Command save_questionx not found")");
    EXPECT_FALSE(unknown_command_rejection("x").ok);
}

TEST(Dispatcher, SynchronousCommandAnswersOnCallingThreadOnce) {
    // Cancelled scans are looked up below by id alone, without env, so they live outside it and a
    // fresh env does not clear them.
    testing_hooks::reset_registry();
    auto env = closed_env();
    Recorder recorder;
    // The surplus key "extra" must not make the call fail.
    CommandCall call{"cancel_question_duplicate_scan",
                     {{"scanId", "0190a0b0-0000-7000-8000-000000000001"}, {"extra", 1}},
                     false,
                     recorder.sink()};
    ASSERT_TRUE(dispatch_command(env, call));
    EXPECT_EQ(recorder.calls, 1);
    EXPECT_EQ(recorder.thread, std::this_thread::get_id());
    EXPECT_TRUE(recorder.last.ok);
    EXPECT_EQ(recorder.last.json, "null");
    // No value here means the check now refuses this scan id, which shows that the command took
    // effect and did not merely answer null.
    EXPECT_FALSE(ensure_scan_not_cancelled("0190a0b0-0000-7000-8000-000000000001"s).has_value());
}

TEST(Dispatcher, ApiErrorIsWrittenAsCodeAndMessage) {
    // Quote, backslash and line break are escaped, while the full-width stop stays as plain UTF-8.
    EXPECT_EQ(write_api_error(ApiError{"VALIDATION_ERROR", "a\"b\\c\nd。"}),
              R"({"code":"VALIDATION_ERROR","message":"a\"b\\c\nd。"})");
    auto env = closed_env();
    Recorder recorder;
    // Braces and upper case are refused even though the digits are those of the id accepted in the
    // test above.
    CommandCall call{"cancel_question_duplicate_scan",
                     {{"scanId", "{0190A0B0-0000-7000-8000-000000000001}"}},
                     false,
                     recorder.sink()};
    ASSERT_TRUE(dispatch_command(env, call));
    EXPECT_FALSE(recorder.last.ok);
    EXPECT_EQ(recorder.last.json,
              R"({"code":"VALIDATION_ERROR","message":"重复检查任务标识格式无效，请刷新后重试。"})");
}

// Argument rules, through the same runner every table row uses.
std::atomic<int> g_body_runs = 0;

// Joins both arguments so that the answer shows what was read: id "a" without a questionId gives
// "a|none".
ApiResult<std::string> two_args_body(const CommandEnv&, std::string id, std::optional<std::string> question_id) {
    ++g_body_runs;
    return id + "|" + question_id.value_or("none");
}

TEST(CommandArguments, ReadingRulesAndTexts) {
    struct Case {
        codec::Json args;
        bool bytes;
        bool ok;
        std::string json;
    };
    // A missing optional key and an explicit null both read as no value, whereas a required key
    // gets a different text for each. With a bytes payload the payload kind is reported, not the
    // missing key.
    const Case cases[] = {
        {{{"id", "a"}}, false, true, R"("a|none")"},
        {{{"id", "a"}, {"questionId", nullptr}}, false, true, R"("a|none")"},
        {{{"id", "a"}, {"questionId", "q"}, {"other", {1, 2}}}, false, true, R"("a|q")"},
        {codec::Json::object(), false, false,
         R"("invalid args `id` for command `demo_command`: command demo_command missing required key id")"},
        {{{"id", 5}},
         false,
         false,
         R"("invalid args `id` for command `demo_command`: invalid type: integer `5`, expected a string")"},
        {{{"id", nullptr}},
         false,
         false,
         R"("invalid args `id` for command `demo_command`: invalid type: null, expected a string")"},
        {{{"id", "a"}, {"questionId", 1.5}},
         false,
         false,
         R"("invalid args `questionId` for command `demo_command`: invalid type: floating point `1.5`, expected a string")"},
        {codec::Json::object(), true, false,
         R"("invalid args `id` for command `demo_command`: command demo_command expected a value for key id but the IPC call used a bytes payload")"},
    };
    auto env = closed_env();
    for (const auto& c : cases) {
        g_body_runs = 0;
        // The sink can stay empty because the runner returns its answer. The names given to the
        // template pair with the body's parameters after env, in order.
        CommandCall call{"demo_command", c.args, c.bytes, {}};
        auto answer = run_command<&two_args_body, "id", "questionId">(env, call);
        EXPECT_EQ(answer.ok, c.ok) << c.args.dump();
        EXPECT_EQ(answer.json, c.json) << c.args.dump();
        EXPECT_EQ(g_body_runs, c.ok ? 1 : 0) << "the body runs only when every argument reads";
    }
}

}  // namespace
}  // namespace kevrano::api
