#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "host/host.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::host {
namespace {

api::CommandEnv closed_env() {
    return api::CommandEnv{
        std::make_shared<api::AppState>(std::filesystem::path("/tmp/none"), "0.0.0", std::string("closed")), nullptr};
}

TEST(Host, AnswersEachLine) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"cmd":"no_such","args":{}})", R"({"err":"Command no_such not found"})"},
        {R"({"cmd":"no_such"})", R"({"err":"Command no_such not found"})"},
        {R"({"args":{},"cmd":"cancel_question_duplicate_scan"})",
         R"({"err":"invalid args `scanId` for command `cancel_question_duplicate_scan`: command cancel_question_duplicate_scan missing required key scanId"})"},
        {R"({"cmd":"cancel_question_duplicate_scan","args":{"scanId":"0190a0b0-0000-7000-8000-00000000000f"}})",
         R"({"ok":null})"},
        {R"({"cmd":"cancel_question_duplicate_scan","args":{"scanId":"nope"}})",
         R"({"err":{"code":"VALIDATION_ERROR","message":"重复检查任务标识无效，请刷新后重试。"}})"},
        {R"([1,2])", R"({"err":"the line is not a JSON object"})"},
        {R"({"cmd":5})", R"({"err":"the line has no \"cmd\" string"})"},
        {R"({"cmd":"x","args":[]})", R"({"err":"\"args\" must be a JSON object"})"},
        {R"({"cmd":)", R"({"err":"the line is not JSON: EOF while parsing a value at line 1 column 7"})"},
    };
    auto env = closed_env();
    for (const auto& [line, expected] : cases) EXPECT_EQ(answer_line(env, line), expected) << line;
}

// The real executable, as scripts and benchmarks use it.
TEST(Host, ProcessSpeaksJsonLinesAndExitsAtEndOfInput) {
    char input_path[] = "/tmp/kevrano-host-in-XXXXXX";
    int fd = mkstemp(input_path);
    ASSERT_GE(fd, 0);
    const std::string input =
        "{\"cmd\":\"no_such\",\"args\":{}}\n"
        "{\"cmd\":\"cancel_question_duplicate_scan\",\"args\":{\"scanId\":\"0190a0b0-0000-7000-8000-0000000000aa\"}}\n"
        "not json\r\n";
    ASSERT_EQ(write(fd, input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fd);

    test::TempDir root;
    const std::string command = "KEVRANO_DATA_ROOT='" + root.path().string() + "' " + KEVRANO_HOST_PATH + " < " +
                                input_path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    std::remove(input_path);

    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(output,
              "{\"err\":\"Command no_such not found\"}\n"
              "{\"ok\":null}\n"
              "{\"err\":\"the line is not JSON: expected ident at line 1 column 2\"}\n");
    // It opened (and so created) the database of the data root it was given.
    EXPECT_TRUE(std::filesystem::exists(root.path() / "database" / "kevrano.sqlite3"));
}

}  // namespace
}  // namespace kevrano::host
