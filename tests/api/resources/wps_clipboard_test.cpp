/*
 * Tests the read_wps_clipboard_images command by sending it JSON requests and comparing most
 * replies as exact text, so key order and wording count. The fixture points TMPDIR at a folder of
 * its own, because the command accepts only files exactly one folder below the system temporary
 * folder. put writes a file relative to that folder and returns its path, and call runs the
 * command in-process on a list of paths. The last test sends the same request through the real
 * host program and then has it store the image.
 */
#include "api/resources/wps_clipboard.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "base/base64.hpp"
#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// SizeLimits relies on the result being exactly size bytes long: for 4'194'304 the filler is
// 4'194'247 bytes. A size below 57 would wrap around to a huge count.
std::string png_of_size(std::size_t size) {
    return test::png(3, 2, test::png_chunk("IDAT", std::string(size - 57, 'x')));
}

// Splices the texts in without JSON escaping, so neither may contain a quote or a backslash.
std::string error_of(std::string_view code, std::string_view message) {
    return R"({"err":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + "\"}}";
}

Json paths_request(const std::vector<std::string>& paths) { return Json{{"request", {{"paths", paths}}}}; }

// A temporary folder of its own, named by TMPDIR for the whole test.
class WpsClipboard : public testing::Test {
protected:
    WpsClipboard() {
        // Canonical, so that a link in the path to the temporary folder cannot make the expected
        // paths differ from resolved ones. Using a subfolder leaves room beside it for files that
        // are outside TMPDIR but still inside dir_.
        temp_ = fs::canonical(dir_.path()) / "tmp";
        fs::create_directories(temp_ / "ksohtml123");
        env_.set("TMPDIR", temp_.string());
    }

    // The returned path is not normalized: a ".." in relative stays in it and reaches the command
    // as written.
    std::string put(const std::string& relative, const std::string& bytes) {
        const fs::path path = temp_ / relative;
        fs::create_directories(path.parent_path());
        test::write_file(path, bytes);
        return path.string();
    }
    std::string call(const std::vector<std::string>& paths) {
        return test::call_command(closed_, "read_wps_clipboard_images", paths_request(paths));
    }

    test::TempDir dir_;
    fs::path temp_;
    // Declared after dir_, so it is destroyed before the folder that its TMPDIR value names.
    test::ScopedEnv env_;
    // The command needs no database: it answers while the database is closed.
    const CommandEnv closed_{std::make_shared<AppState>(fs::path("/tmp/none"), "0.0.0", std::string("closed")),
                             nullptr};
};

TEST_F(WpsClipboard, ReadsImagesInOrderWithThePathsAsSent) {
    const std::string png = test::png(3, 2);
    const std::string jpeg = test::jpeg(5, 4);
    const std::string first = put("KSOHTML12/WPS12.PNG", png);
    const std::string second = put("ksohtml123/wps3.jpeg", jpeg);
    // The same file spelled with "//" and "/./". The reply must repeat this spelling, not the
    // resolved path, so a caller can match results to what it sent.
    const std::string second_spelled = temp_.string() + "//ksohtml123/./wps3.jpeg";
    EXPECT_EQ(call({first, second_spelled}), R"({"ok":[{"path":")" + first +
                                                 R"(","mimeType":"image/png","dataBase64":")" +
                                                 base::base64_encode(png) + R"(","widthPx":3,"heightPx":2},{"path":")" +
                                                 second_spelled + R"(","mimeType":"image/jpeg","dataBase64":")" +
                                                 base::base64_encode(jpeg) + R"(","widthPx":5,"heightPx":4}]})");
    // A link elsewhere that leads to a clipboard file is followed.
    fs::create_symlink(second, dir_.path() / "link.jpeg");
    // The link itself lies outside TMPDIR, so the folder rules are applied to the file it leads
    // to.
    EXPECT_TRUE(call({(dir_.path() / "link.jpeg").string()}).starts_with("{\"ok\":"));
}

TEST_F(WpsClipboard, PathRules) {
    const std::string png = test::png(3, 2);
    const std::string ok = put("ksohtml123/wps1.png", png);
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        std::string want;
    };
    const std::string outside = error_of("VALIDATION_ERROR", "只允许读取系统临时目录中的 WPS 剪贴板图片。");
    // The folder name must be "ksohtml" plus digits, all in lower or all in upper case: KSOHTML12
    // is read in the test above, while Ksohtml12 is refused.
    const std::string folder = error_of("VALIDATION_ERROR", "WPS 剪贴板图片不在受支持的 ksohtml 临时目录中。");
    const std::string file_name = error_of("VALIDATION_ERROR", "WPS 剪贴板图片文件名不符合安全规则。");
    const std::string count = error_of("VALIDATION_ERROR", "一次最多读取 512 个 WPS 剪贴板图片。");
    // The put calls run while the table is built, so all files exist before the first request. Two
    // rows also fix the order of checks: 513 copies of one path report the count and not the
    // repetition, and the KSOHTML123 spelling, a folder never created here, is reported as a
    // duplicate and not as missing.
    const Case cases[] = {
        {"none", {}, count},
        {"513", std::vector<std::string>(513, ok), count},
        {"same path in other case",
         {ok, temp_.string() + "/KSOHTML123/wps1.png"},
         error_of("VALIDATION_ERROR", "WPS 剪贴板图片路径不能重复。")},
        {"relative", {"ksohtml123/wps1.png"}, error_of("VALIDATION_ERROR", "WPS 剪贴板图片路径必须是绝对路径。")},
        {"gone",
         {temp_.string() + "/ksohtml123/wps9.png"},
         error_of("WPS_CLIPBOARD_IMAGE_MISSING", "WPS 剪贴板临时图片已经失效：WPS 已经删除了这张临时图片。请在 WPS 中重新复制后再粘贴。")},
        {"directly in temp", {put("wps1.png", png)}, outside},
        {"one level deeper", {put("ksohtml123/inner/wps1.png", png)}, outside},
        {"outside temp", {put("../ksohtml5/wps1.png", png)}, outside},
        {"ksohtml without digits", {put("ksohtml/wps1.png", png)}, folder},
        {"ksohtml12a", {put("ksohtml12a/wps1.png", png)}, folder},
        {"Ksohtml12", {put("Ksohtml12/wps1.png", png)}, folder},
        {"wps.png", {put("ksohtml123/wps.png", png)}, file_name},
        {"wps1.gif", {put("ksohtml123/wps1.gif", png)}, file_name},
        {"wps1.png.jpg", {put("ksohtml123/wps1.png.jpg", png)}, file_name},
        {"img1.png", {put("ksohtml123/img1.png", png)}, file_name},
        {"wps1", {put("ksohtml123/wps1", png)}, error_of("VALIDATION_ERROR", "WPS 剪贴板图片扩展名无效。")},
        {"a folder",
         {(fs::create_directories(temp_ / "ksohtml123" / "wps7.png"), (temp_ / "ksohtml123/wps7.png").string())},
         error_of("VALIDATION_ERROR", "WPS 剪贴板图片不是普通文件或大小超过 4 MB。")},
        {"gif named png",
         {put("ksohtml123/wps2.png", "GIF89a\x01\x00\x01\x00")},
         error_of("WPS_CLIPBOARD_IMAGE_INVALID",
                  "WPS 剪贴板图片是 GIF 格式，题库只能保存 PNG 和 JPEG 图片。请在看图或画图软件中把它另存为 PNG 后再插入。")},
        {"a later failure fails all",
         {ok, "relative.png"},
         error_of("VALIDATION_ERROR", "WPS 剪贴板图片路径必须是绝对路径。")},
    };
    for (const Case& c : cases) EXPECT_EQ(call(c.paths), c.want) << c.what;
}

TEST_F(WpsClipboard, SizeLimits) {
    const std::string limit = png_of_size(4'194'304);
    std::vector<std::string> eight;
    // Eight files of 4'194'304 bytes make 33'554'432, exactly 32 MB, so both limits are inclusive.
    for (int i = 0; i < 8; ++i) eight.push_back(put("ksohtml123/wps" + std::to_string(i) + ".png", limit));
    const std::string answer = call(eight);
    // Prints only the start on failure, as the full reply holds over 44 million base64 characters.
    ASSERT_TRUE(answer.starts_with("{\"ok\":")) << answer.substr(0, 300);
    EXPECT_EQ(Json::parse(answer)["ok"].size(), 8u);
    // One more byte passes the total. It is not an image either, yet the total is what gets
    // reported, so the sum is checked before this content is.
    eight.push_back(put("ksohtml123/wps8.png", "x"));
    EXPECT_EQ(call(eight), error_of("VALIDATION_ERROR", "本次 WPS 剪贴板图片总大小超过 32 MB。"));
    EXPECT_EQ(call({put("ksohtml123/wps9.png", png_of_size(4'194'305))}),
              error_of("VALIDATION_ERROR", "WPS 剪贴板图片不是普通文件或大小超过 4 MB。"));
}

TEST_F(WpsClipboard, UnusableTemporaryFolder) {
    env_.set("TMPDIR", (dir_.path() / "no-such-folder").string());
    // The message continues with a detail that is not pinned here, so only 80 bytes are compared:
    // 59 of JSON and code, then 21 of message, which is seven whole Chinese characters. The
    // requested file does not exist either, so the temporary folder is evidently checked first.
    EXPECT_EQ(call({"/x/ksohtml1/wps1.png"}).substr(0, 80),
              error_of("WPS_CLIPBOARD_TEMP_UNAVAILABLE", "无法确认系统临时目录：").substr(0, 80));
}

// The real host process, as scripts drive it: paste from WPS, then store what was read.
TEST_F(WpsClipboard, ThroughTheHostProcess) {
    const std::string png = test::png(3, 2);
    const std::string path = put("ksohtml123/wps1.png", png);
    test::TempDir home;
    const fs::path input = home.path() / "input.jsonl";
    // One JSON command per line; the second passes the image as a pair of base64 data and file
    // name.
    test::write_file(input, R"({"cmd":"read_wps_clipboard_images","args":{"request":{"paths":[")" + path +
                                R"("]}}})"
                                "\n" +
                                R"({"cmd":"store_managed_images","args":{"request":{"images":[[")" +
                                base::base64_encode(png) +
                                R"(","wps1.png"]]}}})"
                                "\n");
    // HOME is a temporary folder and the XDG variables are removed, so the user's own settings for
    // these cannot reach the host. Standard error is dropped to keep the output to replies.
    const std::string command = "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR HOME='" +
                                home.path().string() + "' TMPDIR='" + temp_.string() + "' " + KEVRANO_HOST_PATH +
                                " < '" + input.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // The output has to be read to its end first; closing earlier could cut the host off while it
    // is still writing.
    EXPECT_EQ(pclose(pipe), 0);
    const auto newline = output.find('\n');
    ASSERT_NE(newline, std::string::npos) << output;
    EXPECT_EQ(output.substr(0, newline), R"({"ok":[{"path":")" + path + R"(","mimeType":"image/png","dataBase64":")" +
                                             base::base64_encode(png) + R"(","widthPx":3,"heightPx":2}]})");
    // The search starts at the first newline because the first reply contains the same text and
    // would match by itself.
    EXPECT_NE(output.find(R"("mimeType":"image/png","dataBase64":")" + base::base64_encode(png) + R"(","widthPx":3)",
                          newline),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace kevrano::api
