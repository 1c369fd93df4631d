#pragma once
// A logged-in cloud client against the service double on 127.0.0.1, beside a fresh database.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "api/cloud/address.hpp"
#include "api/cloud/client_state.hpp"
#include "api/cloud/requests.hpp"
#include "api/state.hpp"
#include "db/initialize.hpp"
#include "db/pool.hpp"
#include "platform/protected_data.hpp"
#include "support/cloud_double.hpp"
#include "support/temp_dir.hpp"

namespace kevrano::bench {

inline void cloud_must(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "benchmark setup failed: %s\n", what);
    std::abort();
}

// A fresh bank with a client logged in as "teacher" to the service at `url`.
struct Client {
    test::TempDir dir;
    std::shared_ptr<api::cloud::CloudClientState> cloud;
    std::shared_ptr<api::AppState> app;
    std::shared_ptr<db::ConnectionPool> pool;
    api::OpenDatabase database;

    explicit Client(const std::string& url) {
        const std::filesystem::path folder = dir.path() / "local" / "cloud";
        std::filesystem::create_directories(folder);
        cloud_must(api::cloud::save_cloud_config(platform::system_file_ops(), folder / "cloud-api.json", {url})
                       .has_value(),
                   "address");
        open();
        cloud_must(api::cloud::post_cloud_auth_request(
                       *cloud, "/api/v1/auth/login",
                       {{"account", "teacher"}, {"password", "secret-1"}, {"device_name", "b"}})
                       .has_value(),
                   "login");
    }
    ~Client() { pool->close(); }

    // What a start of the program does: the database and the cloud client opened again from the
    // same folders, nothing kept in memory from before.
    void restart() {
        pool->close();
        app.reset();
        cloud.reset();
        open();
    }

private:
    void open() {
        auto opened = db::initialize_database(dir.path() / "root", "0.1.77");
        cloud_must(opened.has_value(), "database");
        pool = opened->pool;
        database = api::OpenDatabase{opened->paths, pool};
        app = std::make_shared<api::AppState>(opened->paths.root, "0.1.77", api::OpenDatabase{opened->paths, pool});
        const std::filesystem::path folder = dir.path() / "local" / "cloud";
        api::cloud::CloudClientSetup setup;
        setup.keys = std::make_shared<platform::FileKeySource>(api::cloud::cloud_key_file(folder), "uid=1;machine=b");
        auto state = api::cloud::open_cloud_client_state(folder, "0.1.77", setup);
        cloud_must(state.has_value(), "cloud state");
        cloud = *state;
    }
};

// The double in memory with the account "teacher".
struct TeacherService {
    test::CloudDouble service{std::nullopt, test::DoubleStorage::memory};
    TeacherService() { service.register_account("teacher", "secret-1"); }
};

// The double and a first client of it.
struct LoggedIn : TeacherService, Client {
    LoggedIn() : Client(service.url()) {}
};

}  // namespace kevrano::bench
