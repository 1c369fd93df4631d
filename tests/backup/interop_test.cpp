// Our archives as other ZIP tools see them, and other tools' archives as we see them: unzip -t,
// Python's zipfile extracting and repacking, zip writing to a pipe and zip -r with folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "backup/archive/validation.hpp"
#include "backup/archive/writer.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::backup {
namespace {

namespace fs = std::filesystem;

// The command's exit status and its output.
std::pair<int, std::string> shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::string validation_text(const fs::path& path) {
    auto r = validate_backup_archive(path, kBackupLimits);
    return r ? "ok" : format_backup_archive_error(r.error());
}

class Interop : public ::testing::Test {
protected:
    void SetUp() override {
        if (shell("command -v unzip && command -v zip && command -v python3").first != 0)
            GTEST_SKIP() << "zip, unzip or python3 is missing";
        fs::create_directories(root() / "resources" / "images" / "ab");
        fs::create_directories(root() / "templates");
        test::write_file(root() / "snapshot.sqlite3", std::string(200000, 'q'));
        std::string noise(300000, '\0');
        for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 11);
        test::write_file(root() / "resources" / "images" / "ab" / "图片.png", noise);
        test::write_file(root() / "templates" / "t.docx", "template");
        archive_ = root() / "ours.rmz";
        auto written = write_backup_archive({archive_,
                                             root() / "snapshot.sqlite3",
                                             "1.0",
                                             "0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b",
                                             21,
                                             root() / "resources",
                                             root() / "templates",
                                             {}},
                                            kBackupLimits, platform::system_file_ops());
        ASSERT_TRUE(written) << format_backup_archive_error(written.error());
    }
    fs::path root() const { return dir_.path(); }
    test::TempDir dir_;
    fs::path archive_;
};

TEST_F(Interop, UnzipTestsOurArchive) {
    const auto [status, output] = shell("unzip -t " + quoted(archive_));
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("No errors detected"), std::string::npos) << output;
}

TEST_F(Interop, PythonExtractsIdenticalFilesAndItsRepackPasses) {
    const fs::path out = root() / "py";
    const auto [status, output] = shell("python3 -c 'import sys,zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' " +
                                        quoted(archive_) + " " + quoted(out));
    ASSERT_EQ(status, 0) << output;
    EXPECT_EQ(test::read_file(out / "database" / "kevrano.sqlite3"), test::read_file(root() / "snapshot.sqlite3"));
    EXPECT_EQ(test::read_file(out / "resources" / "images" / "ab" / "图片.png"),
              test::read_file(root() / "resources" / "images" / "ab" / "图片.png"));
    EXPECT_EQ(test::read_file(out / "templates" / "t.docx"), "template");

    const fs::path repacked = root() / "repacked.rmz";
    const auto [repack_status, repack_output] = shell(
        "python3 -c 'import sys,zipfile\n"
        "src = zipfile.ZipFile(sys.argv[1])\n"
        "with zipfile.ZipFile(sys.argv[2], \"w\", zipfile.ZIP_DEFLATED) as dst:\n"
        "    for info in src.infolist(): dst.writestr(info.filename, src.read(info))' " +
        quoted(archive_) + " " + quoted(repacked));
    ASSERT_EQ(repack_status, 0) << repack_output;
    EXPECT_EQ(validation_text(repacked), "ok");
}

TEST_F(Interop, PipeWrittenAndFolderArchivesAreRefused) {
    const fs::path tree = root() / "tree";
    ASSERT_EQ(shell("mkdir -p " + quoted(tree) + " && cd " + quoted(tree) + " && unzip -q " + quoted(archive_)).first, 0);
    const fs::path piped = root() / "piped.rmz";
    ASSERT_EQ(shell("cd " + quoted(tree) + " && zip -q -D -r - database resources templates manifest.json | cat > " +
                    quoted(piped))
                  .first,
              0);
    EXPECT_EQ(validation_text(piped),
              "backup archive rejected: ZIP entry uses unsupported encryption, descriptor or reserved flags");
    const fs::path folders = root() / "folders.rmz";
    ASSERT_EQ(shell("cd " + quoted(tree) + " && zip -q -r " + quoted(folders) + " database manifest.json").first, 0);
    EXPECT_EQ(validation_text(folders),
              "backup archive rejected: archive entry contains an empty, '.' or '..' path segment: \"database/\"");
}

}  // namespace
}  // namespace kevrano::backup
