#include "shell/printing.hpp"

#include <cmath>
#include <cstdio>

namespace kevrano::shell {

namespace {

constexpr double kLargestSideMm = 2000;
// How far a named paper may lie from the sheet and still stand for it.
constexpr double kPaperToleranceMm = 1;

bool near(double a, double b) { return std::fabs(a - b) <= kPaperToleranceMm; }

// The sheet as WebKit is to print it: always upright, on a paper of the sheet's sides as seen.
// WebKit records a landscape page at its landscape size and then turns it a quarter round
// again for the printer, which puts every mark off the sheet: a landscape sheet therefore goes
// out as an upright paper that is wider than high. An upright sheet is the printer's own paper
// of that size when there is one (A4, A5 …), so that the printer is asked for a paper it knows.
GtkPaperSize* paper_of(PrintSheet sheet) {
    if (sheet.width_mm <= sheet.height_mm) {
        GtkPaperSize* paper = nullptr;
        GList* papers = gtk_paper_size_get_paper_sizes(FALSE);
        for (GList* entry = papers; entry; entry = entry->next) {
            auto* candidate = static_cast<GtkPaperSize*>(entry->data);
            if (!paper && near(gtk_paper_size_get_width(candidate, GTK_UNIT_MM), sheet.width_mm) &&
                near(gtk_paper_size_get_height(candidate, GTK_UNIT_MM), sheet.height_mm))
                paper = gtk_paper_size_copy(candidate);
        }
        g_list_free_full(papers, reinterpret_cast<GDestroyNotify>(gtk_paper_size_free));
        if (paper) return paper;
    }
    return gtk_paper_size_new_custom("kevrano-paper", "试卷纸张", sheet.width_mm, sheet.height_mm, GTK_UNIT_MM);
}

GtkPageSetup* page_setup_of(PrintSheet sheet) {
    GtkPageSetup* setup = gtk_page_setup_new();
    GtkPaperSize* paper = paper_of(sheet);
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_paper_size_free(paper);
    gtk_page_setup_set_orientation(setup, GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup, 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup, 0, GTK_UNIT_MM);
    return setup;
}

// The PDF appears under its name only once it is complete, so that whoever waits for it never
// reads half a file.
struct FilePrint {
    std::string target;
    std::string partial;
};

void on_file_printed(WebKitPrintOperation*, gpointer data) {
    auto* print = static_cast<FilePrint*>(data);
    if (std::rename(print->partial.c_str(), print->target.c_str()) != 0) g_warning("the printed PDF was not renamed");
}

void on_file_print_failed(WebKitPrintOperation*, GError* error, gpointer) {
    g_warning("printing to a file failed: %s", error->message);
}

// The dialog opens on the file printer with the file chosen, so that pressing its Print button
// is all that is left. Printing without the dialog would print the whole window, not the frame
// that asked to print.
void choose_file_printer(WebKitPrintOperation* operation, const std::string& target) {
    auto* print = new FilePrint{target, target + ".partial"};
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer's name is GTK's own, translated as GTK translates it.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(print->partial.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    g_signal_connect(operation, "failed", G_CALLBACK(on_file_print_failed), nullptr);
    g_signal_connect_data(operation, "finished", G_CALLBACK(on_file_printed), print,
                          [](gpointer data, GClosure*) { delete static_cast<FilePrint*>(data); }, G_CONNECT_DEFAULT);
}

}  // namespace

bool is_printable_sheet(double width_mm, double height_mm) {
    const auto fits = [](double side) { return std::isfinite(side) && side > 0 && side <= kLargestSideMm; };
    return fits(width_mm) && fits(height_mm);
}

PagePrinting::PagePrinting(WebKitWebView* view, std::optional<std::string> to_file) : to_file_(std::move(to_file)) {
    g_signal_connect(view, "print", G_CALLBACK(&PagePrinting::on_print), this);
}

gboolean PagePrinting::on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self) {
    auto* printing = static_cast<PagePrinting*>(self);
    GtkPageSetup* setup = page_setup_of(printing->sheet_);
    webkit_print_operation_set_page_setup(operation, setup);
    g_object_unref(setup);
    if (printing->to_file_) choose_file_printer(operation, *printing->to_file_);
    return FALSE;  // WebKit's print dialog for the frame that asked, on this sheet
}

}  // namespace kevrano::shell
