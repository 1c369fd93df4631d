#pragma once
// The running desktop application: the web context with its storage and scheme, the main window,
// the bridge with its built-in commands and events, the dialogs and the single-instance listener.
#include <webkit2/webkit2.h>

#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "api/commands.hpp"
#include "lib/startup.hpp"
#include "shell/app_context.hpp"
#include "shell/single_instance.hpp"

namespace kevrano::shell {

class MainWindow;
class EventHub;
class UpdaterCommands;
class Bridge;
class UpgradeEvents;
struct BuiltinHost;

// The core's start, running beside the window's and the page's: the window shows as soon as the
// page has loaded, and a failure of the core closes it and ends the program.
using CoreLaunch = std::shared_future<std::expected<lib::CoreStart, std::string>>;

class DesktopApp {
public:
    // `automation`: WebDriver started the program and may drive the main view. `bank_expected`:
    // the page's hint that the start will most likely end on the bank (lib::bank_expected).
    // `upgrade` carries the core's start's upgrade progress to the page.
    DesktopApp(const AppContext& context, bool automation, std::optional<InstanceGuard> guard, CoreLaunch core,
               bool bank_expected, std::shared_ptr<UpgradeEvents> upgrade);
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;
    ~DesktopApp();

    // Runs until the window has been destroyed; true when the application should start anew.
    // A core that failed to start closes the window (the launch then holds the failure).
    bool run();

private:
    void on_core_started();
    void stop_started_core();
    WebKitWebContext* create_web_context();
    void listen_for_later_launches();
    BuiltinHost builtin_host();
    void on_close_requested();
    void on_destroyed();

    const AppContext& context_;
    bool automation_;
    std::optional<InstanceGuard> guard_;
    WebKitWebContext* web_context_ = nullptr;
    WebKitUserContentManager* content_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<EventHub> events_;
    std::unique_ptr<UpdaterCommands> updater_;
    std::unique_ptr<Bridge> bridge_;
    CoreLaunch core_;
    std::shared_ptr<UpgradeEvents> upgrade_;
    api::CommandEnv env_;
    std::promise<api::CommandEnv> env_ready_;
    std::shared_ptr<DesktopApp*> alive_;  // lets a late hand-over to the main loop see that the app is gone
    bool restart_ = false;
};

}  // namespace kevrano::shell
