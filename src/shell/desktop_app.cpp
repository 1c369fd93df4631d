/*
 * Builds the window, event hub, updater and bridge, runs the GTK loop while the core starts on
 * another thread, and stops the core after the loop. run() leaves a pool thread waiting for the
 * core, whose result returns through run_on_main() to on_core_started(); that completes the
 * environment for which the bridge holds a future. A failed core and a restart both leave by
 * destroying the window, which quits the loop, and run() then reports restart_.
 */
#include "shell/desktop_app.hpp"

#include <glib-unix.h>

#include <string>

#include "base/task_pools.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"
#include "shell/builtins.hpp"
#include "shell/events.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_loop.hpp"
#include "shell/scheme.hpp"
#include "shell/updater_commands.hpp"
#include "shell/upgrade_events.hpp"
#include "shell/window.hpp"

namespace kevrano::shell {

namespace {

std::string app_folder(const char* base) { return std::string(base) + "/" + std::string(kAppIdentifier) + "/webview"; }

WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer app_view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(kProductName).c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_view), app_view);
}

}  // namespace

// The order of construction counts: the window needs the web context and the content manager, and
// builtin_host() dereferences window, hub and updater, so the bridge comes last. The window's
// callbacks capture this and look up the hub and the bridge when they fire, since neither exists
// yet when the callbacks are made.
DesktopApp::DesktopApp(const AppContext& context, bool automation, std::optional<InstanceGuard> guard, CoreLaunch core,
                       bool bank_expected, std::shared_ptr<UpgradeEvents> upgrade)
    : context_(context),
      automation_(automation),
      guard_(std::move(guard)),
      core_(std::move(core)),
      upgrade_(std::move(upgrade)),
      alive_(std::make_shared<DesktopApp*>(this)) {
    web_context_ = create_web_context();
    content_ = webkit_user_content_manager_new();
    WindowEvents window_events{
        [this] { on_close_requested(); },
        [this](bool maximized) { events_->emit(kMaximizedChangedEvent, maximized ? "true" : "false"); },
        [this] {
            events_->reset();
            if (bridge_) bridge_->page_changed();
        },
        [this] { on_destroyed(); },
    };
    window_ = std::make_unique<MainWindow>(context_, web_context_, content_, automation_, std::move(window_events));
    // Connected after the window is made, because the handler's data is the view that an
    // automation session is given to drive.
    if (automation_)
        g_signal_connect(web_context_, "automation-started", G_CALLBACK(&on_automation_started), window_->view());

    events_ = std::make_unique<EventHub>();
    upgrade_->attach(events_.get());
    updater_ = std::make_unique<UpdaterCommands>(
        std::string(context_.package.version),
        [this](std::string event, std::string payload) {
            // The hub belongs to the main thread, so the event is handed over there; the strings
            // move into the closure because they must outlive this call.
            run_on_main(
                [this, event = std::move(event), payload = std::move(payload)] { events_->emit(event, payload); });
        },
        [this] {
            run_on_main([this] {
                // Set before the window is destroyed: destruction quits the loop, and run()
                // returns this flag.
                restart_ = true;
                window_->destroy();
            });
        });
    env_.app = make_gtk_dialog_facility();
    // The bridge gets a future instead of the environment itself, because the core's state and
    // cloud are known only in on_core_started().
    bridge_ = std::make_unique<Bridge>(content_, window_->view(), env_ready_.get_future().share(), builtin_host(),
                                       bank_expected);
}

// On the main loop once the core's start has ended.
void DesktopApp::on_core_started() {
    // Does not block: the pool task in run() has already waited for this result before handing
    // over.
    const auto& started = core_.get();
    if (!started) {
        // env_ready_ gets no value on this path. The window's end leads through on_destroyed() out
        // of the loop, and the caller reads the error from its own copy of the future.
        window_->destroy();
        return;
    }
    env_.state = started->state;
    env_.cloud = started->cloud;
    // A scheduled restore or move restarts as an installed update does.
    env_.restart = [this] {
        run_on_main([this] {
            restart_ = true;
            window_->destroy();
        });
    };
    // Stores a copy, so state, cloud and restart must be filled in before; later changes to env_
    // would not reach the bridge. A promise takes a value only once, so this function must not run
    // twice.
    env_ready_.set_value(env_);
    listen_for_later_launches();
}

DesktopApp::~DesktopApp() {
    // First make hand-overs still queued for the main loop find the app gone, then take the hub
    // away from the upgrade progress, whose object is shared and can outlive this one.
    alive_.reset();
    upgrade_->attach(nullptr);
    core_.wait();
    if (content_) g_object_unref(content_);
    if (web_context_) g_object_unref(web_context_);
}

WebKitWebContext* DesktopApp::create_web_context() {
    const std::string data = app_folder(g_get_user_data_dir());
    const std::string cache = app_folder(g_get_user_cache_dir());
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                        "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* web_context = webkit_web_context_new_with_website_data_manager(manager);
    // The web context holds its own reference to the manager, so the local one is dropped here.
    g_object_unref(manager);
    // A cache that keeps what the page preloads: with none, every script preloaded beside a screen
    // loaded on demand was fetched again when imported, one after another.
    webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
    register_app_scheme(web_context, *context_.assets);
    webkit_web_context_set_automation_allowed(web_context, automation_ ? TRUE : FALSE);
    return web_context;
}

void DesktopApp::listen_for_later_launches() {
    // There is no guard when the single-instance claim failed and the program went on without it;
    // then there is nothing to listen on.
    if (!guard_) return;
    g_unix_fd_add(
        guard_->listen_fd(), G_IO_IN,
        [](gint, GIOCondition, gpointer self) -> gboolean {
            auto* app = static_cast<DesktopApp*>(self);
            // The later launch's arguments and folder are not used: it only brings the window forward.
            if (app->guard_->receive_launch() && app->window_) app->window_->present();
            // Keeps the watch in place, so that further launches are heard as well.
            return G_SOURCE_CONTINUE;
        },
        this);
}

// Holds references and a view into the members and the context, so a host must not outlive the
// app.
BuiltinHost DesktopApp::builtin_host() { return {*window_, *events_, *updater_, context_.package.version}; }

void DesktopApp::on_close_requested() {
    BuiltinHost host = builtin_host();
    request_window_close(host);
}

void DesktopApp::on_destroyed() {
    // The bridge is detached while it still exists and before the loop ends; gtk_main() then
    // returns in run(), which goes on to stop the core.
    bridge_->detach();
    gtk_main_quit();
}

// The database and the data root are closed after the main loop, once the start has ended.
void DesktopApp::stop_started_core() {
    if (!core_.valid()) return;
    // The user may close the window before the core's start is over, so this can block until there
    // is a result to stop.
    core_.wait();
    // The shared state owns a mutable value; only this thread touches it after the loop.
    auto& started = const_cast<std::expected<lib::CoreStart, std::string>&>(core_.get());
    if (started) lib::stop_core(*started);
}

bool DesktopApp::run() {
    window_->load_start_page();
    // Waiting on a pool thread keeps the main loop free to show the window. The task holds its own
    // copy of the future and a weak pointer instead of this, as it may finish after the app is
    // gone; the pointer is locked on the main thread, where the app is also destroyed, so the two
    // cannot overlap.
    base::blocking_pool().spawn([core = core_, alive = std::weak_ptr<DesktopApp*>(alive_)] {
        core.wait();
        run_on_main([alive] {
            if (auto app = alive.lock()) (*app)->on_core_started();
        });
    });
    gtk_main();
    stop_started_core();
    return restart_;
}

}  // namespace kevrano::shell
