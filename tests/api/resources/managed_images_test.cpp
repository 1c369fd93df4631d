/*
 * Tests the commands that store pictures in the data folder and read them back, from the JSON
 * request down to the rows and files on disk. A picture is checked, written under a path made from
 * its SHA-256 digest and then recorded in the resources table, so equal bytes lead to one file and
 * one row. Reading goes the other way and compares the file with the recorded digest. The fixture
 * counts rows and files separately, because a failed call can leave one without the other. The
 * last tests cover parallel stores and a database that is not open.
 */
#include "api/resources/managed_images.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "base/base64.hpp"
#include "base/hex.hpp"
#include "base/ids.hpp"
#include "docx/images.hpp"
#include "support/command_database.hpp"
#include "support/docx_fixtures.hpp"
#include "support/text.hpp"

namespace kevrano::api {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// A PNG container of exactly `size` bytes (the IDAT chunk takes up the rest).
std::string png_of_size(std::size_t size, std::uint32_t width = 3, char fill = 'x') {
    // The 57 bytes are the fixed part of the file: 8 for the signature, 25 for IHDR, 12 around the
    // IDAT data and 12 for IEND. A `size` below 57 would wrap around.
    return test::png(width, 2, test::png_chunk("IDAT", std::string(size - 57, fill)));
}

// The message goes in unescaped, so it must not contain quotes or backslashes.
std::string error_of(std::string_view code, std::string_view message) {
    return R"({"err":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) + "\"}}";
}

// Without a name the key is left out altogether, not sent as null.
Json image(std::string_view bytes, std::optional<std::string> name = std::nullopt) {
    Json input{{"dataBase64", base::base64_encode(bytes)}};
    if (name) input["originalFilename"] = *name;
    return input;
}

Json request(Json images) { return Json{{"request", {{"images", std::move(images)}}}}; }

// The resource ids of an ok answer of store_managed_images.
std::vector<std::string> ids_of(const std::string& answer) {
    // An error answer is recorded as a failure and gives an empty list. The test goes on, so
    // callers check the size before they use an entry. The message is cut short because answers
    // can carry whole pictures as Base64.
    const Json parsed = Json::parse(answer);
    std::vector<std::string> ids;
    if (!parsed.contains("ok")) {
        ADD_FAILURE() << answer.substr(0, 400);
        return ids;
    }
    for (const Json& item : parsed["ok"]) ids.push_back(item["resourceId"].get<std::string>());
    return ids;
}

// The framework builds a new fixture for each test, so each one starts with its own database and
// counts from zero.
class ManagedImages : public testing::Test {
protected:
    fs::path resources() { return db_.env().state->database.read()->paths.resources_dir; }
    std::int64_t rows() { return db_.value<std::int64_t>("SELECT COUNT(*) FROM resources"); }
    // The image folder does not exist before the first store, and iterating over a missing folder
    // would throw. Each regular file below it counts, whatever its name, so a leftover partial
    // file would show up too.
    std::size_t files() {
        std::size_t n = 0;
        if (fs::exists(resources() / "images"))
            for (const auto& entry : fs::recursive_directory_iterator(resources() / "images"))
                n += entry.is_regular_file();
        return n;
    }
    // Rows hold the path relative to the resources folder, so the folder is put in front here.
    std::string stored_path(const std::string& id) {
        return (resources() / db_.value<std::string>("SELECT storage_rel_path FROM resources WHERE id = ?", id))
            .string();
    }

    test::CommandDatabase db_;
};

TEST_F(ManagedImages, StoreAndReadBackWithExactAnswers) {
    const std::string png = test::png(3, 2);
    const std::string answer = db_.call("store_managed_images", request(Json::array({image(png, " a.png ")})));
    const auto ids = ids_of(answer);
    ASSERT_EQ(ids.size(), 1u);
    // The answer is compared as text, which fixes the order of the keys too. Storing and reading
    // give the same object, and only the list around it differs.
    const std::string one = R"({"resourceId":")" + ids[0] + R"(","mimeType":"image/png","dataBase64":")" +
                            base::base64_encode(png) + R"(","widthPx":3,"heightPx":2})";
    EXPECT_EQ(answer, "{\"ok\":[" + one + "]}");
    EXPECT_EQ(db_.value<std::string>("SELECT original_filename FROM resources"), "a.png");
    // The folder is the first two hex digits of the digest, and the file name is the whole digest.
    EXPECT_EQ(db_.value<std::string>("SELECT storage_rel_path FROM resources"),
              "images/" + base::sha256_hex(png).substr(0, 2) + "/" + base::sha256_hex(png) + ".png");
    // Storing a picture leaves no entry in the operation log.
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action LIKE '%image%'"), 0);

    // The id may be given in capitals or in braces, and the answer still shows it in the stored
    // spelling.
    std::string upper = ids[0];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& spelled : {ids[0], upper, "{" + ids[0] + "}"})
        EXPECT_EQ(db_.call("get_managed_image", Json{{"resourceId", spelled}}), "{\"ok\":" + one + "}") << spelled;
}

TEST_F(ManagedImages, GetManagedImageFailures) {
    const std::string png = test::png(3, 2);
    const auto ids = ids_of(db_.call("store_managed_images", request(Json::array({image(png)}))));
    ASSERT_EQ(ids.size(), 1u);
    // Adds a row without a file. The digest is taken from the new id, so that no two of these rows
    // share one.
    const auto add_row = [&](std::string kind, std::string mime, std::string status, bool sizes) {
        const std::string id = base::new_uuid_v7();
        const auto digest = base::sha256_of_bytes(id);
        db_.exec(
            "INSERT INTO resources (id, sha256, resource_kind, mime_type, storage_rel_path, byte_size, "
            "intrinsic_width_px, intrinsic_height_px, availability_status, created_at_ms) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
            id, db::Blob(digest.begin(), digest.end()), kind, mime, "images/" + id, std::int64_t{1},
            sizes ? std::optional<std::int64_t>(1) : std::nullopt,
            sizes ? std::optional<std::int64_t>(1) : std::nullopt, status);
        return id;
    };
    struct Case {
        const char* what;
        std::string id;
        std::string want;
    };
    const std::string not_ready = error_of("RESOURCE_NOT_READY", "图片资源当前不可读取。");
    const Case cases[] = {
        {"trailing blank", ids[0] + " ", error_of("VALIDATION_ERROR", "图片资源 ID前后不能包含空白字符。")},
        {"no uuid", "x", error_of("VALIDATION_ERROR", "图片资源 ID无效。")},
        {"unknown", base::new_uuid_v7(), error_of("RESOURCE_NOT_FOUND", "图片资源已经不存在。")},
        {"missing", add_row("image", "image/png", "missing", true), not_ready},
        {"quarantined", add_row("image", "image/png", "quarantined", true), not_ready},
        {"formula", add_row("formula", "image/png", "ready", true), not_ready},
        {"gif", add_row("image", "image/gif", "ready", true), not_ready},
    };
    // None of the added rows has a file, yet the answer is that the resource is not ready: kind,
    // type and status are checked before the file is touched.
    for (const Case& c : cases) EXPECT_EQ(db_.call("get_managed_image", Json{{"resourceId", c.id}}), c.want) << c.what;

    // A ready row without sizes is answered with nulls once its file is there.
    const std::string bare = add_row("image", "image/png", "ready", false);
    // The row gets the digest of the one byte "x" that is written below, and add_row already gave
    // it a size of 1. The file is no PNG, so reading relies on the record and does not decode the
    // picture. "eA==" is that byte in Base64.
    const auto digest = base::sha256_of_bytes("x");
    db_.exec("UPDATE resources SET sha256 = ?, storage_rel_path = 'bare.png' WHERE id = ?",
             db::Blob(digest.begin(), digest.end()), bare);
    test::write_file(resources() / "bare.png", "x");
    EXPECT_EQ(db_.call("get_managed_image", Json{{"resourceId", bare}}),
              R"({"ok":{"resourceId":")" + bare +
                  R"(","mimeType":"image/png","dataBase64":"eA==","widthPx":null,"heightPx":null}})");

    std::string changed = png;
    // One flipped bit leaves the length as it was, so only the digest can show the change.
    changed[20] ^= 1;
    test::write_file(stored_path(ids[0]), changed);
    EXPECT_EQ(db_.call("get_managed_image", Json{{"resourceId", ids[0]}}),
              error_of("RESOURCE_FILE_HASH_MISMATCH", "图片资源文件与数据库记录不一致。"));
    // A missing file has a different error code from a changed one, and its message tells the user
    // how to put things right.
    fs::remove(stored_path(ids[0]));
    EXPECT_EQ(db_.call("get_managed_image", Json{{"resourceId", ids[0]}}),
              error_of("RESOURCE_FILE_UNAVAILABLE", "图片资源文件无法访问：图片文件已不在数据文件夹中（可能被移动或删除）。请把它放回原处，或删除这张图片后重新插入。"));
    // A missing key is refused while the arguments are read, so the answer is a plain string and
    // not an object with a code.
    EXPECT_EQ(db_.call("get_managed_image", Json::object()),
              "{\"err\":\"invalid args `resourceId` for command `get_managed_image`: command get_managed_image "
              "missing required key resourceId\"}");
}

// Each row is refused with one exact message. Where a request has more than one fault, the message
// shows the order of the checks.
TEST_F(ManagedImages, ValidationInOrderBeforeAnythingIsStored) {
    const std::string png = test::png(3, 2);
    const std::string b64 = base::base64_encode(png);
    const std::string gif = "GIF89a\x01\x00\x01\x00";
    // One pixel over the limit of 20000 per side, with far fewer pixels than the limit for the
    // whole picture.
    const std::string wide = test::png(20001, 1);
    // The first 40 bytes hold the signature and the full IHDR chunk, 33 together, so width and
    // height can still be read. Only a check of the later chunks finds the cut.
    const std::string cut_png = png.substr(0, 40);
    const std::string gif_refused = error_of("MANAGED_IMAGE_INVALID",
                                             "第 1 张图片是 GIF 格式，题库只能保存 PNG 和 JPEG 图片。请在看图或画图软件中"
                                             "把它另存为 PNG 后再插入。");
    Json too_many = Json::array();
    // One more than the 128 that a call may carry.
    for (int i = 0; i < 129; ++i) too_many.push_back(image(png));
    struct Case {
        const char* what;
        Json images;
        std::string want;
    };
    const std::string count = error_of("VALIDATION_ERROR", "一次必须保存 1 至 128 张图片。");
    const std::string bad64 = error_of("VALIDATION_ERROR", "第 1 张图片的 Base64 数据无效。");
    const std::string name = error_of("VALIDATION_ERROR", "图片原始文件名无效。");
    const std::string too_large =
        error_of("MANAGED_IMAGE_INVALID", "第 1 张图片尺寸过大：最多 4000 万像素，每边最多 20000 像素。");
    const Case cases[] = {
        {"none", Json::array(), count},
        {"129", too_many, count},
        {"line break inside", Json::array({{{"dataBase64", b64.substr(0, 8) + "\n" + b64.substr(8)}}}), bad64},
        {"padding missing", Json::array({{{"dataBase64", base::base64_encode("ab").substr(0, 3)}}}), bad64},
        {"unused bits set", Json::array({{{"dataBase64", "YR=="}}}), bad64},
        {"data URL", Json::array({{{"dataBase64", "data:image/png;base64," + b64}}}), bad64},
        {"empty", Json::array({{{"dataBase64", ""}}}), error_of("VALIDATION_ERROR", "第 1 张图片为空或超过 8 MB。")},
        {"blank", Json::array({{{"dataBase64", " \n\u3000"}}}),
         error_of("VALIDATION_ERROR", "第 1 张图片为空或超过 8 MB。")},
        {"one byte over 8 MiB", Json::array({image(png_of_size(8'388'609))}),
         error_of("VALIDATION_ERROR", "第 1 张图片为空或超过 8 MB。")},
        {"gif", Json::array({image(gif)}), gif_refused},
        {"cut-off png", Json::array({image(cut_png)}),
         error_of("MANAGED_IMAGE_INVALID", "第 1 张图片的 PNG 数据已损坏或不完整，无法读取。请重新截图，或在看图软件中"
                                           "打开后另存为 PNG 再插入。")},
        {"no picture", Json::array({image("plain words")}),
         error_of("MANAGED_IMAGE_INVALID",
                  "第 1 张图片不是能识别的图片文件，题库只能保存 PNG 和 JPEG 图片。请把图片另存为 PNG 后再插入。")},
        {"too wide", Json::array({image(wide)}), too_large},
        {"too many pixels", Json::array({image(test::png(7000, 7000))}), too_large},
        {"bad name before bad base64", Json::array({image(png), image(png, "a/b"), {{"dataBase64", "!"}}}), name},
        {"content before name", Json::array({image(gif, "a/b")}),
         gif_refused},
        {"backslash", Json::array({image(png, "a\\b")}), name},
        {"dot dot", Json::array({image(png, "..")}), name},
        {"drive", Json::array({image(png, "C:x.png")}), name},
        {"tab inside", Json::array({image(png, "a\tb")}), name},
        {"U+0085 inside", Json::array({image(png, "a\u0085b")}), name},
        {"256 characters", Json::array({image(png, test::repeat("a", 256))}), name},
        {"extra key", Json::array({{{"dataBase64", b64}, {"mimeType", "image/png"}}}),
         "{\"err\":\"invalid args `request` for command `store_managed_images`: unknown field `mimeType`, expected "
         "`dataBase64` or `originalFilename`\"}"},
    };
    // 7000 by 7000 is 49 million pixels, over the 40 million allowed although each side is within
    // its limit. In "YR==" the R ends in bits that the padding leaves unused and that must be
    // zero. A GIF with a bad name is reported as a GIF, so the content is checked before the name.
    for (const Case& c : cases) EXPECT_EQ(db_.call("store_managed_images", request(c.images)), c.want) << c.what;
    // One of the refused requests starts with a good picture, so this also shows that nothing is
    // stored until the whole list has passed.
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(files(), 0u);
    // Surrounding white space is no part of the text; the array form reads too; 255 Chinese characters are a name.
    const Json fine =
        Json::array({{{"dataBase64", "\r\n " + b64 + " \t"}}, Json::array({b64, test::repeat("图", 255)})});
    // The 255 characters take 765 bytes in UTF-8, so the name limit counts characters. Both
    // entries are the same picture, but each gets its own result.
    EXPECT_EQ(ids_of(db_.call("store_managed_images", request(fine))).size(), 2u);
}

// Four pictures of 8 MiB make exactly 32 MiB, which is still allowed, and even a tiny fifth one
// goes over. The four are identical and stored once, yet each counts towards the total.
TEST_F(ManagedImages, SizeLimitsCountEveryImage) {
    const std::string big = png_of_size(8'388'608);
    const Json four = Json::array({image(big), image(big), image(big), image(big)});
    const auto ids = ids_of(db_.call("store_managed_images", request(four)));
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_THAT(ids, testing::Each(ids[0]));
    Json five = four;
    five.push_back(image(test::png(1, 1)));
    EXPECT_EQ(db_.call("store_managed_images", request(five)),
              error_of("VALIDATION_ERROR", "本次图片总大小超过 32 MB。"));
    // The refused call added nothing, not even the small picture that was new.
    EXPECT_EQ(rows(), 1);
}

TEST_F(ManagedImages, SameContentIsStoredOnce) {
    const std::string png = test::png(3, 2);
    const auto first = ids_of(
        db_.call("store_managed_images", request(Json::array({image(png, "first.png"), image(png, "second.png")}))));
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(files(), 1u);
    // The inode number is kept to show later that storing the same picture again leaves the file
    // in place and does not swap in a new one.
    struct stat before {};
    ASSERT_EQ(::stat(stored_path(first[0]).c_str(), &before), 0);
    const auto again = ids_of(db_.call("store_managed_images", request(Json::array({image(png, "third.png")}))));
    EXPECT_EQ(again, std::vector<std::string>{first[0]});
    EXPECT_EQ(rows(), 1);
    // The later names "second.png" and "third.png" are dropped, since the row belongs to the
    // content and is not updated.
    EXPECT_EQ(db_.value<std::string>("SELECT original_filename FROM resources"), "first.png");
    struct stat after {};
    ASSERT_EQ(::stat(stored_path(first[0]).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // A blank name is stored as none.
    ids_of(db_.call("store_managed_images", request(Json::array({image(test::jpeg(2, 2), " \u3000 ")}))));
    EXPECT_EQ(db_.value<std::int64_t>("SELECT COUNT(*) FROM resources WHERE original_filename IS NULL"), 1);
}

// When a picture is already recorded, the row has to match it in size, kind and status. If it does
// not, the call stops with a conflict and does not repair the row.
TEST_F(ManagedImages, ExistingRowsMustAgree) {
    const std::string png = test::png(3, 2);
    const auto ids = ids_of(db_.call("store_managed_images", request(Json::array({image(png)}))));
    ASSERT_EQ(ids.size(), 1u);
    const std::string conflict =
        error_of("RESOURCE_METADATA_CONFLICT", "相同图片哈希对应的本地资源记录不一致，已停止导入以避免覆盖。");
    const char* changes[] = {
        "UPDATE resources SET intrinsic_width_px = NULL",
        "UPDATE resources SET availability_status = 'missing'",
        "UPDATE resources SET availability_status = 'quarantined'",
        "UPDATE resources SET resource_kind = 'formula'",
        "UPDATE resources SET intrinsic_height_px = 7",
    };
    for (const char* change : changes) {
        // Undoes the change of the round before, so that each conflict comes from one change
        // alone.
        db_.exec(
            "UPDATE resources SET intrinsic_width_px = 3, intrinsic_height_px = 2, availability_status = 'ready', "
            "resource_kind = 'image'");
        db_.exec(change);
        EXPECT_EQ(db_.call("store_managed_images", request(Json::array({image(png)}))), conflict) << change;
    }
    db_.exec(
        "UPDATE resources SET intrinsic_width_px = 3, intrinsic_height_px = 2, availability_status = 'ready', "
        "resource_kind = 'image'");
    // The row agrees again and only the file is gone. The call carries the very bytes that are
    // missing but still reports the error, and no file is written back.
    fs::remove(stored_path(ids[0]));
    EXPECT_EQ(db_.call("store_managed_images", request(Json::array({image(png)}))),
              error_of("RESOURCE_FILE_UNAVAILABLE", "图片资源文件无法访问：图片文件已不在数据文件夹中（可能被移动或删除）。请把它放回原处，或删除这张图片后重新插入。"));
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(files(), 0u);
}

TEST_F(ManagedImages, AFailedInsertKeepsTheFileForTheNextCall) {
    // The trigger makes the insert fail at a point where the file has already been written.
    db_.exec("CREATE TRIGGER refuse BEFORE INSERT ON resources BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string png = test::png(3, 2);
    const std::string failed = db_.call("store_managed_images", request(Json::array({image(png)})));
    EXPECT_THAT(failed, testing::HasSubstr(R"("code":"DATABASE_ERROR")"));
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(files(), 1u);
    db_.exec("DROP TRIGGER refuse");
    // The digest leads the second call to the same path, so it uses the file left there and adds
    // only the row. The count of files stays at 1.
    EXPECT_EQ(ids_of(db_.call("store_managed_images", request(Json::array({image(png)})))).size(), 1u);
    EXPECT_EQ(files(), 1u);
}

// Storing is content-addressed: parallel stores of one new picture all answer the one row, and
// new pictures racing for one not yet made two-hex folder all land in it.
TEST_F(ManagedImages, ParallelStoresShareRowsAndFolders) {
    constexpr std::size_t kThreads = 16;
    for (char round = 0; round < 10; ++round) {
        // The fill letter changes with the round, so each round races for a picture that has no
        // row yet, while its 16 calls all send the same bytes.
        const std::string png = png_of_size(200, 3, static_cast<char>('a' + round));
        const auto answers =
            test::call_at_once(db_.env(), "store_managed_images", std::vector(kThreads, request(Json::array({image(png)}))));
        std::set<std::string> ids;
        for (const std::string& answer : answers) {
            const auto one = ids_of(answer);
            // A failed answer has already been recorded by ids_of, and the check only avoids
            // reading an entry that is not there.
            if (one.size() == 1) ids.insert(one[0]);
        }
        EXPECT_EQ(ids.size(), 1u) << "round " << int(round);
    }
    EXPECT_EQ(rows(), 10);
    EXPECT_EQ(files(), 10u);

    // Different pictures whose digests share their first byte, one folder per round.
    std::set<std::string> used;
    for (int round = 0; round < 10; ++round) {
        std::map<std::string, std::vector<std::string>> by_folder;
        std::vector<std::string> same_folder;
        // Digests cannot be chosen, so pictures are made and sorted by folder until one folder has
        // 8. With 256 possible folders this takes at most 1793 pictures outside the folders
        // already used.
        for (std::size_t n = 0; same_folder.size() < 8; ++n) {
            // Each n gives other bytes: 400 sizes are tried for one width, then the width goes up
            // by one. In round 2, n = 401 gives 121 bytes and width 22. The step of 10 per round
            // keeps the widths of different rounds apart.
            std::string png = png_of_size(120 + n % 400, 1 + static_cast<std::uint32_t>(n / 400) + 10 * round);
            const std::string folder = base::sha256_hex(png).substr(0, 2);
            // A folder from an earlier round already exists, and the race to create it would not
            // take place.
            if (used.contains(folder)) continue;
            auto& group = by_folder[folder];
            group.push_back(std::move(png));
            if (group.size() == 8) {
                same_folder = group;
                used.insert(folder);
            }
        }
        std::vector<Json> calls;
        for (const std::string& png : same_folder) calls.push_back(request(Json::array({image(png)})));
        // The 8 calls run at once, each with another picture for the same new folder, and all have
        // to succeed.
        for (const std::string& answer : test::call_at_once(db_.env(), "store_managed_images", calls))
            EXPECT_EQ(ids_of(answer).size(), 1u) << answer.substr(0, 300);
    }
    // The ten pictures of the first part and 8 from each of the ten rounds, none of them equal to
    // another.
    EXPECT_EQ(rows(), 10 + 80);
}

TEST(ManagedImagesClosed, DatabaseUnavailableComesFirst) {
    // The state is built with a text in place of an open database, which makes the database count
    // as unavailable.
    const api::CommandEnv env{
        std::make_shared<api::AppState>(std::filesystem::path("/tmp/none"), "0.0.0", std::string("closed")), nullptr};
    const std::string unavailable = error_of("DATABASE_UNAVAILABLE", "本地数据库当前不可用，写入操作已停止。");
    // Both requests are also invalid in themselves, one with a malformed id and one with no
    // pictures. The answer is still about the database, so that check comes before any look at the
    // input.
    EXPECT_EQ(test::call_command(env, "get_managed_image", Json{{"resourceId", "not a uuid"}}), unavailable);
    EXPECT_EQ(test::call_command(env, "store_managed_images", request(Json::array())), unavailable);
}

}  // namespace
}  // namespace kevrano::api
