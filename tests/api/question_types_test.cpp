/*
 * Tests the rules for question types at two levels. The first tests hand a request straight to the
 * validator, with no database. The others go through a fixture that sends JSON to the commands, or
 * calls the load functions on the pool, and then reads the tables by SQL to see what was stored.
 * The fixture holds its own database object and is built anew for each test, so each one starts
 * from the five seeded types. Many answers are compared as whole strings, which makes key order
 * and exact wording part of what is tested.
 */
#include "api/question_types.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/command_database.hpp"
#include "support/text.hpp"

namespace kevrano::api {
namespace {

using codec::Json;
using test::repeat;
using testing::ElementsAre;
using testing::MatchesRegex;

// Gives distinct texts, such as a0, a1 and a2 for a count of 3, so that none of them is folded
// away as a repeat.
std::vector<std::string> numbered(std::string_view prefix, std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(std::string(prefix) + std::to_string(i));
    return out;
}

// Lower-case ASCII texts as "text|key": their key is the text itself.
std::vector<std::string> keyed(const std::vector<std::string>& texts) {
    std::vector<std::string> out;
    for (const auto& t : texts) out.push_back(t + "|" + t);
    return out;
}

// The message is placed into the JSON as it is, so it must hold no quotes or backslashes. The
// result is compared with the raw answer, where code comes before message.
std::string validation(std::string_view message) {
    return R"({"err":{"code":"VALIDATION_ERROR","message":")" + std::string(message) + "\"}}";
}

// Joins text and key so that one comparison covers both and a failure prints readable values.
std::vector<std::string> texts_of(const std::vector<KeyedText>& keyed) {
    std::vector<std::string> out;
    for (const auto& k : keyed) out.push_back(k.text + "|" + k.key);
    return out;
}

// ---- request validation -----------------------------------------------------------------------

TEST(QuestionTypeRequest, ValidationRulesInOrder) {
    // An empty message marks a request that must be accepted, and then the two lists are compared
    // too. They default to empty, so an accepted case without them claims that nothing was kept.
    struct Case {
        const char* what;
        SaveQuestionTypeRequestApi request;
        std::string message;                 // empty when accepted
        std::vector<std::string> aliases{};  // kept, as "text|key"
        std::vector<std::string> options{};  // kept
    };
    // Leaves the code unset, which makes the request one for a new type, and enables it.
    const auto type = [](std::string name, std::string behavior, std::vector<std::string> aliases = {},
                         std::vector<std::string> options = {}) {
        return SaveQuestionTypeRequestApi{std::nullopt,       std::move(name),    std::move(behavior),
                                          std::move(aliases), std::move(options), true};
    };
    // Limits count characters, not bytes: 40 times 题 is 120 bytes and passes. List lengths are
    // checked before repeats are folded, so 21 copies of one alias are refused although one would
    // remain. The minimum of two options is checked after folding, so "A" and "a" count as one and
    // fail. Folding keeps the first spelling: "问 答" stays, and "问答" goes because its key is the
    // same. An alias whose key equals that of the name is dropped as well, as "case题" is for "Case
    // 题".
    const Case cases[] = {
        {"name of white space only", type(" \u3000 ", "fill_blank"), "题型名称不能为空。"},
        {"name of 40 characters", type(repeat("题", 40), "fill_blank"), ""},
        {"name of 41 characters", type(repeat("题", 41), "fill_blank"), "题型名称不能超过 40 个字符。"},
        {"behaviour with a capital letter", type("题", "Single_choice"), "请选择有效的基础答题结构。"},
        {"behaviour with a leading space", type("题", " fill_blank"), "请选择有效的基础答题结构。"},
        {"21 aliases, 20 of them repeats", type("题", "fill_blank", std::vector<std::string>(21, "x")),
         "一个题型最多设置 20 个识别别名。"},
        {"13 options, all repeats", type("题", "single_choice", {}, std::vector<std::string>(13, "x")),
         "一个题型最多设置 12 个默认选项。"},
        {"20 aliases and 12 options", type("题", "single_choice", numbered("a", 20), numbered("o", 12)), "",
         keyed(numbered("a", 20)), numbered("o", 12)},
        {"blank alias", type("题", "fill_blank", {"甲", "  "}), "识别别名不能为空。"},
        {"alias of 41 characters", type("题", "fill_blank", {repeat("别", 41)}), "识别别名不能超过 40 个字符。"},
        {"option of 81 characters", type("题", "single_choice", {}, {"a", repeat("选", 81)}),
         "默认选项不能超过 80 个字符。"},
        {"aliases folded by the type key",
         type("Case 题", "open_response", {"问 答", "问答", "case题", "问答 "}),
         "",
         {"问 答|问答"}},
        {"two options of one key", type("题", "multiple_choice", {}, {"A", "a"}),
         "选择结构至少需要两个默认选项，或者不设置默认选项。"},
        {"options folded by the type key",
         type("题", "multiple_choice", {}, {"Ａ", "a", " B ", "b"}),
         "",
         {},
         {"A", "B"}},
        {"options for fill_blank", type("题", "fill_blank", {}, {"x"}), "只有单选或多选结构可以设置默认选项。"},
        {"no options for a choice", type("题", "single_choice"), ""},
    };
    for (const Case& c : cases) {
        // Names the case in a failure message, which the shared assertions below could not do by
        // themselves. A failed ASSERT ends the whole test, so later cases are then not run.
        SCOPED_TRACE(c.what);
        const auto result = validate_question_type_request(c.request);
        if (!c.message.empty()) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), (ApiError{"VALIDATION_ERROR", c.message}));
        } else {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(texts_of(result->aliases), c.aliases);
            EXPECT_EQ(result->default_options, c.options);
        }
    }
}

TEST(QuestionTypeRequest, NameIsStoredNormalisedWithItsTypeKey) {
    // The input has full-width letters, a leading space and a trailing ideographic space. The
    // stored name gets plain letters and loses the outer spaces but keeps its case and inner
    // space. The key goes further, to lower case with no space at all.
    const auto result =
        validate_question_type_request({std::nullopt, " \uFF21\uFF22 题\u3000", "fill_blank", {}, {}, true});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->name.text, "AB 题");
    EXPECT_EQ(result->name.key, "ab题");
}

// ---- commands against a real database ----------------------------------------------------------

class QuestionTypeCommands : public testing::Test {
protected:
    // Returns the raw answer text, for tests that compare a refusal word for word.
    std::string save(const Json& request) { return bank.call("save_question_type", {{"request", request}}); }
    // For requests that should succeed. An error answer fails the test but still returns an empty
    // object, so later lookups with a default go on and report their own mismatch.
    Json saved(const Json& request) {
        const Json answer = Json::parse(save(request));
        EXPECT_TRUE(answer.contains("ok")) << answer.dump();
        return answer.value("ok", Json::object());
    }
    // Gives texts such as fill_blank:30. Sorting by code after the position gives equal positions
    // a fixed order.
    std::vector<std::string> catalogue() {
        return bank.texts("SELECT code || ':' || sort_order FROM question_types ORDER BY sort_order, code");
    }
    std::vector<std::string> aliases_of(std::string_view code) {
        return bank.texts(
            "SELECT alias || '|' || alias_key FROM question_type_aliases WHERE question_type_code = ? "
            "ORDER BY alias_key",
            code);
    }
    // Both ids stay empty until the first question is added, so a test without questions has no
    // subject and no subject entries in the log.
    std::string subject_id;
    std::string chapter_id;
    // A question needs a subject and a chapter, and the first call makes both through one command.
    // The ids can be read without a filter because that command has just created the single row in
    // each table. A deletion time puts the question in the recycle bin.
    void add_question(std::string_view type, std::optional<std::int64_t> deleted_at_ms = std::nullopt) {
        if (subject_id.empty()) {
            EXPECT_EQ(bank.call("create_initial_subject", {{"name", "数学"}}), R"({"ok":null})");
            subject_id = bank.value<std::string>("SELECT id FROM subjects");
            chapter_id = bank.value<std::string>("SELECT id FROM chapters");
        }
        bank.add_question(subject_id, chapter_id, type, deleted_at_ms);
    }

    test::CommandDatabase bank;
};

TEST_F(QuestionTypeCommands, ListingShowsTheSeededCatalogue) {
    const std::string answer = bank.call("list_question_types");
    const Json types = Json::parse(answer)["ok"];
    ASSERT_EQ(types.size(), 5u) << answer;
    std::vector<std::string> codes;
    for (const auto& t : types) codes.push_back(t["code"]);
    EXPECT_THAT(codes, ElementsAre("single_choice", "multiple_choice", "fill_blank", "true_false", "short_answer"));
    // Parsing and dumping sorts the keys, so this checks the values of one whole entry. The check
    // on the raw answer that follows covers the order in which the keys are sent.
    EXPECT_EQ(types[3].dump(),
              R"({"aliases":["判断","是非题","正误题"],"behavior":"single_choice","code":"true_false",)"
              R"("createdAt":0,"defaultOptions":["正确","错误"],"isBuiltin":true,"isEnabled":true,"name":"判断题",)"
              R"("paperItemCount":0,"questionCount":0,"sortOrder":40,"updatedAt":0})");
    // The answer's own key order.
    EXPECT_THAT(answer, testing::HasSubstr(R"({"code":"fill_blank","name":"填空题","behavior":"fill_blank",)"
                                           R"("aliases":["填空"],"defaultOptions":[],"isBuiltin":true,)"
                                           R"("isEnabled":true,"sortOrder":30,"questionCount":0,)"
                                           R"("paperItemCount":0,"createdAt":0,"updatedAt":0})"));
}

// One live question and one deleted at time 5 give a question count of 1, while both paper items
// count. That a binned question still locks its type is shown by the tests on changing and
// deleting used types.
TEST_F(QuestionTypeCommands, CountsLeaveOutTheRecycleBinButUsageDoesNot) {
    add_question("fill_blank");
    add_question("fill_blank", 5);
    bank.add_paper_item("fill_blank");
    bank.add_paper_item("fill_blank");
    auto types = load_question_types(bank.pool());
    ASSERT_TRUE(types);
    // Index 2 is the place of fill_blank in the seeded order; the check on the code guards the
    // counts below against a changed order.
    EXPECT_EQ((*types)[2].code, "fill_blank");
    EXPECT_EQ((*types)[2].question_count, 1);
    EXPECT_EQ((*types)[2].paper_item_count, 2);
}

// The three aliases shrink to one: "计 算" has the same key as "计算", and "计算题" is the type's own
// name once its outer spaces are gone.
TEST_F(QuestionTypeCommands, NewTypeGetsAGeneratedCodeAndTheNextPosition) {
    const Json type = saved({{"name", " 计算题 "},
                             {"behavior", "single_choice"},
                             {"aliases", {"计算", "计 算", "计算题"}},
                             {"defaultOptions", {"是", "否"}},
                             {"isEnabled", false}});
    // In these lookups the default differs from the expected value, so a field absent from the
    // answer fails the check instead of passing by accident.
    EXPECT_THAT(type.value("code", ""), MatchesRegex("custom_[0-9a-f]{32}"));
    EXPECT_EQ(type.value("name", ""), "计算题");
    EXPECT_EQ(type["aliases"], Json({"计算"}));
    EXPECT_EQ(type["defaultOptions"], Json({"是", "否"}));
    EXPECT_EQ(type.value("isBuiltin", true), false);
    EXPECT_EQ(type.value("isEnabled", true), false);
    // The seeded types end below 60, and a new type goes after them.
    EXPECT_EQ(type.value("sortOrder", 0), 60);
    EXPECT_GT(type.value("createdAt", std::int64_t{0}), 0);
    const std::string code = type["code"];
    EXPECT_THAT(aliases_of(code), ElementsAre("计算|计算"));
    EXPECT_EQ(bank.value<std::string>("SELECT default_options_json FROM question_types WHERE code = ?", code),
              R"(["是","否"])");
    // Saving a type leaves no entry in the operation log.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), 0);
}

// The largest position is moved to 3 below the 64-bit maximum, which leaves no room for a full
// step. The new position must stop at the maximum rather than overflow.
TEST_F(QuestionTypeCommands, NewTypePositionSaturatesAtTheLargestValue) {
    bank.exec("UPDATE question_types SET sort_order = ? WHERE code = 'short_answer'",
              std::numeric_limits<std::int64_t>::max() - 3);
    const Json type = saved({{"name", "作图题"}, {"behavior", "open_response"}, {"isEnabled", true}});
    EXPECT_EQ(type.value("sortOrder", std::int64_t{0}), std::numeric_limits<std::int64_t>::max());
}

TEST_F(QuestionTypeCommands, NamesAndAliasesBelongToOneTypeOnly) {
    const std::string taken = validation("题型名称或识别别名已经被其他题型使用。");
    // Names and aliases share one space across types and are compared by key. A new name may not
    // equal another type's alias, a new alias may not equal another type's name, and spaces inside
    // a text make no difference: "填 空 题" clashes with 填空题.
    EXPECT_EQ(save({{"name", "问答题"}, {"behavior", "open_response"}, {"isEnabled", true}}), taken);
    EXPECT_EQ(save({{"name", "作图题"}, {"behavior", "open_response"}, {"aliases", {"单选题"}}, {"isEnabled", true}}),
              taken);
    EXPECT_EQ(save({{"name", "填 空 题"}, {"behavior", "fill_blank"}, {"isEnabled", true}}), taken);
    // The edited type's own name and aliases do not count.
    const Json edited = saved({{"code", "short_answer"},
                               {"name", "简答题"},
                               {"behavior", "open_response"},
                               {"aliases", {"问答题"}},
                               {"isEnabled", true}});
    EXPECT_EQ(edited["aliases"], Json({"问答题"}));
    EXPECT_THAT(aliases_of("short_answer"), ElementsAre("问答题|问答题"));
}

TEST_F(QuestionTypeCommands, BuiltInTypesKeepTheirBehaviour) {
    // A built-in type may change its name, aliases, options and enabled state. Its position,
    // creation time and built-in mark stay as seeded.
    const Json renamed = saved({{"code", "true_false"},
                                {"name", "是非判断"},
                                {"behavior", "single_choice"},
                                {"aliases", {"判断", "是非题"}},
                                {"defaultOptions", {"对", "错"}},
                                {"isEnabled", false}});
    EXPECT_EQ(renamed.value("name", ""), "是非判断");
    EXPECT_EQ(renamed.value("isBuiltin", false), true);
    EXPECT_EQ(renamed.value("sortOrder", 0), 40);
    EXPECT_EQ(renamed.value("createdAt", -1), 0);
    EXPECT_EQ(
        save({{"code", "true_false"}, {"name", "是非判断"}, {"behavior", "multiple_choice"}, {"isEnabled", true}}),
        validation("内置题型的基础答题结构不能修改。"));
    // SQL joins the two columns, so single_choice0 means the old behaviour and still disabled. The
    // refused request asked for an enabled type, which shows that nothing of it was stored.
    EXPECT_EQ(bank.value<std::string>("SELECT behavior || is_enabled FROM question_types WHERE code = 'true_false'"),
              "single_choice0");
}

TEST_F(QuestionTypeCommands, UsedCustomTypesKeepTheirBehaviour) {
    const Json created = saved({{"name", "作图题"}, {"behavior", "open_response"}, {"isEnabled", true}});
    const std::string code = created["code"];
    add_question(code, 12);  // only in the recycle bin
    // The sole use of this type is a question in the recycle bin, and that is enough to lock its
    // behaviour. Changing the name stays possible.
    EXPECT_EQ(save({{"code", code}, {"name", "作图题"}, {"behavior", "fill_blank"}, {"isEnabled", true}}),
              validation("该题型已经被题目或试卷使用，不能修改基础答题结构。"));
    const Json renamed =
        saved({{"code", code}, {"name", "画图题"}, {"behavior", "open_response"}, {"isEnabled", true}});
    EXPECT_EQ(renamed.value("name", ""), "画图题");
    // The listing count is 0 although the type counts as used, so this number cannot tell whether
    // the behaviour may change.
    EXPECT_EQ(renamed.value("questionCount", -1), 0);

    // The counterpart: with no question or paper item, a custom type may take another behaviour.
    const Json unused = saved({{"name", "连线题"}, {"behavior", "open_response"}, {"isEnabled", true}});
    const Json changed =
        saved({{"code", unused["code"]}, {"name", "连线题"}, {"behavior", "fill_blank"}, {"isEnabled", true}});
    EXPECT_EQ(changed.value("behavior", ""), "fill_blank");
}

// The alias sent is the one already stored, yet its row gets a new id. An id of an alias row
// therefore does not outlive an edit of its type, and nothing should hold on to it. The length of
// 36 is that of a UUID written as text.
TEST_F(QuestionTypeCommands, EditReplacesEveryAliasRow) {
    const auto before = bank.texts("SELECT id FROM question_type_aliases WHERE question_type_code = 'fill_blank'");
    saved({{"code", "fill_blank"},
           {"name", "填空题"},
           {"behavior", "fill_blank"},
           {"aliases", {"填空"}},
           {"isEnabled", true}});
    const auto after = bank.texts("SELECT id FROM question_type_aliases WHERE question_type_code = 'fill_blank'");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after, before);
    EXPECT_EQ(after[0].size(), 36u);
}

TEST_F(QuestionTypeCommands, EditOfAMissingCodeIsRefused) {
    const std::string gone = validation("要修改的题型已经不存在。");
    // A code that is present but unknown is an edit of a type that is gone, and it must not create
    // one. The empty string counts as such a code too; a request for a new type leaves the code
    // out. The row count confirms that nothing was added.
    EXPECT_EQ(save({{"code", "custom_gone"}, {"name", "新题"}, {"behavior", "fill_blank"}, {"isEnabled", true}}), gone);
    EXPECT_EQ(save({{"code", ""}, {"name", "新题"}, {"behavior", "fill_blank"}, {"isEnabled", true}}), gone);
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM question_types"), 5);
}

TEST_F(QuestionTypeCommands, RequestRecordIsStrict) {
    // An unknown field is an error, not something to ignore. The err value is a plain string here,
    // unlike the object with code and message that a validation refusal returns.
    EXPECT_EQ(save({{"name", "新题"}, {"behavior", "fill_blank"}, {"isEnabled", true}, {"sortOrder", 1}}),
              R"({"err":"invalid args `request` for command `save_question_type`: unknown field `sortOrder`, )"
              R"(expected one of `code`, `name`, `behavior`, `aliases`, `defaultOptions`, `isEnabled`"})");
    // The aliases may be left out, as other requests in these tests do, but an explicit null is
    // refused.
    EXPECT_EQ(save({{"name", "新题"}, {"behavior", "fill_blank"}, {"aliases", nullptr}, {"isEnabled", true}}),
              R"({"err":"invalid args `request` for command `save_question_type`: invalid type: null, )"
              R"(expected a sequence"})");
}

TEST_F(QuestionTypeCommands, DeletionRefusalsInOrder) {
    // The checks run from a missing code to a built-in type to one in use. The built-in type here
    // is unused, so its refusal comes from being built in.
    EXPECT_EQ(bank.call("delete_question_type", {{"code", "nope"}}), validation("题型已经不存在。"));
    EXPECT_EQ(bank.call("delete_question_type", {{"code", "fill_blank"}}),
              validation("内置题型不能删除，可以将它停用。"));
    const std::string used = validation("该题型已经被题目或试卷使用，不能删除，可以将它停用。");
    // Either kind of use blocks deletion by itself: this type has just a question in the recycle
    // bin, the next one just a paper item.
    const std::string binned = saved({{"name", "甲"}, {"behavior", "fill_blank"}, {"isEnabled", true}})["code"];
    add_question(binned, 3);
    EXPECT_EQ(bank.call("delete_question_type", {{"code", binned}}), used);
    const std::string in_paper = saved({{"name", "乙"}, {"behavior", "fill_blank"}, {"isEnabled", true}})["code"];
    bank.add_paper_item(in_paper);
    EXPECT_EQ(bank.call("delete_question_type", {{"code", in_paper}}), used);

    const std::string unused =
        saved({{"name", "丙"}, {"behavior", "fill_blank"}, {"aliases", {"丙丙"}}, {"isEnabled", false}})["code"];
    EXPECT_EQ(bank.call("delete_question_type", {{"code", unused}}), R"({"ok":null})");
    // Deleting the type takes its alias rows along, which frees those texts for other types.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM question_type_aliases WHERE alias = '丙丙'"), 0);
    // The five seeded types and the two whose deletion was refused remain.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM question_types"), 7);
    // Entries under subject are left out because add_question runs the command that creates the
    // first subject. Neither saving nor deleting types may add others.
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs WHERE action NOT LIKE 'subject.%'"), 0);
}

TEST_F(QuestionTypeCommands, OrderMustNameEveryCodeOnce) {
    // Builds the list of id and sortOrder pairs that the command takes; the id is the type's code.
    const auto order = [](std::initializer_list<std::pair<const char*, std::int64_t>> items) {
        Json list = Json::array();
        for (const auto& [code, value] : items) list.push_back({{"id", code}, {"sortOrder", value}});
        return list;
    };
    const std::string changed = validation("题型排序范围已经变化，请刷新后重试。");
    const auto before = catalogue();
    // Three lists that do not match the catalogue: one code absent, one unknown code added, and
    // one code repeated in place of another. The last has the right length of five, so comparing
    // lengths alone would let it through.
    EXPECT_EQ(
        bank.call(
            "save_question_type_order",
            {{"items", order({{"single_choice", 1}, {"multiple_choice", 2}, {"fill_blank", 3}, {"true_false", 4}})}}),
        changed);
    EXPECT_EQ(bank.call("save_question_type_order", {{"items", order({{"single_choice", 1},
                                                                      {"multiple_choice", 2},
                                                                      {"fill_blank", 3},
                                                                      {"true_false", 4},
                                                                      {"short_answer", 5},
                                                                      {"essay", 6}})}}),
              changed);
    EXPECT_EQ(bank.call("save_question_type_order", {{"items", order({{"single_choice", 1},
                                                                      {"multiple_choice", 2},
                                                                      {"fill_blank", 3},
                                                                      {"true_false", 4},
                                                                      {"true_false", 5}})}}),
              changed);
    // The refused lists carried new positions for known codes; none of them may have been stored.
    EXPECT_EQ(catalogue(), before);

    // Negative and repeated values are stored as sent; ties list by code.
    EXPECT_EQ(bank.call("save_question_type_order", {{"items", order({{"true_false", 5},
                                                                      {"short_answer", 5},
                                                                      {"fill_blank", -1},
                                                                      {"single_choice", 7},
                                                                      {"multiple_choice", 5}})}}),
              R"({"ok":null})");
    EXPECT_THAT(catalogue(),
                ElementsAre("fill_blank:-1", "multiple_choice:5", "short_answer:5", "true_false:5", "single_choice:7"));
    EXPECT_EQ(bank.value<std::int64_t>("SELECT COUNT(*) FROM operation_logs"), 0);
}

// The lookup returns the behaviour, not the code: true_false is answered as single_choice. Codes
// are matched with their case, and a disabled type gives the same error as one that does not
// exist, so a caller cannot tell the two apart.
TEST_F(QuestionTypeCommands, EnabledBehaviourLookup) {
    EXPECT_EQ(load_enabled_question_type_behavior(bank.pool(), "true_false"), "single_choice");
    const ApiError refused{"VALIDATION_ERROR", "所选题型不存在或已经停用。"};
    EXPECT_EQ(load_enabled_question_type_behavior(bank.pool(), "TRUE_FALSE").error(), refused);
    bank.exec("UPDATE question_types SET is_enabled = 0 WHERE code = 'true_false'");
    EXPECT_EQ(load_enabled_question_type_behavior(bank.pool(), "true_false").error(), refused);
}

// Both stored values are valid JSON of the wrong shape, first an object and then a list holding a
// number. One such row fails the load of the whole catalogue; it is neither skipped nor read as an
// empty list. The decoding error is reported as a database error, with its own text after the
// common prefix.
TEST_F(QuestionTypeCommands, StoredOptionsThatAreNoListOfTextsFailTheLoad) {
    bank.exec(R"(UPDATE question_types SET default_options_json = '{"a":1}' WHERE code = 'fill_blank')");
    const auto types = load_question_types(bank.pool());
    ASSERT_FALSE(types);
    EXPECT_EQ(types.error().code, "DATABASE_ERROR");
    EXPECT_THAT(types.error().message, testing::StartsWith("本地数据库操作失败：invalid type: map"));
    bank.exec(R"(UPDATE question_types SET default_options_json = '[1]' WHERE code = 'fill_blank')");
    EXPECT_FALSE(load_question_types(bank.pool()));
}

}  // namespace
}  // namespace kevrano::api
