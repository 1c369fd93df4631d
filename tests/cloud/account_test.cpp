/*
 * Runs the cloud account commands against a service double and checks their answers, the requests
 * sent, the session in memory and the files on disk. A test usually starts with registered(),
 * which sets the address and then logs in. It then forces service answers, changes database rows
 * or swaps state_->file_ops for one that fails at a chosen step. ok() and err() give the result or
 * the error of a command. The recurring question is whether memory, session file and address file
 * still agree after a failure, and session.generation shows whether a login, logout or address
 * change took effect.
 */
#include "api/cloud/account.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "cloud/cloud_fixture.hpp"
#include "support/command_database.hpp"
#include "support/faulty_file_ops.hpp"

namespace kevrano::api::cloud {
namespace {

namespace fs = std::filesystem;
using codec::Json;

// Status sentences compared word for word, so a change of wording in the commands must be made
// here too.
constexpr const char* kLoggedOut = "尚未登录云账号。桌面离线功能不受影响。";
constexpr const char* kOpen = "云同步已开通。只会同步当前登录教师自己的题目数据。";

// Adds shortcuts for a logged-in start and for a closed database to the shared command fixture.
class CloudAccount : public test::CloudCommandTest {
protected:
    // The address has to be set before registering, since an account command without one has no
    // service to talk to. The returned value is the account status after the login.
    Json registered(const std::string& username = "teacher") {
        ok("set_cloud_api_url", {{"apiBaseUrl", service_.url()}});
        return ok("cloud_register", {{"request", {{"username", username}, {"password", "secret-1"}}}});
    }
    // Needs a login: the session is dereferenced without a check.
    std::string user_id() { return state_->session.session->user.id; }
    void close_database() { replace_database(*env_.state, std::nullopt); }
};

TEST_F(CloudAccount, LoggedOutStatusNeedsNoDatabase) {
    close_database();
    // The raw text is compared rather than parsed members, which also pins the member order and
    // the nulls.
    EXPECT_EQ(test::call_command(env_, "get_cloud_account_status"),
              std::string("{\"ok\":{\"configured\":false,\"apiBaseUrl\":\"\",\"loggedIn\":false,\"user\":null,"
                          "\"canSync\":false,\"databaseBound\":false,\"lastSyncAtMs\":null,\"conflictCount\":0,"
                          "\"message\":\"") + kLoggedOut + "\"}}");
    EXPECT_TRUE(service_.requests().empty());
}

TEST_F(CloudAccount, RegisterSendsTheBodyInByteOrderAndLogsIn) {
    const Json status = registered();
    EXPECT_EQ(status["configured"], true);
    EXPECT_EQ(status["apiBaseUrl"], service_.url());
    EXPECT_EQ(status["loggedIn"], true);
    EXPECT_EQ(status["user"]["username"], "teacher");
    EXPECT_EQ(status["user"]["email"], nullptr);
    EXPECT_EQ(status["canSync"], true);
    EXPECT_EQ(status["databaseBound"], false);
    EXPECT_EQ(status["message"], kOpen);
    const auto log = service_.requests();
    ASSERT_GE(log.size(), 2u);
    // The keys go out in byte order, not in the order of the arguments, and the email that was
    // left out is sent as null.
    EXPECT_EQ(log[0]["body"], R"({"device_name":"RAdadu Linux 9.9.9","email":null,"password":"secret-1","username":"teacher"})");
    EXPECT_EQ(log[1]["target"], "/api/v1/auth/me") << "the status fetches the profile";
    EXPECT_EQ(state_->session.generation, 3u) << "address, then login";
}

TEST_F(CloudAccount, ArgumentsAreReadByKeyAndRecord) {
    ok("set_cloud_api_url", {{"apiBaseUrl", service_.url()}});
    // A record may also come as an array of its fields in order, but registering takes three
    // fields and this has two. Such argument errors are plain strings, unlike the objects with
    // code and message that the commands return for their own failures.
    const Json refused = err("cloud_register", {{"request", Json::array({"a", "b"})}});
    ASSERT_TRUE(refused.is_string());
    EXPECT_NE(refused.get<std::string>().find("`request`"), std::string::npos) << refused;
    EXPECT_NE(refused.get<std::string>().find("cloud_register"), std::string::npos) << refused;
    EXPECT_TRUE(err("cloud_login", Json::object()).is_string());
    EXPECT_TRUE(err("set_cloud_api_url", {{"apiBaseUrl", 5}}).is_string());
    EXPECT_TRUE(service_.requests().empty()) << "nothing sent on a refusal";
    // The array order is user name, email, password. Spaces are not trimmed, and an empty email
    // stays "" instead of becoming null.
    ok("cloud_register", {{"request", Json::array({" spaced ", "", "secret-1"})}});
    EXPECT_EQ(service_.requests()[0]["body"],
              R"({"device_name":"RAdadu Linux 9.9.9","email":"","password":"secret-1","username":" spaced "})");
    // Without this, request 0 below would still be the registration.
    service_.clear_log();
    ok("cloud_login", {{"request", Json::array({" spaced ", "secret-1"})}});
    EXPECT_EQ(service_.requests()[0]["body"], R"({"account":" spaced ","device_name":"RAdadu Linux 9.9.9","password":"secret-1"})");
}

TEST_F(CloudAccount, StatusSentences) {
    registered();
    const std::string me = user_id();
    const std::string other(36, 'o');
    // Adds one conflict row detected at time 5. A resolved row gets time 9 and an open one NULL,
    // which is what decides whether it counts.
    auto conflict = [&](const std::string& account, const char* kind, const char* entity, bool resolved) {
        database_.exec(
            "INSERT INTO cloud_sync_conflicts (id, account_id, entity_kind, entity_id, detected_at_ms, "
            "resolved_at_ms, message, conflict_kind) VALUES (?, ?, 'tag', ?, 5, ?, 'm', ?)",
            base::new_uuid_v7(), account, std::string(entity), resolved ? std::optional<std::int64_t>(9) : std::nullopt,
            std::string(kind));
    };
    // Neither of these two rows may count: the first is resolved and the second belongs to another
    // account. The three deferred rows of this account are reported as waiting and leave
    // conflictCount at 0.
    conflict(me, "content", "resolved", true);
    conflict(other, "content", "elsewhere", false);
    for (const char* id : {"w1", "w2", "w3"}) conflict(me, "deferred_apply", id, false);
    Json status = ok("get_cloud_account_status");
    EXPECT_EQ(status["conflictCount"], 0);
    EXPECT_EQ(status["message"], "云同步可用；有 3 项云端内容正在等待依赖数据，点击立即同步后会自动补全。");
    EXPECT_EQ(status["lastSyncAtMs"], nullptr);
    // Two open content conflicts now outrank the three waiting rows, so the sentence speaks of 2
    // conflicts and no longer of 3 waiting items.
    conflict(me, "content", "c1", false);
    conflict(me, "content", "c2", false);
    database_.exec("INSERT INTO cloud_database_binding VALUES (1, ?, 'teacher', 1)", me);
    database_.exec("INSERT INTO cloud_sync_meta (account_id, last_sync_at_ms, updated_at_ms) VALUES (?, 1234, 1)", me);
    status = ok("get_cloud_account_status");
    EXPECT_EQ(status["conflictCount"], 2);
    EXPECT_EQ(status["databaseBound"], true);
    EXPECT_EQ(status["lastSyncAtMs"], 1234);
    EXPECT_EQ(status["message"], "云同步可用；有 2 项双方修改需要确认。");
    // databaseBound means bound to this account, so it turns false although the binding row still
    // exists. The foreign binding also stops syncing and takes the sentence over from the
    // conflicts, whose count stays at 2.
    database_.exec("UPDATE cloud_database_binding SET account_id = ?", other);
    status = ok("get_cloud_account_status");
    EXPECT_EQ(status["canSync"], false);
    EXPECT_EQ(status["databaseBound"], false);
    EXPECT_EQ(status["conflictCount"], 2);
    EXPECT_EQ(status["message"], "当前题库已绑定另一个云账号，为避免教师数据串号，已停止同步。");

    // Of the seven rows only the two open content conflicts of this account are listed, and the
    // foreign binding does not block the list.
    const Json list = ok("list_cloud_sync_conflicts");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_LT(list[0]["id"].get<std::string>(), list[1]["id"].get<std::string>()) << "same time: by id";
    EXPECT_EQ(list[0]["entityId"], "c1");
    // Comparing the whole text shows that no further member, such as the conflict kind, is handed
    // out.
    EXPECT_EQ(list[0].dump(), Json({{"id", list[0]["id"]}, {"entityKind", "tag"}, {"entityId", "c1"},
                                   {"detectedAtMs", 5}, {"message", "m"}}).dump());
}

// One forced answer of /api/v1/auth/me: the stored profile under another account id and name.
Json profile_answer(const StoredSession& session, const std::string& account, const std::string& name) {
    Json user = Json::object();
    user["id"] = account;
    user["username"] = name;
    // Email and creation time come from the stored session, so a caller changes only the id and
    // the name.
    user["email"] = session.user.email ? Json(*session.user.email) : Json(nullptr);
    user["created_at"] = session.user.created_at;
    Json answer = Json::object();
    answer["status"] = 200;
    // The body is serialized to text because the double takes bodies as strings, which also allows
    // ones that are not JSON, such as "down" below.
    answer["body"] = Json{{"user", user}}.dump();
    return Json::array({answer});
}

TEST_F(CloudAccount, TheProfileIsStoredOnlyForTheSameAccount) {
    registered();
    const std::string id = user_id();
    // Reads the session at the time of the call, so a later answer builds on the profile stored by
    // then.
    auto profile = [&](const std::string& account, const std::string& name) {
        return profile_answer(*state_->session.session, account, name);
    };
    // A profile with a foreign id is ignored and the command still succeeds with the stored name.
    service_.force("/api/v1/auth/me", profile(std::string(36, 'x'), "intruder"));
    EXPECT_EQ(ok("get_cloud_account_status")["user"]["username"], "teacher");
    service_.force("/api/v1/auth/me", profile(id, "renamed"));
    EXPECT_EQ(ok("get_cloud_account_status")["user"]["username"], "renamed");
    EXPECT_EQ((*read_cloud_session_file(*state_))->user.username, "renamed");
    service_.force("/api/v1/auth/me", Json::array({{{"status", 500}, {"body", "down"}}}));
    EXPECT_EQ(ok("get_cloud_account_status")["user"]["username"], "renamed") << "a failed fetch is dropped";
}

TEST_F(CloudAccount, OnlyAChangedOrUnsavedProfileRewritesTheSession) {
    registered();
    const std::string id = user_id();
    test::FaultyFileOps ops;
    state_->file_ops = &ops;
    // The steps build on each other. After step 2 memory says "renamed" while the file still says
    // "teacher", so step 3 must write although the service's answer has not changed.
    struct Step {
        const char* name;  // the profile the service answers
        bool save_fails;
        bool writes;
        const char* stored;  // the name in the file afterwards
        const char* why;
    };
    const Step steps[] = {
        {"teacher", false, false, "teacher", "unchanged: the file is left alone"},
        {"renamed", true, true, "teacher", "changed, but the save fails"},
        {"renamed", false, true, "renamed", "unchanged since, but never saved: saved now"},
        {"renamed", false, false, "renamed", "unchanged and saved"},
        {"teacher", false, true, "teacher", "changed back"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        // Assigning a fresh object clears the step count and the planned failure, while
        // state_->file_ops keeps pointing at the same ops.
        ops = test::FaultyFileOps();
        if (step.save_fails) ops.fail_step(1, test::FaultyFileOps::Mode::FailOne);
        service_.force("/api/v1/auth/me", profile_answer(*state_->session.session, id, step.name));
        // The new name is reported even when saving fails, because memory is updated regardless of
        // the file.
        EXPECT_EQ(ok("get_cloud_account_status")["user"]["username"], step.name);
        // The step count shows whether the file system was touched at all, which the file's
        // contents alone could not tell for an unchanged name.
        EXPECT_EQ(ops.steps_taken() > 0, step.writes);
        EXPECT_EQ((*read_cloud_session_file(*state_))->user.username, step.stored);
    }
}

TEST_F(CloudAccount, LogoutClearsLocallyWhateverTheServiceSays) {
    registered();
    service_.force("/api/v1/auth/logout", Json::array({{{"status", 500}, {"body", ""}}}));
    // The command reports an error, yet the local login is gone: a service failure must not keep
    // the user logged in on this computer.
    EXPECT_EQ(err("cloud_logout"),
              Json({{"code", "CLOUD_LOGOUT_FAILED"}, {"message", "服务器未能撤销登录，但本机登录信息已清除。"}}));
    EXPECT_FALSE(fs::exists(cloud_.session_file()));
    EXPECT_EQ(ok("get_cloud_account_status")["loggedIn"], false);

    ok("cloud_login", {{"request", {{"account", "teacher"}, {"password", "secret-1"}}}});
    // Two cut connections are forced so that a second attempt, if one is made, fails as well.
    service_.force("/api/v1/auth/logout", Json::array({Json::object({{"cut", "before"}}), Json::object({{"cut", "before"}})}));
    EXPECT_EQ(err("cloud_logout")["code"], "CLOUD_NETWORK_ERROR");
    EXPECT_FALSE(state_->session.session);

    service_.clear_log();
    const auto generation = state_->session.generation;
    EXPECT_EQ(ok("cloud_logout")["message"], kLoggedOut) << "logged out already: nothing sent";
    EXPECT_TRUE(service_.requests().empty());
    // The generation rises even though there was no session to end.
    EXPECT_EQ(state_->session.generation, generation + 1);
}

TEST_F(CloudAccount, LogoutThatCannotDeleteKeepsTheLogin) {
    registered();
    test::FaultyFileOps ops;
    // FailFromOn makes the first step and those after it fail, so the session file cannot be
    // removed. Memory must then keep the login too, or the two would disagree.
    ops.fail_step(1, test::FaultyFileOps::Mode::FailFromOn);
    state_->file_ops = &ops;
    EXPECT_EQ(err("cloud_logout")["code"], "CLOUD_STORAGE_ERROR");
    EXPECT_TRUE(state_->session.session);
    EXPECT_TRUE(fs::exists(cloud_.session_file()));
}

TEST_F(CloudAccount, ChangingTheAddress) {
    registered();
    const std::string config = test::read_bytes(cloud_.config_file());
    const auto generation = state_->session.generation;
    // Spaces and trailing slashes are stripped before the comparison with the current address, so
    // this is no change and does not log the teacher out.
    ok("set_cloud_api_url", {{"apiBaseUrl", " " + service_.url() + "// "}});
    EXPECT_EQ(state_->session.generation, generation) << "the same address after the rules changes nothing";
    EXPECT_TRUE(state_->session.session);
    const std::string session = test::read_bytes(cloud_.session_file());

    // Validation comes before any file is touched, so both files keep their bytes.
    EXPECT_EQ(err("set_cloud_api_url", {{"apiBaseUrl", "http://cloud.example.com"}})["code"], "VALIDATION_ERROR");
    EXPECT_EQ(test::read_bytes(cloud_.config_file()), config);
    EXPECT_EQ(test::read_bytes(cloud_.session_file()), session);

    // The session cannot be deleted: nothing changes, the old address stays in the file.
    test::FaultyFileOps ops;
    // Removing the session is the first file step and writing the address comes later, so a
    // failure here leaves both files as they were. In this order a login is not left on disk next
    // to an address it does not belong to.
    ops.fail_step(1, test::FaultyFileOps::Mode::FailOne);
    state_->file_ops = &ops;
    EXPECT_EQ(err("set_cloud_api_url", {{"apiBaseUrl", "https://new.example"}})["code"], "CLOUD_STORAGE_ERROR");
    EXPECT_EQ(test::read_bytes(cloud_.config_file()), config);
    EXPECT_EQ(test::read_bytes(cloud_.session_file()), session);
    EXPECT_EQ(state_->session.generation, generation);
    // The calls below need working file operations again.
    state_->file_ops = &platform::system_file_ops();

    service_.clear_log();
    const Json status = ok("set_cloud_api_url", {{"apiBaseUrl", "HTTPS://new.example"}});
    EXPECT_EQ(status["apiBaseUrl"], "HTTPS://new.example");
    EXPECT_EQ(status["loggedIn"], false);
    EXPECT_FALSE(fs::exists(cloud_.session_file()));
    EXPECT_EQ(test::read_bytes(cloud_.config_file()), R"({"apiBaseUrl":"HTTPS://new.example"})");
    // The logout and the change of address together count as one step of the generation.
    EXPECT_EQ(state_->session.generation, generation + 1);
    EXPECT_TRUE(service_.requests().empty()) << "the old service is not told";
    EXPECT_EQ(ok("set_cloud_api_url", {{"apiBaseUrl", ""}})["configured"], false);
    EXPECT_EQ(err("cloud_login", {{"request", {{"account", "a"}, {"password", "b"}}}})["code"], "CLOUD_NOT_CONFIGURED");
}

// The address file cannot be saved after the session went: memory follows the files.
TEST_F(CloudAccount, AFailedAddressSaveLogsOutInMemoryToo) {
    registered();
    const std::string config = test::read_bytes(cloud_.config_file());
    test::FaultyFileOps ops;
    ops.fail_step(3, test::FaultyFileOps::Mode::FailOne);  // remove, create, then the flush
    state_->file_ops = &ops;
    EXPECT_EQ(err("set_cloud_api_url", {{"apiBaseUrl", "https://new.example"}})["code"], "CLOUD_STORAGE_ERROR");
    // The old address survives because the new one goes to a temporary file first, and the flush
    // of that file is what fails.
    EXPECT_EQ(test::read_bytes(cloud_.config_file()), config);
    EXPECT_FALSE(fs::exists(cloud_.session_file()));
    EXPECT_FALSE(state_->session.session);
    // The address in memory stays the old one, like the file, while the login is dropped because
    // its file is already gone.
    EXPECT_EQ(state_->session.service_address, service_.url());
}

TEST_F(CloudAccount, DatabaseClosed) {
    registered();
    close_database();
    // A logged-in status reads conflicts and binding from the database. The logged-out status does
    // not, which is why the logout below still works.
    EXPECT_EQ(err("get_cloud_account_status")["code"], "DATABASE_UNAVAILABLE");
    // The login itself succeeds; the error comes from building the status that the command
    // returns.
    EXPECT_EQ(err("cloud_login", {{"request", {{"account", "teacher"}, {"password", "secret-1"}}}})["code"],
              "DATABASE_UNAVAILABLE");
    EXPECT_TRUE(fs::exists(cloud_.session_file())) << "the new login stays";
    EXPECT_EQ(err("get_cloud_sync_preflight")["code"], "DATABASE_UNAVAILABLE");
    EXPECT_EQ(err("list_cloud_sync_conflicts")["code"], "DATABASE_UNAVAILABLE");
    EXPECT_EQ(ok("cloud_logout")["loggedIn"], false);
}

TEST_F(CloudAccount, Preflight) {
    EXPECT_EQ(err("get_cloud_sync_preflight")["code"], "CLOUD_NOT_LOGGED_IN");
    EXPECT_EQ(err("list_cloud_sync_conflicts")["code"], "CLOUD_NOT_LOGGED_IN");
    registered();
    const std::string empty = test::call_command(env_, "get_cloud_sync_preflight");
    EXPECT_EQ(empty, R"({"ok":{"localEntityCount":0,"localQuestionCount":0,"cloudEntityCount":0,"cloudQuestionCount":0,)"
                     R"("localHasData":false,"cloudHasData":false,"bothNonEmpty":false,"recommendedMode":"merge"}})");
    const std::string subject = base::new_uuid_v7();
    const std::string chapter = base::new_uuid_v7();
    database_.exec("INSERT INTO subjects (id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, 's', 's', 1, 1)",
                   subject);
    database_.exec(
        "INSERT INTO chapters (id, subject_id, name, name_key, created_at_ms, updated_at_ms) VALUES (?, ?, 'c', 'c', 1, 1)",
        chapter, subject);
    // Subject, chapter and question make the three local entities expected below, one of them a
    // question.
    database_.add_question(subject, chapter, "single_choice", 5);
    service_.force("/api/v1/sync/status", Json::array({{{"status", 200},
                                                        {"body", R"({"activeEntityCount":-2,"activeQuestionCount":5})"}}}));
    const Json preflight = ok("get_cloud_sync_preflight");
    EXPECT_EQ(preflight["localQuestionCount"], 1);
    EXPECT_EQ(preflight["localEntityCount"], 3);
    // A negative count is passed on as it came. cloudHasData follows a positive entity count, so
    // -2 gives false even with 5 questions.
    EXPECT_EQ(preflight["cloudEntityCount"], -2);
    EXPECT_EQ(preflight["cloudHasData"], false);
    EXPECT_EQ(preflight["cloudQuestionCount"], 5);
    // A 200 answer whose body does not fit the expected record is reported as an invalid response,
    // not as a network error.
    service_.force("/api/v1/sync/status", Json::array({{{"status", 200}, {"body", R"({"activeEntityCount":1.0})"}}}));
    EXPECT_EQ(err("get_cloud_sync_preflight")["code"], "CLOUD_RESPONSE_INVALID");
}

}  // namespace
}  // namespace kevrano::api::cloud
