#pragma once
// What the desktop shell is told about the application: fixed when the program is built, handed
// to the shell once at start and never changed.
#include <cstdint>
#include <string_view>
#include <vector>

#include "base/app_identity.hpp"

namespace kevrano::shell {

class EmbeddedAssets;

inline constexpr std::string_view kAppIdentifier = base::kBundleId;
inline constexpr std::string_view kProductName = "RAdadu";
inline constexpr std::string_view kMainWindowLabel = "main";

// The page's own origin. Pages are served from memory under this scheme, which the web view
// treats as secure; the host names the application, not a network place.
inline constexpr std::string_view kAppScheme = "kevrano";
inline constexpr std::string_view kAppOrigin = "kevrano://app";
inline constexpr std::string_view kStartPage = "index.html";

struct WindowSettings {
    std::string_view label = kMainWindowLabel;
    std::string_view title = kProductName;
    int width = 1440;
    int height = 900;
    int min_width = 1180;
    int min_height = 720;
};

struct PackageIdentity {
    std::string_view name = kProductName;
    std::string_view version;
    std::string_view authors = "Kevrano";
    std::string_view package_name = "kevrano-desktop";
};

struct PolicyDirective {
    std::string_view name;
    std::string_view sources;  // separated by single spaces
};

// The configured policy; "script-src" is added per page with the page's script hashes.
inline constexpr PolicyDirective kContentSecurityPolicy[] = {
    {"default-src", "'self' customprotocol: asset:"},
    {"connect-src", "ipc:"},
    {"font-src", "'self' data:"},
    {"img-src", "'self' asset: blob: data:"},
    {"style-src", "'self' 'unsafe-inline'"},
    {"worker-src", "'self' blob: data:"},
};

// 32 x 32 pixels, 4 bytes of RGBA each, rows top to bottom.
struct WindowIcon {
    static constexpr int kSize = 32;
    std::vector<std::uint8_t> rgba;
};

struct AppContext {
    WindowSettings window;
    PackageIdentity package;
    WindowIcon icon;
    const EmbeddedAssets* assets = nullptr;
};

AppContext build_app_context(const EmbeddedAssets& assets);

}  // namespace kevrano::shell
