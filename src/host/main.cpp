#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "db/initialize.hpp"
#include "host/host.hpp"

namespace {

// KEVRANO_DATA_ROOT when set, else Documents/vazo in the home folder; none without a home.
std::optional<std::filesystem::path> data_root_from_environment() {
    if (const char* root = std::getenv("KEVRANO_DATA_ROOT"); root != nullptr && *root != '\0') {
        return std::filesystem::path(root);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::filesystem::path(home) / "Documents" / "vazo";
    }
    return std::nullopt;
}

std::shared_ptr<kevrano::api::AppState> open_state() {
    using namespace kevrano;
    const auto root = data_root_from_environment();
    if (!root) {
        return std::make_shared<api::AppState>(std::filesystem::path(), KEVRANO_APP_VERSION,
                                               std::string("the data root is unknown: HOME is not set"));
    }
    auto opened = db::initialize_database(*root, KEVRANO_APP_VERSION);
    if (!opened) {
        // The application still starts; the reason is shown by app_initialize.
        return std::make_shared<api::AppState>(*root, KEVRANO_APP_VERSION,
                                               db::describe_database_initialization_error(opened.error()));
    }
    return std::make_shared<api::AppState>(*root, KEVRANO_APP_VERSION,
                                           api::OpenDatabase{std::move(opened->paths), std::move(opened->pool)});
}

}  // namespace

int main() {
    std::ios::sync_with_stdio(false);
    using namespace kevrano;
    api::CommandEnv env{open_state(), nullptr};
    host::serve(env, std::cin, std::cout);
    return 0;
}
