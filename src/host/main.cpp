#include <iostream>
#include <memory>

#include "host/host.hpp"

int main() {
    std::ios::sync_with_stdio(false);
    using namespace kevrano;
    // The data root and the database are opened by start-up once it exists; until then the
    // state starts with the database closed.
    auto state = std::make_shared<api::AppState>(std::filesystem::path(), KEVRANO_APP_VERSION,
                                                  std::string("the database has not been opened"));
    api::CommandEnv env{state};
    host::serve(env, std::cin, std::cout);
    return 0;
}
