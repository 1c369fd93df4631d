#pragma once
// The one window "main": a frameless GtkWindow holding the WebKitWebView that shows the
// application's page, and the window operations the page's own title bar asks for.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>

#include "shell/app_context.hpp"
#include "shell/printing.hpp"

namespace kevrano::shell {

struct WindowEvents {
    std::function<void()> close_requested;  // window manager's close
    std::function<void(bool maximized)> maximized_changed;
    std::function<void()> page_reset;  // a new document, or the page's process ended
    std::function<void()> destroyed;
};

class MainWindow {
public:
    // `automation`: the view is driven by WebDriver.
    MainWindow(const AppContext& context, WebKitWebContext* web_context, WebKitUserContentManager* content,
               bool automation, WindowEvents events);
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    WebKitWebView* view() const { return view_; }

    // Loads the start page; the window shows itself once the page has been drawn.
    void load_start_page();

    void minimize();
    void toggle_maximize();
    bool is_maximized() const;
    // Moves the window with the pointer, from the button press the page just saw.
    void start_dragging();
    void destroy();
    // Restored if minimised, shown and focused: a second launch brings the window forward.
    void present();
    // The sheet the page's next print goes on.
    void set_print_sheet(PrintSheet sheet);

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
    static gboolean on_press(GtkWidget*, GdkEventButton* event, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_close(WebKitWebView*, gpointer self);
    void show_once();

    const AppContext& context_;
    WindowEvents events_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::unique_ptr<PagePrinting> printing_;
    bool shown_ = false;
    guint show_timeout_ = 0;
    gint64 last_reload_us_ = 0;  // when the page was last loaded again after its web process ended
    // The last primary-button press inside the view, where a drag starts from.
    struct Press {
        int button = 0;
        int x_root = 0;
        int y_root = 0;
        guint32 time = 0;
    } press_;
};

}  // namespace kevrano::shell
