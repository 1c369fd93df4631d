/*
 * Assembles the shell's start record from compile-time defaults, the build's version macro, an
 * icon computed pixel by pixel and a borrowed pointer to the assets, which must therefore outlive
 * the record.
 */
#include "shell/app_context.hpp"

#include <cmath>

namespace kevrano::shell {

namespace {

// A blue rounded square with a white ring: recognisable in the window switcher.
WindowIcon draw_icon() {
    constexpr int n = WindowIcon::kSize;
    WindowIcon icon;
    icon.rgba.resize(n * n * 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const double dx = std::abs(x + 0.5 - n / 2.0), dy = std::abs(y + 0.5 - n / 2.0);
            // Straight edges lie 16 from the centre, 10 of core plus a corner radius of 6. Pixel
            // (0, 0) has dx = dy = 15.5, so corner is about 7.8 and the pixel is transparent.
            const double corner = std::hypot(std::max(dx - 10.0, 0.0), std::max(dy - 10.0, 0.0));
            const double ring = std::hypot(dx, dy);
            std::uint8_t* p = &icon.rgba[static_cast<std::size_t>((y * n + x) * 4)];
            const bool inside = corner <= 6.0;
            const bool white = ring >= 6.0 && ring <= 9.0;
            p[0] = white ? 255 : 37;
            p[1] = white ? 255 : 99;
            p[2] = white ? 255 : 235;
            p[3] = inside ? 255 : 0;
        }
    }
    return icon;
}

}  // namespace

AppContext build_app_context(const EmbeddedAssets& assets) {
    AppContext context;
    context.package.version = KEVRANO_APP_VERSION;
    context.icon = draw_icon();
    context.assets = &assets;
    return context;
}

}  // namespace kevrano::shell
