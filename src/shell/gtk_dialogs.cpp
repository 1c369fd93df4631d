/*
 * Shows GTK's native file choosers for threads that need an answer, and a plain error box for the
 * main thread. show() posts the request to the main loop and blocks on a future; open_dialog()
 * returns as soon as the chooser is shown, and on_response() later fulfils the promise and frees
 * what the dialog needed. The promise thus travels from the asking thread into the closure, then
 * into OpenDialog, until the response arrives.
 */
#include "shell/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <string>

#include "shell/main_loop.hpp"

namespace kevrano::shell {

namespace {

using api::DialogFailure;
using api::DialogKind;
using api::DialogOutcome;
using api::DialogRequest;

// "docx" -> "*.[dD][oO][cC][xX]": GTK's patterns are case-sensitive.
std::string any_case_pattern(std::string_view extension) {
    std::string pattern = "*.";
    for (char c : extension) {
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Characters without case, such as digits, go in once: "mp3" becomes "*.[mM][pP]3".
        if (lower == upper)
            pattern.push_back(c);
        else
            pattern.append({'[', lower, upper, ']'});
    }
    return pattern;
}

GtkFileChooserAction action_of(DialogKind kind) {
    switch (kind) {
        case DialogKind::save_file:
            return GTK_FILE_CHOOSER_ACTION_SAVE;
        case DialogKind::choose_folder:
            return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case DialogKind::open_file:
            break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

// Tells three results apart: an empty optional when the user chose nothing, a path when an entry
// was accepted, and a failure when the accepted entry cannot be used as a local file.
DialogOutcome outcome_of(GtkFileChooser* chooser, gint response) {
    if (response != GTK_RESPONSE_ACCEPT) return std::optional<std::filesystem::path>();
    GFile* file = gtk_file_chooser_get_file(chooser);
    if (!file)
        return std::unexpected(DialogFailure{DialogFailure::Kind::unreadable_entry, "the dialog returned no entry"});
    // Null for an entry without a local path, such as one on a remote location; its URI then goes
    // into the failure's text.
    char* path = g_file_get_path(file);
    DialogOutcome outcome;
    if (path) {
        outcome = std::optional<std::filesystem::path>(path);
    } else {
        char* uri = g_file_get_uri(file);
        outcome = std::unexpected(DialogFailure{DialogFailure::Kind::unreadable_entry,
                                                std::string("the entry has no local path: ") + (uri ? uri : "")});
        g_free(uri);
    }
    // g_free accepts null, so both branches can share this line.
    g_free(path);
    g_object_unref(file);
    return outcome;
}

// Lives on the heap from open_dialog() to on_response() and holds the reference that keeps the
// native dialog alive while it is open.
struct OpenDialog {
    GtkFileChooserNative* dialog;
    std::promise<DialogOutcome> outcome;
};

void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    auto* open = static_cast<OpenDialog*>(data);
    // The chooser is read before its reference is dropped. Setting the value wakes the thread
    // waiting in show().
    open->outcome.set_value(outcome_of(GTK_FILE_CHOOSER(native), response));
    g_object_unref(open->dialog);
    delete open;
}

void open_dialog(const DialogRequest& request, std::promise<DialogOutcome> outcome) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(request.title.c_str(), nullptr, action_of(request.kind), nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // The filter is the only one added, so the user is offered no "all files" choice beside it.
    if (request.filter) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, request.filter->name.c_str());
        gtk_file_filter_add_pattern(filter, any_case_pattern(request.filter->extension).c_str());
        gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
    }
    if (request.starting_folder) gtk_file_chooser_set_current_folder(chooser, request.starting_folder->c_str());
    if (request.proposed_name) gtk_file_chooser_set_current_name(chooser, request.proposed_name->c_str());
    // Ownership passes to the "response" handler, which deletes it; nothing here may free it after
    // the signal is connected.
    auto* open = new OpenDialog{dialog, std::move(outcome)};
    g_signal_connect(dialog, "response", G_CALLBACK(&on_response), open);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

class GtkDialogFacility final : public api::DialogFacility {
public:
    // Must not be called on the main thread: run_on_main() would open the dialog at once, and the
    // wait below would then block the very loop that has to deliver the response.
    DialogOutcome show(const DialogRequest& request) override {
        std::promise<DialogOutcome> promise;
        auto outcome = promise.get_future();
        // std::function needs a copyable callable and a promise can only be moved, hence the
        // shared pointer around it. The request is copied into the closure.
        run_on_main([request, promise = std::make_shared<std::promise<DialogOutcome>>(std::move(promise))]() mutable {
            open_dialog(request, std::move(*promise));
        });
        return outcome.get();
    }
};

}  // namespace

std::shared_ptr<api::DialogFacility> make_gtk_dialog_facility() { return std::make_shared<GtkDialogFacility>(); }

void show_error_and_wait(const std::string& title, const std::string& text) {
    // The title is passed through "%s" so that a percent sign in it is not read as a format; the
    // text below is treated the same way.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s", title.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", text.c_str());
    // The page speaks Chinese whatever the system's language, and so does this last word.
    gtk_dialog_add_button(GTK_DIALOG(dialog), "关闭", GTK_RESPONSE_CLOSE);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    // Runs a nested loop of its own until the dialog is answered or closed, which is why no main
    // loop is needed.
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace kevrano::shell
