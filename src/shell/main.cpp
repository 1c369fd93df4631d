// kevrano-desktop: the RAdadu window around the embedded web UI.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <iostream>
#include <optional>
#include <string>

#include "lib/startup.hpp"
#include "lib/uninstall.hpp"
#include "shell/assets.hpp"
#include "shell/desktop_app.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/painting.hpp"
#include "shell/restart.hpp"
#include "shell/single_instance.hpp"
#include "shell/start_notice.hpp"
#include "shell/startup.hpp"
#include "shell/upgrade_events.hpp"

namespace {

using namespace kevrano::shell;

constexpr int kStartFailed = 101;

// WebDriver starts the program with this argument and its inspector address in the environment;
// only then may it drive the window.
bool started_by_webdriver(int argc, char** argv) {
    bool flag = false;
    for (int i = 1; i < argc; ++i) flag = flag || std::strcmp(argv[i], "--automation") == 0;
    return flag && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

// The first launch gets the guard; a later one hands over its launch and ends with its exit code.
std::optional<int> claim_single_instance(int argc, char** argv, std::optional<InstanceGuard>& guard) {
    std::error_code error;
    auto folder = instance_folder(std::getenv("XDG_RUNTIME_DIR"), std::filesystem::temp_directory_path(error));
    if (!folder) {
        std::fprintf(stderr, "RAdadu runs without the single-instance guard: %s\n", folder.error().c_str());
        return std::nullopt;
    }
    auto claimed = InstanceGuard::claim(*folder, kAppIdentifier);
    if (!claimed) {
        std::fprintf(stderr, "RAdadu runs without the single-instance guard: %s\n", claimed.error().c_str());
        return std::nullopt;
    }
    if (*claimed) {
        guard.emplace(std::move(**claimed));
        return std::nullopt;
    }
    LaunchMessage launch{std::filesystem::current_path(error).string(), {argv + 1, argv + argc}};
    if (auto sent = notify_running_instance(*folder, kAppIdentifier, launch); !sent) {
        std::fprintf(stderr, "RAdadu is already running but did not answer: %s\n", sent.error().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The uninstaller's mode runs before anything of the shell, even while an instance runs.
    if (auto code = kevrano::lib::run_uninstall_switch(argc, argv)) return *code;
    remember_launch(argc, argv);

    std::optional<InstanceGuard> guard;
    if (auto code = claim_single_instance(argc, argv, guard)) return *code;
    choose_web_painting();

    auto context = build_context_on_large_stack(embedded_assets());
    if (!context) {
        if (context.error().first == ContextFailure::no_thread)
            std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", context.error().second.c_str());
        else
            std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                         context.error().second.c_str());
        return kStartFailed;
    }

    // The setup hook's work that needs no window (folders, start-up maintenance, opening and
    // checking the database) runs beside the toolkit's start, the window's and the page's load.
    // The folders come from the environment, read here before the toolkit's start may change it.
    const auto folders = kevrano::lib::resolve_startup_folders();
    const bool bank_expected = folders && kevrano::lib::bank_expected(*folders);
    const auto upgrade = std::make_shared<UpgradeEvents>();
    CoreLaunch core = std::async(std::launch::async,
                                 [version = context->package.version, folders,
                                  progress = upgrade->sink()]() -> std::expected<kevrano::lib::CoreStart, std::string> {
                                     if (!folders) return std::unexpected(folders.error());
                                     return kevrano::lib::start_core(*folders, version, std::cerr,
                                                                     kevrano::lib::kDataRootLockWait, progress);
                                 })
                          .share();

    const bool automation = started_by_webdriver(argc, argv);
    g_set_prgname(std::string(kAppIdentifier).c_str());
    g_set_application_name(std::string(kProductName).c_str());
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "RAdadu启动失败：no display could be opened\n");
        return kStartFailed;
    }
    bool restart = false;
    {
        DesktopApp app(*context, automation, std::move(guard), core, bank_expected, upgrade);
        restart = app.run();
    }
    if (!core.get()) {
        const std::string& reason = core.get().error();
        std::fprintf(stderr, "Failed to setup app: error encountered during setup hook: %s\n", reason.c_str());
        // Without the window the teacher would see nothing at all of why the program ends.
        std::optional<std::filesystem::path> folder;
        if (folders) folder = kevrano::lib::stopped_start_folder(*folders);
        show_error_and_wait(std::string(kStoppedStartTitle), stopped_start_notice(reason, folder));
        return kStartFailed;
    }
    if (restart) restart_application();
    return 0;
}
