#include "api/cloud/sync/folds.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/command_database.hpp"

namespace kevrano::api::cloud::sync {
namespace {

using codec::Json;

// A name set apart takes the first number free among its kind's names; one that carries such a
// number already (stored "(n)" in its compatibility form) gets the next in its place, never a
// second one; a type's own "(n)" is the teacher's and stays.
TEST(NameSetApart, TakesTheNextFreeNumberNeverASecondOne) {
    test::CommandDatabase db;
    for (const char* name : {"易错", "易错(2)", "重点(3)", "阅读(1)"}) {
        db.exec("INSERT INTO tags (id, name, name_key, created_at_ms, updated_at_ms) VALUES (lower(hex(randomblob(18))), "
                "?, ?, 1, 1)",
                std::string(name), std::string(name));
    }
    const struct {
        const char* kind;
        const char* name;
        const char* apart;
    } cases[] = {
        {"tag", "易错", "易错（3）"},       {"tag", "易错(2)", "易错（3）"}, {"tag", "易错（2）", "易错（3）"},
        {"tag", "重点(3)", "重点（2）"},    {"tag", "阅读(1)", "阅读(1)（2）"}, {"subject", "化学(2)", "化学（2）"},
        {"question_type", "判断(2)", "判断(2)（2）"},
    };
    auto connection = db.pool().acquire();
    ASSERT_TRUE(connection);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.name);
        const auto apart = with_name_apart(**connection, c.kind, Json{{"name", c.name}});
        ASSERT_TRUE(apart) << apart.error().message;
        EXPECT_EQ((*apart)["name"], c.apart);
    }
}

}  // namespace
}  // namespace kevrano::api::cloud::sync
