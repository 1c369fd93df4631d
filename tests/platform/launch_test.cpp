/*
 * Checks how a program is looked up on PATH and how a detached start reports its outcome. The
 * lookup tests use plain files in two folders. The launch tests write small shell scripts into a
 * temporary folder and observe them from outside, through the files they leave and the exit status
 * that comes back. Because a started program may still be running when the call returns, marks are
 * polled for, and the fixture waits for the reapers before the next test begins.
 */
#include "platform/launch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::platform {
namespace {

namespace fs = std::filesystem;

class ProgramLookup : public ::testing::Test {
protected:
    // Each name exists in just one folder, so the path returned shows which PATH entry supplied
    // it.
    void SetUp() override {
        fs::create_directories(root() / "first");
        fs::create_directories(root() / "second");
        test::write_file(root() / "second/tool", "");
        test::write_file(root() / "first/other", "");
    }
    const fs::path& root() const { return temp_.path(); }
    std::string path_of(const char* folder) const { return (root() / folder).string(); }

    test::TempDir temp_;
    test::ScopedEnv env_;
};

TEST_F(ProgramLookup, TakesTheFirstAbsoluteFolderHoldingTheName) {
    // Holds a relative entry and an empty one between the two colons. Shells read an empty entry
    // as the current directory; the lookup must pass over both kinds.
    env_.set("PATH", "relative:" + path_of("first") + "::" + path_of("second"));
    EXPECT_EQ(locate_program("tool").value(), root() / "second/tool");
    EXPECT_EQ(locate_program("other").value(), root() / "first/other");
}

TEST_F(ProgramLookup, AMissingProgramIsNamedInTheFirstAbsoluteFolder) {
    // The lookup still succeeds here and gives a path that does not exist, so a caller must not
    // take a value as proof that the program is there.
    env_.set("PATH", "relative:" + path_of("first") + ":" + path_of("second"));
    EXPECT_EQ(locate_program("absent").value(), root() / "first/absent");
}

TEST_F(ProgramLookup, NoAbsoluteFolderMeansNoProgram) {
    env_.set("PATH", "relative:.:");
    EXPECT_FALSE(locate_program("tool"));
    env_.unset("PATH");
    EXPECT_FALSE(locate_program("tool"));
    env_.set("PATH", path_of("second"));
    // Joined to the PATH folder this would lead to the existing second/tool, so the refusal has to
    // come from the name itself, not from a missing file.
    EXPECT_FALSE(locate_program("../second/tool"));
    EXPECT_FALSE(locate_program(""));
}

// Waits for a file that a started program creates; the limit only guards against a hang.
bool appears(const fs::path& path) {
    // At most 1000 waits of 10 ms, about ten seconds. The file is looked for once more afterwards,
    // so one created during the last sleep still counts.
    for (int i = 0; i < 1000 && !fs::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fs::exists(path);
}

class Launching : public ::testing::Test {
protected:
    void SetUp() override {
        // A tiny program that leaves a file named by its argument.
        test::write_file(root() / "leave-mark", "#!/bin/sh\n: > \"$1\"\n");
        // The kernel refuses to execute a script without execute permission, and the tests would
        // then see a start failure instead of the script's own exit status.
        fs::permissions(root() / "leave-mark", fs::perms::owner_all);
        test::write_file(root() / "fail", "#!/bin/sh\nexit 3\n");
        fs::permissions(root() / "fail", fs::perms::owner_all);
        test::write_file(root() / "fail-too", "#!/bin/sh\nexit 4\n");
        fs::permissions(root() / "fail-too", fs::perms::owner_all);
        // Leaves a mark that it runs, then runs on until the file named by its second argument exists.
        test::write_file(root() / "linger",
                         "#!/bin/sh\n: > \"$1\"\nwhile [ ! -e \"$2\" ]; do sleep 0.05; done\n");
        fs::permissions(root() / "linger", fs::perms::owner_all);
    }
    // A reaper still starting a fallback would read the environment while a later test
    // changes it (ThreadSanitizer reports that race).
    void TearDown() override { wait_for_reapers(); }
    const fs::path& root() const { return temp_.path(); }
    ProgramCall mark(const char* name) const { return {root() / "leave-mark", {(root() / name).string()}}; }

    test::TempDir temp_;
};

TEST_F(Launching, StartsTheProgramWithItsArgumentsAsGiven) {
    // The blank, the semicolon and $HOME would be split or expanded if the command line passed
    // through a shell. The file appears under this exact name only when the argument arrives
    // untouched.
    ASSERT_TRUE(launch_detached({mark("with space; $HOME"), std::nullopt}));
    EXPECT_TRUE(appears(root() / "with space; $HOME"));
}

TEST_F(Launching, AProgramThatCannotRunIsTheFailure) {
    EXPECT_EQ(launch_detached({{root() / "absent", {}}, std::nullopt}).error(), std::errc::no_such_file_or_directory);
}

TEST_F(Launching, TheFallbackFollowsAnUnsuccessfulExit) {
    // The first program's exit status 3 is not reported, because the fallback ran and ended well.
    ASSERT_TRUE(launch_detached({{root() / "fail", {}}, mark("fallback-ran")}));
    EXPECT_TRUE(appears(root() / "fallback-ran"));
}

TEST_F(Launching, TheFallbackStandsInForAProgramThatCannotRun) {
    ASSERT_TRUE(launch_detached({{root() / "absent", {}}, mark("fallback-ran")}));
    EXPECT_TRUE(appears(root() / "fallback-ran"));
}

TEST_F(Launching, AnUnsuccessfulEndIsTheFailureWithItsStatus) {
    struct Case {
        const char* name;
        LaunchPlan plan;
        int status;
    };
    // The reported status belongs to the last program that ran: 3 for "fail" alone, but 4 once
    // "fail-too" has followed it or stood in for the absent program.
    const Case cases[] = {
        {"alone", {{root() / "fail", {}}, std::nullopt}, 3},
        {"its fallback failing too", {{root() / "fail", {}}, ProgramCall{root() / "fail-too", {}}}, 4},
        {"a fallback standing in", {{root() / "absent", {}}, ProgramCall{root() / "fail-too", {}}}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto launched = launch_detached(c.plan);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().value(), c.status);
        EXPECT_NE(launched.error().message().find("退出状态 " + std::to_string(c.status)), std::string::npos);
    }
}

TEST_F(Launching, AProgramStillRunningAfterTheWaitCountsAsStarted) {
    const fs::path stop = root() / "stop";
    // The script cannot end before the stop file exists, so it is certain to outlast the 200 ms
    // wait, however slow the machine.
    const auto launched =
        launch_detached({{root() / "linger", {(root() / "running").string(), stop.string()}}, std::nullopt},
                        std::chrono::milliseconds(200));
    EXPECT_TRUE(appears(root() / "running"));
    // Written before the result is checked, and the check above does not abort the test, so the
    // script is released even when an expectation fails.
    test::write_file(stop, "");
    EXPECT_TRUE(launched);
}

}  // namespace
}  // namespace kevrano::platform
