/*
 * Builds a hidden window around the web view and turns GTK and WebKit signals into the
 * WindowEvents callbacks. load_start_page starts both the load and a fallback timer, and whichever
 * ends first shows the window through show_once. A close request is only reported; destroy ends
 * the window, and on_destroy then clears the pointers that the minimise, maximise, drag and
 * present operations test first. The signal handlers receive the object's address as user data, so
 * the object has to outlive the widgets.
 */
#include "shell/window.hpp"

#include <string>
#include <utility>

#include "shell/web_view.hpp"

namespace kevrano::shell {

namespace {

// The longest the window stays hidden when the page never finishes loading.
constexpr guint kShowAnywayMs = 3000;
// A page whose web process ends again within this time of being loaded again is not reloaded.
constexpr gint64 kReloadAgainAfterUs = 30 * G_USEC_PER_SEC;

GdkPixbuf* icon_pixbuf(const WindowIcon& icon) {
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to that copy, so the
    // result does not depend on the icon's storage. A row is kSize * 4 bytes, one byte for each of
    // red, green, blue and alpha. The caller owns the returned pixbuf.
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, WindowIcon::kSize,
                                                  WindowIcon::kSize, WindowIcon::kSize * 4);
    g_bytes_unref(bytes);
    return pixbuf;
}

}  // namespace

// The context is kept by reference, so it must outlive the window.
MainWindow::MainWindow(const AppContext& context, WebKitWebContext* web_context, WebKitUserContentManager* content,
                       bool automation, WindowEvents events)
    : context_(context), events_(std::move(events)) {
    const WindowSettings& settings = context.window;
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window_, std::string(settings.title).c_str());
    gtk_window_set_role(window_, std::string(settings.label).c_str());
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_resizable(window_, TRUE);
    gtk_window_set_default_size(window_, settings.width, settings.height);
    GdkGeometry limits{};
    limits.min_width = settings.min_width;
    limits.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    GdkPixbuf* icon = icon_pixbuf(context.icon);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);

    view_ = create_app_view(web_context, content, automation);
    printing_ = std::make_unique<PagePrinting>(view_, std::nullopt);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    // Only the view is marked as shown here; the window stays hidden until show_once or present.
    gtk_widget_show(GTK_WIDGET(view_));

    g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(&MainWindow::on_state), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
    g_signal_connect(view_, "button-press-event", G_CALLBACK(&MainWindow::on_press), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&MainWindow::on_web_process_terminated), this);
    g_signal_connect(view_, "close", G_CALLBACK(&MainWindow::on_close), this);
}

void MainWindow::load_start_page() {
    // The origin's root serves the start page; the page's router owns every path below it.
    const std::string uri = std::string(kAppOrigin) + "/";
    webkit_web_view_load_uri(view_, uri.c_str());
    show_timeout_ = g_timeout_add(
        kShowAnywayMs,
        [](gpointer self) {
            auto* window = static_cast<MainWindow*>(self);
            // Cleared first, because returning G_SOURCE_REMOVE already ends this timer; show_once
            // would otherwise remove the same source as well.
            window->show_timeout_ = 0;
            window->show_once();
            return G_SOURCE_REMOVE;
        },
        this);
}

void MainWindow::show_once() {
    // Later loads finish too, but only the first one may present the window, so that a reload does
    // not pull it to the front.
    if (shown_ || !window_) return;
    shown_ = true;
    if (show_timeout_) g_source_remove(std::exchange(show_timeout_, 0));
    gtk_window_present(window_);
}

void MainWindow::minimize() {
    if (window_) gtk_window_iconify(window_);
}

void MainWindow::toggle_maximize() {
    if (!window_) return;
    if (gtk_window_is_maximized(window_))
        gtk_window_unmaximize(window_);
    else
        gtk_window_maximize(window_);
}

bool MainWindow::is_maximized() const { return window_ && gtk_window_is_maximized(window_); }

void MainWindow::start_dragging() {
    // Button 0 means no primary press has been seen yet, so there is nothing to drag from. The
    // window manager gets the button, position and time of the real press, since the request
    // itself comes later from the page.
    if (!window_ || press_.button == 0) return;
    gtk_window_begin_move_drag(window_, press_.button, press_.x_root, press_.y_root, press_.time);
}

void MainWindow::destroy() {
    // Destroying the widget emits the destroy signal, so on_destroy clears window_ and a second
    // call does nothing.
    if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

void MainWindow::set_print_sheet(PrintSheet sheet) { printing_->set_sheet(sheet); }

void MainWindow::present() {
    if (!window_) return;
    gtk_window_deiconify(window_);
    gtk_widget_show(GTK_WIDGET(window_));
    // Marks the window as shown, so a load that finishes later, or the fallback timer, does not
    // present it again.
    shown_ = true;
    gtk_window_present(window_);
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    if (window->events_.close_requested) window->events_.close_requested();
    return TRUE;  // the page decides; plugin:window|destroy closes for real
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // This event also reports other changes, such as focus or minimising; the mask lets through
    // only those in which the maximised bit itself changed.
    if ((event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) && window->events_.maximized_changed)
        window->events_.maximized_changed((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0);
    return FALSE;
}

gboolean MainWindow::on_press(GtkWidget*, GdkEventButton* event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // GTK sends extra event types for double and triple clicks, and these are left out. The root
    // coordinates are relative to the screen, as the drag request needs them.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
        window->press_ = {static_cast<int>(event->button), static_cast<int>(event->x_root),
                          static_cast<int>(event->y_root), event->time};
    return FALSE;  // the page gets every press
}

void MainWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // A timer left running would call show_once for a window that is gone.
    if (window->show_timeout_) g_source_remove(std::exchange(window->show_timeout_, 0));
    // The pointers are cleared before the callback runs, so an operation called from it finds no
    // window and returns.
    window->window_ = nullptr;
    window->view_ = nullptr;
    if (window->events_.destroyed) window->events_.destroyed();
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // Committed comes once for each new document, reloads included, before its content has
    // finished loading.
    if (event == WEBKIT_LOAD_COMMITTED && window->events_.page_reset) window->events_.page_reset();
    // Finished also follows a failed load, so an error does not keep the window hidden until the
    // timer.
    if (event == WEBKIT_LOAD_FINISHED) window->show_once();
}

// A page whose web process ended unexpectedly (a crash in the renderer, a kill) is loaded again in a
// new one rather than left blank; one that ends again soon after is left, so that a page that
// cannot load does not restart forever.
void MainWindow::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                           gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    // The page's state is gone whatever the reason, so the reset is reported even when no reload
    // follows.
    if (window->events_.page_reset) window->events_.page_reset();
    // The application itself ended the process here, so it is not brought back.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    const gint64 now = g_get_monotonic_time();
    // Zero means no reload has happened yet. After a reload at 100 s, a process that ends at 120 s
    // is left alone, while one that ends at 140 s is reloaded and starts a new 30 s span.
    if (window->last_reload_us_ != 0 && now - window->last_reload_us_ < kReloadAgainAfterUs) return;
    window->last_reload_us_ = now;
    webkit_web_view_reload(view);
}

// WebDriver ends its session by closing the browsing context.
void MainWindow::on_close(WebKitWebView*, gpointer self) { static_cast<MainWindow*>(self)->destroy(); }

}  // namespace kevrano::shell
