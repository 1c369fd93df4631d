// Linked only into kevrano-desktop-e2e, the window's test build: the update check goes to the
// test's local server and trusts the test's key, both given in the environment. The shipped
// program links the built-in settings of src/lib/updater_settings.cpp instead.
#include <cstdlib>

#include "lib/updater.hpp"

namespace kevrano::lib {

UpdaterSettings updater_settings() {
    UpdaterSettings settings;
    if (const char* endpoint = std::getenv("KEVRANO_UPDATE_ENDPOINT"); endpoint && *endpoint)
        settings.endpoint = endpoint;
    if (const char* key = std::getenv("KEVRANO_UPDATE_PUBKEY"); key && *key) settings.public_key = key;
    return settings;
}

}  // namespace kevrano::lib
