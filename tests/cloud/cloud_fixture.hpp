#pragma once
// A cloud folder in a temporary folder with a key file of its own, and a client state opened
// on it (against the double when one is given).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "api/cloud/address.hpp"
#include "api/cloud/client_state.hpp"
#include "api/cloud/session_store.hpp"
#include "platform/protected_data.hpp"
#include "support/cloud_double.hpp"
#include "support/command_database.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::test {

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class CloudFolder {
public:
    std::filesystem::path folder() const { return dir_.path() / "local" / "cloud"; }
    std::filesystem::path key_file() const { return api::cloud::cloud_key_file(folder()); }
    std::filesystem::path session_file() const { return folder() / api::cloud::kCloudSessionFileName; }
    std::filesystem::path config_file() const { return folder() / api::cloud::kCloudConfigFileName; }

    // A key source of this user on the test machine, or of another one.
    std::shared_ptr<platform::FileKeySource> keys(std::string binding = "uid=1000;machine=test") const {
        return std::make_shared<platform::FileKeySource>(key_file(), std::move(binding));
    }

    void write_config(const std::string& address) {
        std::filesystem::create_directories(folder());
        ASSERT_TRUE(api::cloud::save_cloud_config(platform::system_file_ops(), config_file(), {address}));
    }

    std::shared_ptr<api::cloud::CloudClientState> open(api::cloud::CloudClientSetup setup = {}) {
        if (!setup.keys) setup.keys = keys();
        auto state = api::cloud::open_cloud_client_state(folder(), "9.9.9", setup);
        EXPECT_TRUE(state) << (state ? "" : state.error().code + " " + state.error().message);
        return state ? *state : nullptr;
    }

private:
    TempDir dir_;
};

// A command's answer through the dispatcher, parsed: {"ok": ...} or {"err": ...}; and its one side.
inline base::codec::Json command_answer(const api::CommandEnv& env, const std::string& name, base::codec::Json args) {
    auto answer = call_command(env, name, std::move(args));
    auto parsed = base::codec::parse_json(answer);
    EXPECT_TRUE(parsed) << answer;
    return parsed ? *parsed : base::codec::Json();
}
inline base::codec::Json command_side(const api::CommandEnv& env, const std::string& name, base::codec::Json args,
                                      const char* side) {
    auto answer = command_answer(env, name, std::move(args));
    EXPECT_TRUE(answer.contains(side)) << name << ": " << answer.dump();
    return answer.contains(side) ? answer[side] : base::codec::Json();
}
inline base::codec::Json command_ok(const api::CommandEnv& env, const std::string& name,
                                    base::codec::Json args = base::codec::Json::object()) {
    return command_side(env, name, std::move(args), "ok");
}
inline base::codec::Json command_err(const api::CommandEnv& env, const std::string& name,
                                     base::codec::Json args = base::codec::Json::object()) {
    return command_side(env, name, std::move(args), "err");
}

// The double, a cloud folder and a fresh database, with the commands reached through the
// dispatcher and their answers parsed.
class CloudCommandTest : public ::testing::Test {
protected:
    using Json = base::codec::Json;

    void SetUp() override {
        state_ = cloud_.open();
        env_ = database_.env();
        env_.cloud = state_;
    }
    Json call(const std::string& name, Json args = Json::object()) { return command_answer(env_, name, std::move(args)); }
    Json ok(const std::string& name, Json args = Json::object()) { return command_ok(env_, name, std::move(args)); }
    Json err(const std::string& name, Json args = Json::object()) { return command_err(env_, name, std::move(args)); }

    CloudDouble service_;
    CloudFolder cloud_;
    CommandDatabase database_;
    std::shared_ptr<api::cloud::CloudClientState> state_;
    api::CommandEnv env_;
};

}  // namespace kevrano::test
