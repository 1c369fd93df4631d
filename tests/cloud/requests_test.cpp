#include "api/cloud/requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "cloud/cloud_fixture.hpp"
#include "support/faulty_file_ops.hpp"
#include "support/test_certificate.hpp"

namespace kevrano::api::cloud {
namespace {

namespace fs = std::filesystem;
using codec::Json;

class CloudRequests : public ::testing::Test {
protected:
    void SetUp() override {
        cloud_.write_config(service_.url());
        service_.register_account("teacher", "secret-1");
        state_ = cloud_.open();
    }
    ApiResult<void> login(const std::string& account = "teacher", const std::string& password = "secret-1") {
        return post_cloud_auth_request(*state_, "/api/v1/auth/login",
                                       Json{{"account", account}, {"password", password}, {"device_name", "d"}});
    }
    ApiResult<CurrentAccountResponse> me(const CloudSessionSnapshot* expected = nullptr) {
        return authorized_cloud_json_request<CurrentAccountResponse>(*state_, HttpMethod::get, "/api/v1/auth/me",
                                                                      nullptr, expected);
    }
    std::vector<std::string> targets() {
        std::vector<std::string> out;
        for (const auto& r : service_.requests()) out.push_back(r["method"].get<std::string>() + " " +
                                                                 r["target"].get<std::string>());
        return out;
    }

    test::CloudDouble service_;
    test::CloudFolder cloud_;
    std::shared_ptr<CloudClientState> state_;
};

TEST_F(CloudRequests, LoginStoresTheSessionAndSendsACompactSortedBody) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "request log with headers");
    ASSERT_TRUE(login());
    auto log = service_.requests();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1]["body"], R"({"account":"teacher","device_name":"d","password":"secret-1"})");
    EXPECT_EQ(log[1]["headers"]["Content-Type"], "application/json");
    EXPECT_EQ(log[1]["headers"]["User-Agent"], "VEDezeziveZozo/9.9.9 Linux");
    EXPECT_FALSE(log[1]["headers"].contains("Authorization"));
    EXPECT_EQ(state_->session.generation, 2u);
    ASSERT_TRUE(state_->session.access_token);
    const auto stored = read_cloud_session_file(*state_);
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->user.username, "teacher");
    EXPECT_EQ((*stored)->refresh_token, state_->session.session->refresh_token);
    const std::string file = test::read_bytes(cloud_.session_file());
    EXPECT_EQ(file.find(*state_->session.access_token), std::string::npos);
    EXPECT_EQ(file.find((*stored)->refresh_token), std::string::npos);
}

TEST_F(CloudRequests, AFailedLoginKeepsTheEarlierOne) {
    ASSERT_TRUE(login());
    const auto before = state_->session.session;
    const std::string bytes = test::read_bytes(cloud_.session_file());
    auto refused = login("teacher", "wrong");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (ApiError{"CLOUD_INVALID_CREDENTIALS", "账号或密码错误。"}));
    EXPECT_EQ(state_->session.session, before);
    EXPECT_EQ(state_->session.generation, 2u);
    EXPECT_EQ(test::read_bytes(cloud_.session_file()), bytes);
}

TEST_F(CloudRequests, TheFirstAuthorisedCallAfterAStartRefreshesFirst) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "request log with headers");
    ASSERT_TRUE(login());
    const std::string old_refresh = state_->session.session->refresh_token;
    state_ = cloud_.open();  // a restart: no access token
    service_.clear_log();
    auto answer = me();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(answer->user.username, "teacher");
    EXPECT_EQ(targets(), (std::vector<std::string>{"POST /api/v1/auth/refresh", "GET /api/v1/auth/me"}));
    const auto log = service_.requests();
    EXPECT_EQ(log[0]["body"], "{\"refresh_token\":\"" + old_refresh + "\"}");
    EXPECT_EQ(log[1]["headers"]["Authorization"], "Bearer " + *state_->session.access_token);
    EXPECT_NE(state_->session.session->refresh_token, old_refresh) << "rotated";
    EXPECT_EQ((*read_cloud_session_file(*state_))->refresh_token, state_->session.session->refresh_token);
    EXPECT_EQ(state_->session.generation, 1u) << "a refresh changes no generation";
}

TEST_F(CloudRequests, A401IsRefreshedAndSentOnceMore) {
    ASSERT_TRUE(login());
    service_.clear_log();
    service_.force("/api/v1/auth/me", Json::array({{{"status", 401}, {"body", "{}"}}}));
    auto answer = me();
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/v1/auth/me", "POST /api/v1/auth/refresh",
                                                   "GET /api/v1/auth/me"}));
    service_.clear_log();
    service_.force("/api/v1/auth/me", Json::array({{{"status", 401}, {"body", "<html>"}},
                                                   {{"status", 401}, {"body", "<html>"}}}));
    EXPECT_EQ(me().error(), (ApiError{"CLOUD_HTTP_401", "云服务请求失败（HTTP 401）。"})) << "the second is final";
    EXPECT_EQ(targets().size(), 3u);
    EXPECT_TRUE(state_->session.session) << "the session stays";
}

TEST_F(CloudRequests, ARefusedRefreshLogsOut) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "refused refreshes");
    ASSERT_TRUE(login());
    state_ = cloud_.open();
    const auto snapshot = snapshot_cloud_session(*state_);
    service_.control("refuse-refresh");
    EXPECT_EQ(me().error(), (ApiError{"CLOUD_SESSION_EXPIRED", "云账号登录已过期，请重新登录。"}));
    EXPECT_FALSE(fs::exists(cloud_.session_file()));
    EXPECT_FALSE(state_->session.session);
    EXPECT_EQ(state_->session.generation, 2u);
    EXPECT_EQ(me().error().code, "CLOUD_NOT_LOGGED_IN");
    EXPECT_EQ(me(&snapshot).error().code, "CLOUD_SESSION_CHANGED");
}

TEST_F(CloudRequests, ARefreshForAnotherAccountChangesNothing) {
    ASSERT_TRUE(login());
    state_ = cloud_.open();
    const std::string bytes = test::read_bytes(cloud_.session_file());
    auto other = service_.register_account("someone", "secret-2");
    service_.force("/api/v1/auth/refresh", Json::array({{{"status", 200}, {"body", other.dump()}}}));
    EXPECT_EQ(me().error(),
              (ApiError{"CLOUD_RESPONSE_INVALID", "云服务刷新结果与当前登录账号不一致，已停止同步。"}));
    EXPECT_EQ(test::read_bytes(cloud_.session_file()), bytes);
    EXPECT_FALSE(state_->session.access_token);
}

TEST_F(CloudRequests, FileFailuresLeaveTheLoginAsItWas) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "refused refreshes");
    ASSERT_TRUE(login());
    const auto before = state_->session.session;
    const std::string bytes = test::read_bytes(cloud_.session_file());
    test::FaultyFileOps ops;
    ops.fail_step(1, test::FaultyFileOps::Mode::FailFromOn);
    state_->file_ops = &ops;
    EXPECT_EQ(login().error().code, "CLOUD_STORAGE_ERROR") << "the new session cannot be saved";
    EXPECT_EQ(state_->session.session, before);
    EXPECT_EQ(state_->session.generation, 2u);
    state_->session.access_token.reset();
    service_.control("refuse-refresh");
    EXPECT_EQ(me().error().code, "CLOUD_STORAGE_ERROR") << "the refused session cannot be deleted";
    EXPECT_EQ(state_->session.session, before);
    EXPECT_EQ(test::read_bytes(cloud_.session_file()), bytes);
}

TEST_F(CloudRequests, AnswersMapToTheirCodes) {
    ASSERT_TRUE(login());
    const std::string user = R"({"id":"u","username":"n","email":null,"created_at":"c"})";
    const struct {
        int status;
        std::string body;
        const char* code;  // nullptr: read
        const char* message;
    } cases[] = {
        {299, " {\"user\":" + user + ",\"extra\":[1]}\r\n", nullptr, nullptr},
        {200, "", "CLOUD_RESPONSE_INVALID", nullptr},
        {200, "{\"user\":" + user + "} x", "CLOUD_RESPONSE_INVALID", nullptr},
        {200, "{\"user\":" + user + ",\"user\":" + user + "}", "CLOUD_RESPONSE_INVALID", nullptr},
        {200, R"({"user":{"id":"u","username":null,"created_at":"c"}})", "CLOUD_RESPONSE_INVALID", nullptr},
        {300, "{\"user\":" + user + "}", "CLOUD_HTTP_300", "云服务请求失败（HTTP 300）。"},
        {302, "", "CLOUD_HTTP_302", "云服务请求失败（HTTP 302）。"},
        {500, R"({"error":{"code":"X","message":"<b>M</b>"}})", "CLOUD_X", "<b>M</b>"},
        {503, R"({"error":{"code":"","message":""}})", "CLOUD_", ""},
        {409, R"({"error":{"code":"SESSION_EXPIRED","message":"m"}})", "CLOUD_SESSION_EXPIRED", "m"},
        {500, R"({"error":{"code":"X"}})", "CLOUD_HTTP_500", "云服务请求失败（HTTP 500）。"},
        {500, R"({"error":{"code":"X","message":null}})", "CLOUD_HTTP_500", "云服务请求失败（HTTP 500）。"},
        {502, "<html>Bad gateway</html>", "CLOUD_HTTP_502", "云服务请求失败（HTTP 502）。"},
    };
    for (const auto& c : cases) {
        service_.force("/api/v1/auth/me", Json::array({{{"status", c.status}, {"body", c.body}}}));
        auto answer = me();
        if (!c.code) {
            ASSERT_TRUE(answer) << c.status << " " << answer.error().message;
            EXPECT_FALSE(answer->user.email);
            continue;
        }
        ASSERT_FALSE(answer) << c.status << " " << c.body;
        EXPECT_EQ(answer.error().code, c.code) << c.body;
        if (c.message) {
            EXPECT_EQ(answer.error().message, c.message) << c.body;
        } else {
            EXPECT_TRUE(answer.error().message.starts_with("云服务返回了无法识别的数据：")) << c.body;
        }
    }
    EXPECT_TRUE(state_->session.session) << "no answer logs out";
}

// A libcurl that cannot be loaded is a part of the program missing, never a network failure.
TEST(CloudNetworkError, AMissingLibcurlIsNoNetworkFault) {
    const auto answer =
        cloud_network_error(base::HttpFault{base::HttpFaultClass::library_missing, "cannot load libcurl.so.4: x"});
    EXPECT_EQ(answer, (ApiError{"CLOUD_NETWORK_COMPONENT_MISSING", std::string(base::kNetworkComponentMissing)}));
}

TEST_F(CloudRequests, NetworkFailuresInThreeClasses) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "delays in seconds and cuts of a given answer");
    ASSERT_TRUE(login());
    const std::string bytes = test::read_bytes(cloud_.session_file());
    const auto timeout = ApiError{"CLOUD_NETWORK_ERROR", "连接云服务超时，请检查网络或稍后重试。"};
    {
        CloudClientSetup setup;
        setup.total_timeout = std::chrono::milliseconds(800);
        auto quick = cloud_.open(setup);
        quick->session.access_token = state_->session.access_token;
        service_.force("/api/v1/auth/me", Json::array({Json::object({{"delay", 2}})}));
        auto answer = authorized_cloud_json_request<CurrentAccountResponse>(*quick, HttpMethod::get,
                                                                             "/api/v1/auth/me", nullptr, nullptr);
        EXPECT_EQ(answer.error(), timeout);
    }
    service_.force("/api/v1/auth/me", Json::array({{{"status", 200}, {"body", std::string(200, ' ')}, {"cut", "inside"}}}));
    auto cut = me();
    EXPECT_EQ(cut.error().code, "CLOUD_NETWORK_ERROR");
    EXPECT_TRUE(cut.error().message.starts_with("云服务网络请求失败：")) << cut.error().message;
    service_.force("/api/v1/auth/me", Json::array({Json::object({{"cut", "before"}}), Json::object({{"cut", "before"}})}));
    EXPECT_TRUE(me().error().message.starts_with("云服务网络请求失败：")) << "an empty reply";
    EXPECT_EQ(test::read_bytes(cloud_.session_file()), bytes);

    // A port nobody listens on: the double's, after it stopped.
    std::string closed_url;
    {
        test::CloudDouble gone;
        closed_url = gone.url();
    }
    state_->session.service_address = closed_url;
    EXPECT_EQ(me().error(), (ApiError{"CLOUD_NETWORK_ERROR", "无法连接云服务，请检查服务器地址和网络。"}));
}

// The bound holds whether the answer announces its length or not; what passes it is refused as
// an invalid answer and logs nobody out.
TEST_F(CloudRequests, AnAnswerPastTheBoundIsRefusedAsItArrives) {
    SKIP_UNLESS_PROJECT_DOUBLE(service_, "padded and chunked answers");
    ASSERT_TRUE(login());
    struct Case {
        std::size_t size;
        bool chunked;
        bool refused;
    };
    const Case cases[] = {{kCloudAnswerLimit, false, false},
                          {kCloudAnswerLimit + 1, false, true},
                          {kCloudAnswerLimit, true, false},
                          {kCloudAnswerLimit + 1, true, true}};
    for (const Case& c : cases) {
        service_.force("/api/v1/auth/me", Json::array({{{"pad_to", c.size}, {"chunked", c.chunked}}}));
        const auto answer = me();
        ASSERT_EQ(!answer, c.refused) << c.size << (c.chunked ? " chunked" : "");
        if (c.refused) {
            EXPECT_EQ(answer.error(), (ApiError{"CLOUD_RESPONSE_INVALID", "云服务返回的数据超过 64 MiB 上限，已拒绝读取。"}));
        }
    }
    EXPECT_TRUE(state_->session.session);
}

TEST(CloudTls, TheTestCaIsTrustedOnlyWhenPassed) {
    test::TempDir certificates;
    const auto tls = test::make_test_certificates(certificates.path());
    test::CloudDouble service(tls);
    service.register_account("teacher", "secret-1");
    service.clear_log();
    const Json body{{"account", "teacher"}, {"password", "secret-1"}, {"device_name", "d"}};
    {
        test::CloudFolder cloud;
        cloud.write_config(service.url());
        auto state = cloud.open();
        auto refused = post_cloud_auth_request(*state, "/api/v1/auth/login", body);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, "CLOUD_NETWORK_ERROR");
        EXPECT_TRUE(service.requests().empty()) << "nothing reached the service";
    }
    test::CloudFolder cloud;
    cloud.write_config(service.url());
    CloudClientSetup setup;
    setup.extra_ca_file = tls.ca_file;
    auto state = cloud.open(setup);
    auto accepted = post_cloud_auth_request(*state, "/api/v1/auth/login", body);
    EXPECT_TRUE(accepted) << accepted.error().message;
}

}  // namespace
}  // namespace kevrano::api::cloud
