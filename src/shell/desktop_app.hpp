#pragma once
// The running desktop application: the web context with its storage and scheme, the main window,
// the bridge with its built-in commands and events, the dialogs and the single-instance listener.
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>

#include "lib/startup.hpp"
#include "api/commands.hpp"
#include "shell/app_context.hpp"
#include "shell/single_instance.hpp"

namespace kevrano::shell {

class MainWindow;
class EventHub;
class UpdaterCommands;
class Bridge;
struct BuiltinHost;

class DesktopApp {
public:
    // `automation`: WebDriver started the program and may drive the main view.
    DesktopApp(const AppContext& context, bool automation, std::optional<InstanceGuard> guard, lib::CoreStart core);
    DesktopApp(const DesktopApp&) = delete;
    DesktopApp& operator=(const DesktopApp&) = delete;
    ~DesktopApp();

    // Runs until the window has been destroyed; true when the application should start anew.
    bool run();

private:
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
    api::CommandEnv env_;
    lib::CoreStart core_;  // the database and the data root, closed after the main loop
    bool restart_ = false;
};

}  // namespace kevrano::shell
