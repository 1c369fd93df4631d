// Prints a print frame's document as the desktop window does: in a hidden frame of a web view,
// through the window's print handling on the given sheet, via GTK's print dialog (answered here)
// into a PDF on GTK's file printer. The automation that drives the window tests switches the
// page's print off, so the window suite captures the frame's document there and prints it here.
//
//   kevrano_print_check FRAME.html WIDTH_MM HEIGHT_MM OUT.pdf
//
// Exits 0 once OUT.pdf is complete, 1 on a failure or after two minutes.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/printing.hpp"

namespace {

constexpr guint kGiveUpMs = 120000;

struct Check {
    std::string frame_base64;
    std::string output;
    int status = 1;
};

// Writes the frame's document into a hidden frame, waits for its pictures, then prints it.
std::string print_script(const std::string& base64) {
    return "const frame = document.createElement('iframe');"
           "frame.style.cssText = 'position: fixed; width: 0; height: 0; border: 0; visibility: hidden;';"
           "document.body.append(frame);"
           "const bytes = Uint8Array.from(atob('" + base64 + "'), (c) => c.charCodeAt(0));"
           "const doc = frame.contentDocument;"
           "doc.open(); doc.write(new TextDecoder().decode(bytes)); doc.close();"
           "Promise.all([...doc.images].map((image) => image.decode().catch(() => {})))"
           "  .then(() => frame.contentWindow.print());";
}

void on_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const std::string script = print_script(static_cast<Check*>(data)->frame_base64);
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// Presses Print on the dialog once it is there, and ends when the PDF has its name.
gboolean tick(gpointer data) {
    auto* check = static_cast<Check*>(data);
    GList* windows = gtk_window_list_toplevels();
    for (GList* entry = windows; entry; entry = entry->next) {
        // By its type's name: the print dialog's own header is not on the web view's include path.
        const bool print_dialog = g_strcmp0(G_OBJECT_TYPE_NAME(entry->data), "GtkPrintUnixDialog") == 0;
        if (print_dialog && gtk_widget_get_visible(GTK_WIDGET(entry->data)))
            gtk_dialog_response(GTK_DIALOG(entry->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
    if (g_file_test(check->output.c_str(), G_FILE_TEST_EXISTS)) {
        check->status = 0;
        gtk_main_quit();
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s FRAME.html WIDTH_MM HEIGHT_MM OUT.pdf\n", argv[0]);
        return 2;
    }
    gtk_init(&argc, &argv);
    gchar* html = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[1], &html, &length, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(html), length);
    Check check{base64, argv[4]};
    g_free(base64);
    g_free(html);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    kevrano::shell::PagePrinting printing(view, check.output);
    printing.set_sheet({std::strtod(argv[2], nullptr), std::strtod(argv[3], nullptr)});
    g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), &check);
    webkit_web_view_load_html(view, "<!doctype html><html><body></body></html>", "about:blank");
    g_timeout_add(100, tick, &check);
    g_timeout_add(kGiveUpMs, [](gpointer) { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
    gtk_main();
    return check.status;
}
