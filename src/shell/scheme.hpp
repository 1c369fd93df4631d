#pragma once
// Serves the application's pages from the embedded assets under the application's own scheme,
// which the web view treats as a secure origin.
#include <webkit2/webkit2.h>

#include "shell/assets.hpp"

namespace kevrano::shell {

void register_app_scheme(WebKitWebContext* web_context, const EmbeddedAssets& assets);

}  // namespace kevrano::shell
