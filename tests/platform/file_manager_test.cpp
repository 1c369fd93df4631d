/*
 * Checks the file URIs and the program calls for opening or showing a file, by comparing texts; no
 * program is started.
 */
#include "platform/file_manager.hpp"

#include <gtest/gtest.h>

namespace kevrano::platform {
namespace {

TEST(FileManagerCalls, FileUriEncodesEverythingButPlainCharacters) {
    EXPECT_EQ(file_uri("/home/ada/Exports/Paper-1_v2.docx"), "file:///home/ada/Exports/Paper-1_v2.docx");
    EXPECT_EQ(file_uri("/tmp/a b/it's #1%.docx"), "file:///tmp/a%20b/it%27s%20%231%25.docx");
    // Encoding goes byte by byte over UTF-8: two characters of three bytes each give six escapes.
    EXPECT_EQ(file_uri("/试卷.docx"), "file:///%E8%AF%95%E5%8D%B7.docx");
}

TEST(FileManagerCalls, OpeningPassesTheLocationAsItsOneArgument) {
    const ProgramCall call = open_location_call("/usr/bin/xdg-open", "/data/vazo/export");
    EXPECT_EQ(call.program, "/usr/bin/xdg-open");
    EXPECT_EQ(call.arguments, std::vector<std::string>{"/data/vazo/export"});
}

TEST(FileManagerCalls, ShowingCallsShowItemsWithTheUri) {
    const ProgramCall call = show_item_call("/usr/bin/gdbus", "/tmp/a b/paper.docx");
    EXPECT_EQ(call.program, "/usr/bin/gdbus");
    // gdbus parses the last two arguments as value texts, hence the quotes inside them. A quote in
    // a path can't end the text early, since file_uri writes it as %27.
    EXPECT_EQ(call.arguments, (std::vector<std::string>{"call", "--session", "--dest", "org.freedesktop.FileManager1",
                                                        "--object-path", "/org/freedesktop/FileManager1", "--method",
                                                        "org.freedesktop.FileManager1.ShowItems",
                                                        "['file:///tmp/a%20b/paper.docx']", "''"}));
}

}  // namespace
}  // namespace kevrano::platform
