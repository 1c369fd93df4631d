// Alone in its unit: the window's test build links its own updater_settings() instead.
#include "lib/updater.hpp"

namespace kevrano::lib {

UpdaterSettings updater_settings() { return {}; }

}  // namespace kevrano::lib
