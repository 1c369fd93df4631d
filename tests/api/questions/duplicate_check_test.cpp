/*
 * Sends drafts as JSON through the bank's command dispatcher and compares the parsed answers field
 * by field. The fixture holds one DuplicateBank, which a test fills with put before it checks a
 * single draft or a batch. In a batch the position matters, because an entry can match an earlier
 * one of the same request. Cancelled scan ids are kept apart from the bank, so tests that depend
 * on them reset the registry first. The closing test works in the api namespace and reads and
 * writes the candidate record without a database.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/questions/duplicate_cancel.hpp"
#include "api/questions/duplicate_records.hpp"
#include "api/questions/fingerprint_refresh.hpp"
#include "duplicate_bank.hpp"
#include "question_bank.hpp"

namespace kevrano::test {
namespace {

// The letters are all different, so no adjacent pair repeats and the length of a shared prefix
// decides how many pairs two stems have in common: 22 shared letters give 21 shared pairs.
const std::string kAlphabet = "abcdefghijklmnopqrstuvwxyz";

// Without a question_id the questionId key is left out rather than written as null. The answer is
// part of the compared text too, which is why some tests set it to match a stored question or to
// differ from it.
Json open_draft(std::string_view stem, std::optional<std::string> question_id = std::nullopt,
                std::string_view answer = "x") {
    Json draft{{"type", "short_answer"},  {"stem", slot(stem)}, {"options", Json::array()}, {"answer", slot(answer)},
               {"explanation", slot("")}, {"subjectId", ""},    {"chapterId", ""}};
    if (question_id) draft["questionId"] = *question_id;
    return draft;
}

// Pads n with zeros to twelve digits: uuid_n(77) ends in 000000000077, and the 36 characters and
// the terminator fit the buffer. The fixed part has lower-case letters, so the result is in
// canonical form and its upper-case spelling is a different text.
std::string uuid_n(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "0190a0b0-0000-7000-8000-%012d", n);
    return text;
}

// Client ids count from 1 in list order, so drafts[0] gets uuid_n(1). Tests rely on this when they
// repeat an id or expect the first entry to be named as the match.
Json entries(const std::vector<Json>& drafts) {
    Json items = Json::array();
    for (std::size_t i = 0; i < drafts.size(); ++i)
        items.push_back(Json{{"clientId", uuid_n(static_cast<int>(i + 1))}, {"draft", drafts[i]}});
    return items;
}

// GoogleTest builds a new fixture object for each test, so the candidate counts expected below
// include just the questions that the test itself has put in.
class DuplicateCheck : public ::testing::Test {
protected:
    Json single(const Json& draft) { return Json::parse(bank.db.call("check_question_duplicate", {{"draft", draft}})); }
    Json batch(Json request) {
        return Json::parse(bank.db.call("check_question_duplicates_batch", {{"request", std::move(request)}}));
    }
    DuplicateBank bank;
};

TEST_F(DuplicateCheck, SingleCheckOutcomes) {
    const std::string other_subject = bank.add_subject("物理");
    const std::string other_chapter = bank.add_chapter(other_subject, "力学");
    // This stem and the next two differ in case and spacing alone, so the draft SAME STEM matches
    // them all exactly. The update time decides: 300 wins over 200, and the recycled row is left
    // out in spite of its 900.
    const auto physics = bank.put({.stem = "Same   Stem", .updated = 300}, other_subject, other_chapter);
    const auto here = bank.put({.stem = "same stem", .updated = 200});
    bank.put({.stem = "same stem", .updated = 900, .deleted_at = 5});
    // The 26-letter draft shares 22 leading letters with this stem and scores 82, which is the
    // threshold itself and already counts as suspected. The next stem shares 21 letters and has
    // the answer y; the later 25-letter draft with the same answer scores 81 against it.
    const auto near82 = bank.put({.stem = kAlphabet.substr(0, 22) + "0000"});
    const auto far81 = bank.put({.stem = kAlphabet.substr(0, 21) + "0000", .answer = "y"});

    auto exact = single(open_draft("SAME STEM"))["ok"];
    EXPECT_EQ(exact["status"], "exact");
    EXPECT_EQ(exact["candidate"]["id"], physics) << "most recently updated, other subject, recycle bin ignored";
    EXPECT_EQ(exact["candidate"]["subjectName"], "物理");
    EXPECT_EQ(exact["candidate"]["similarityPercent"], 100);
    EXPECT_FALSE(exact["candidate"].contains("sourceKind")) << "left out, not null";
    EXPECT_EQ(exact["evaluatedCandidateCount"], 1);
    EXPECT_EQ(exact["suspectedThresholdPercent"], 82);
    EXPECT_EQ(exact["similarityMethod"], "nfkc_char_bigram_dice_v1");

    EXPECT_EQ(single(open_draft("same stem", physics))["ok"]["candidate"]["id"], here) << "own id excluded";
    // An upper-case id is still a valid UUID, but it equals no stored id as text. Nothing is
    // excluded then, and the question is reported as a duplicate of itself.
    std::string upper = physics;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(single(open_draft("same stem", upper))["ok"]["candidate"]["id"], physics) << "ids compared as text";

    auto suspected = single(open_draft(kAlphabet.substr(0, 26)))["ok"];
    EXPECT_EQ(suspected["status"], "suspected");
    EXPECT_EQ(suspected["candidate"]["id"], near82);
    EXPECT_EQ(suspected["candidate"]["similarityPercent"], 82);
    // Five rows were put in and one of them is recycled, which leaves four to compare. The exact
    // match above reported a count of 1 from the same bank.
    EXPECT_EQ(suspected["evaluatedCandidateCount"], 4);

    bank.db.exec("UPDATE questions SET deleted_at_ms = 1 WHERE id = ?", near82);
    auto none = single(open_draft(kAlphabet.substr(0, 25), std::nullopt, "y"))["ok"];
    EXPECT_EQ(none["status"], "none");
    EXPECT_EQ(none["candidate"]["id"], far81);
    EXPECT_EQ(none["candidate"]["similarityPercent"], 81) << "the best is reported below the threshold too";
}

TEST_F(DuplicateCheck, SingleCheckOnEmptyBankAndFailureOrder) {
    EXPECT_EQ(
        single(open_draft("q"))["ok"],
        Json::parse(
            R"({"status":"none","candidate":null,"evaluatedCandidateCount":0,"suspectedThresholdPercent":82,"similarityMethod":"nfkc_char_bigram_dice_v1"})"));
    auto bad_type = open_draft("", "nope");
    bad_type["type"] = "missing_type";
    // Each draft also has the faults that are checked later, so the message shows the order: type,
    // then content, then question id. The first one has an unknown type, an empty stem and a bad
    // id, and the type is what gets reported.
    const struct {
        Json draft;
        std::string message;
    } cases[] = {
        {bad_type, "所选题型不存在或已经停用。"},
        {open_draft("", "nope"), "题干不能为空。"},
        {open_draft("q", "nope"), "题目标识无效，请刷新后重试。"},
    };
    for (const auto& c : cases) EXPECT_EQ(single(c.draft)["err"]["message"], c.message);
    // Braces are accepted around a question id here, while the batch command refuses them around a
    // scan id.
    EXPECT_EQ(single(open_draft("q", "{" + uuid_n(1) + "}"))["ok"]["status"], "none") << "any UUID form passes";
}

// Counting from 1000 keeps the number at four digits, so each stem has six characters, as many as
// the draft qqqqqq.
TEST_F(DuplicateCheck, NearestRowsAreCappedAndOrderedByLength) {
    // 300 questions of the draft's own length: only 256 compared.
    for (int i = 0; i < 300; ++i) bank.put({.stem = "zz" + std::to_string(1000 + i)});
    EXPECT_EQ(single(open_draft("qqqqqq"))["ok"]["evaluatedCandidateCount"], 256);
}

TEST_F(DuplicateCheck, BatchRequestFailuresInOrder) {
    // The registry is not reached through the bank, so a new fixture does not empty it, and ids
    // cancelled by another test could still be in it.
    api::testing_hooks::reset_registry();
    const std::vector<Json> two = {open_draft("a"), open_draft("b")};
    Json many = Json::array();
    // One entry over the limit of 100, with distinct ids and valid drafts, so that the size is the
    // entries' sole fault.
    for (int i = 0; i < 101; ++i) many.push_back(Json{{"clientId", uuid_n(i + 1)}, {"draft", open_draft("a")}});
    Json duplicate_client = entries(two);
    duplicate_client[1]["clientId"] = uuid_n(1);
    Json upper_client = entries(two);
    // This is uuid_n(1) in upper case: it parses as a UUID, but is not the canonical spelling.
    upper_client[0]["clientId"] = "0190A0B0-0000-7000-8000-000000000001";
    Json no_uuid = entries(two);
    no_uuid[1]["clientId"] = "x";
    Json bad_draft = entries({open_draft("a"), open_draft("")});
    Json bad_id = entries({open_draft("a", "nope")});
    Json disabled = entries({open_draft("a"), open_draft("b")});
    disabled[1]["draft"]["type"] = "gone";
    const std::string cancelled = uuid_n(77);
    // The cancel arrives before the batch it names. The id is remembered, so a batch that starts
    // later under it is refused.
    ASSERT_EQ(bank.db.call("cancel_question_duplicate_scan", {{"scanId", cancelled}}), R"({"ok":null})");
    // Where a request has two faults, the expected message tells which check comes first. The
    // first three have no items, which shows that the scan id is validated, and its cancellation
    // looked up, before an empty list is refused.
    const struct {
        Json request;
        std::string message;
        const char* why;
    } cases[] = {
        {{{"items", Json::array()}, {"scanId", "x"}}, "重复检查任务标识无效，请刷新后重试。", "scan id first"},
        {{{"items", Json::array()}, {"scanId", "{" + uuid_n(3) + "}"}},
         "重复检查任务标识格式无效，请刷新后重试。",
         "canonical scan id"},
        {{{"items", Json::array()}, {"scanId", cancelled}},
         "重复题检查已取消。",
         "a cancelled id stops even an empty batch"},
        {{{"items", Json::array()}}, "批量重复检查至少需要一道题目。", "empty"},
        {{{"items", many}, {"mode", "Full"}}, "当前模式单次最多批量检查 100 道题。", "the limit before the mode"},
        {{{"items", entries(two)}, {"mode", "Full"}}, "批量重复检查模式无效。", "modes are exact texts"},
        {{{"items", no_uuid}}, "批量重复检查的题目标识无效。", "client id no UUID"},
        {{{"items", upper_client}}, "批量重复检查的题目标识必须是互不重复的规范 UUID。", "client id not canonical"},
        {{{"items", duplicate_client}}, "批量重复检查的题目标识必须是互不重复的规范 UUID。", "client id repeated"},
        {{{"items", disabled}}, "所选题型不存在或已经停用。", "one bad entry fails all"},
        {{{"items", bad_draft}}, "题干不能为空。", "content check"},
        {{{"items", bad_id}}, "题目标识无效，请刷新后重试。", "question id"},
    };
    for (const auto& c : cases) {
        const auto answer = batch(c.request);
        EXPECT_EQ(answer["err"]["message"], c.message) << c.why << ": " << answer.dump();
    }
    // The import limit is tried from both sides: 5001 entries are refused, and the same list
    // without its last entry is answered in full.
    Json five_thousand_one = Json::array();
    for (int i = 0; i < 5001; ++i)
        five_thousand_one.push_back(Json{{"clientId", uuid_n(i + 1)}, {"draft", open_draft("a")}});
    EXPECT_EQ(batch({{"items", five_thousand_one}, {"mode", "import"}})["err"]["message"],
              "当前模式单次最多批量检查 5000 道题。");
    five_thousand_one.erase(five_thousand_one.size() - 1);
    EXPECT_EQ(batch({{"items", five_thousand_one}, {"mode", "import"}})["ok"]["items"].size(), 5000u);
    many.erase(many.size() - 1);
    // A null mode is accepted like an absent one, and exactly 100 entries still pass.
    EXPECT_EQ(batch({{"items", many}, {"mode", nullptr}})["ok"]["items"].size(), 100u);
}

TEST_F(DuplicateCheck, BatchAgainstBankAndBatch) {
    const auto stored = bank.put({.stem = "stored one"});
    const auto twin = bank.put({.stem = "twin", .updated = 50});
    const auto twin2 = bank.put({.stem = "twin", .updated = 60});
    // The third draft repeats the first with an extra space, so its match lies in the batch. The
    // fourth carries the id of a stored question that has a twin. The last equals both a stored
    // question and the second draft, which shows which source is preferred.
    const std::vector<Json> drafts = {
        open_draft("batch only"), open_draft("STORED one"), open_draft("batch  only"),
        open_draft("twin", twin), open_draft("eeeeeeeee"),  open_draft("stored one"),
    };
    for (const char* mode : {"full", "exact"}) {
        const auto items = batch({{"items", entries(drafts)}, {"mode", mode}})["ok"]["items"];
        ASSERT_EQ(items.size(), drafts.size()) << mode;
        EXPECT_EQ(items[0]["check"]["status"], "none");
        EXPECT_EQ(items[1]["check"]["candidate"]["id"], stored);
        EXPECT_EQ(items[1]["check"]["candidate"]["sourceKind"], "question");
        // A match inside the batch has no stored question behind it: the id is the client id of
        // the earlier entry, the content version is 0, and the ordinal counts from 1.
        EXPECT_EQ(
            items[2]["check"]["candidate"],
            Json::parse(
                R"({"id":")" + uuid_n(1) +
                R"(","type":"short_answer","stemPreview":"batch only","subjectName":"本批导入","chapterName":"第 1 题","similarityPercent":100,"contentVersion":0,"sourceKind":"import-item","sourceOrdinal":1})"));
        EXPECT_EQ(items[3]["check"]["candidate"]["id"], twin2) << "own question passed over, its twin found";
        EXPECT_EQ(items[5]["check"]["candidate"]["id"], stored) << "stored matches before in-batch ones";
        for (const auto& item : items) EXPECT_EQ(item["exactFingerprint"].get<std::string>().size(), 64u);
        // The mode is a C string, so one side is made a std::string to compare the text and not
        // two pointers. In exact mode a draft without an exact match is compared with nothing,
        // hence the count of 0.
        if (mode == std::string("exact")) {
            EXPECT_EQ(items[4]["check"]["evaluatedCandidateCount"], 0);
        }
    }
    // With no mode given, similarity is worked out against the bank: stored, twin and twin2 make
    // 3.
    const auto items = batch({{"items", entries({open_draft("eeeeeeeee")})}})["ok"]["items"];
    EXPECT_EQ(items[0]["check"]["evaluatedCandidateCount"], 3) << "every stored question, none passed over";
}

TEST_F(DuplicateCheck, LengthSelectionPrefersTheShorterOnTies) {
    // Draft length 10 (9 + answer 1); stored 8 and 12: the shorter is selected first and wins a tie at 0.
    const auto len8 = bank.put({.stem = "1111111", .answer = "2"});
    // Lengths 8 and 12 are both 2 away from the draft's 10, and the digits differ throughout, so
    // similarity cannot decide between the two.
    bank.put({.stem = "33333333333", .answer = "4"});
    auto first = batch({{"items", entries({open_draft("999999999", std::nullopt, "8")})}})["ok"]["items"][0]["check"];
    EXPECT_EQ(first["candidate"]["id"], len8);
    EXPECT_EQ(first["status"], "none");
    // Length 9 is just 1 away, so this question is selected ahead of both earlier ones.
    const auto len9 = bank.put({.stem = "55555555", .answer = "6"});
    first = batch({{"items", entries({open_draft("999999999", std::nullopt, "8")})}})["ok"]["items"][0]["check"];
    EXPECT_EQ(first["candidate"]["id"], len9) << "9 is nearer to 10 than 12";
}

TEST_F(DuplicateCheck, ImportModeComparesEarlierEntriesOnly) {
    bank.put({.stem = "in the bank"});
    const std::vector<Json> drafts = {
        open_draft("in the bank"),
        open_draft(kAlphabet.substr(0, 26)),
        open_draft(kAlphabet.substr(0, 22) + "0000"),
        open_draft("IN THE BANK"),
        open_draft(kAlphabet.substr(0, 21) + "0000"),
    };
    // Entry k is compared with the entries before it. The third finds the second at 82, the fourth
    // equals the first apart from case, and the fifth has four entries to look at.
    const auto items = batch({{"items", entries(drafts)}, {"mode", "import"}})["ok"]["items"];
    EXPECT_EQ(items[0]["check"]["status"], "none") << "the bank is not read";
    EXPECT_EQ(items[0]["check"]["evaluatedCandidateCount"], 0);
    EXPECT_EQ(items[2]["check"]["status"], "suspected");
    EXPECT_EQ(items[2]["check"]["candidate"]["sourceOrdinal"], 2);
    EXPECT_EQ(items[2]["check"]["candidate"]["similarityPercent"], 82);
    EXPECT_EQ(items[3]["check"]["status"], "exact");
    EXPECT_EQ(items[3]["check"]["candidate"]["chapterName"], "第 1 题");
    EXPECT_EQ(items[4]["check"]["evaluatedCandidateCount"], 4);
    // The single check does report its best candidate below the threshold; an import entry with
    // status none gives null instead.
    EXPECT_TRUE(items[1]["check"]["candidate"].is_null()) << "a none never carries a candidate here";
}

TEST_F(DuplicateCheck, LargeImportIsCancelledFromAnotherThread) {
    api::testing_hooks::reset_registry();
    Json items = Json::array();
    for (int i = 0; i < 5000; ++i)
        items.push_back(Json{{"clientId", uuid_n(i + 1)},
                             {"draft", open_draft("第" + std::to_string(i) + "题，求下列函数的导数并说明理由")}});
    const std::string scan_id = uuid_n(999999);
    std::atomic<bool> done = false;
    std::thread canceller([&] {
        // The delay lets the batch get under way first. Registering the id before the batch starts
        // would cancel it too, so what matters is that the 5000 entries are not finished by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(api::register_cancelled_scan(scan_id).has_value());
        done = true;
    });
    const auto answer = batch({{"items", items}, {"mode", "import"}, {"scanId", scan_id}});
    // The thread refers to local variables, and destroying a thread that was not joined would
    // terminate the process.
    canceller.join();
    EXPECT_EQ(answer["err"], Json::parse(R"({"code":"DUPLICATE_SCAN_CANCELLED","message":"重复题检查已取消。"})"));
}

TEST_F(DuplicateCheck, NoCommandWritesAnOperationLog) {
    bank.put({.stem = "a"});
    // The fingerprint refresh of the start marks the database once, before these commands run.
    auto state = bank.db.env().state;
    ASSERT_TRUE(api::ensure_exact_fingerprints_current(*state, *state->database.read()));
    // The refresh leaves its mark as a row in operation_logs, so the baseline has to be counted
    // after it; otherwise the first command would seem to have written a log.
    const auto logs = bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs");
    single(open_draft("a"));
    batch({{"items", entries({open_draft("a")})}});
    bank.db.call("scan_question_duplicates", {{"request", {{"subjectId", bank.subject}}}});
    EXPECT_EQ(bank.db.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), logs);
}

}  // namespace
}  // namespace kevrano::test

namespace kevrano::api {
namespace {

TEST(DuplicateCandidateRecord, ReadsStrictlyAndWritesWithoutAbsentSources) {
    using base::codec::Json;
    // A record can be read from an object or from an array in field order, where the two source
    // fields at the end may be missing. That makes seven the shortest array. The percentage
    // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, while 150 is accepted
    // because its range is not checked.
    const struct {
        const char* json;
        bool ok;
        const char* why;
    } cases[] = {
        {R"({"id":"x","type":"t","stemPreview":"","subjectName":"s","chapterName":"c","similarityPercent":150,"contentVersion":-3})",
         true, "no checks beyond the types"},
        {R"({"id":"x","type":"t","stemPreview":"p","subjectName":"s","chapterName":"c","similarityPercent":1,"contentVersion":1,"sourceKind":null,"sourceOrdinal":null})",
         true, "null sources"},
        {R"(["x","t","p","s","c",1,1])", true, "array of seven"},
        {R"(["x","t","p","s","c",1,1,"import-item",4])", true, "array of nine"},
        {R"(["x","t","p","s","c",1])", false, "array of six"},
        {R"({"id":"x","type":"t","stemPreview":"p","subjectName":"s","chapterName":"c","similarityPercent":1,"contentVersion":1,"extra":1})",
         false, "unknown key"},
        {R"({"id":"x","type":"t","stemPreview":"p","subjectName":"s","chapterName":"c","similarityPercent":4294967296,"contentVersion":1})",
         false, "percent beyond 32 bits"},
        {R"({"id":"x","type":"t","stemPreview":"p","subjectName":"s","chapterName":"c","contentVersion":1})", false,
         "a required key missing"},
    };
    for (const auto& c : cases) {
        const auto read = base::codec::read_json_value<QuestionDuplicateCandidateApi>(Json::parse(c.json));
        EXPECT_EQ(read.has_value(), c.ok) << c.why;
    }
    // What was read from an array is written as an object, and the two absent source fields are
    // left out rather than written as null.
    const auto read =
        base::codec::read_json_value<QuestionDuplicateCandidateApi>(Json::parse(R"(["x","t","p","s","c",150,7])"));
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(
        base::codec::to_json_text(*read),
        R"({"id":"x","type":"t","stemPreview":"p","subjectName":"s","chapterName":"c","similarityPercent":150,"contentVersion":7})");
}

}  // namespace
}  // namespace kevrano::api
