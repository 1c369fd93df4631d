#pragma once
// Printing the page: the page names the sheet its pages are laid out on just before it prints,
// and the print goes out on exactly that sheet with no printer margins, one laid-out page per
// sheet at full size. Main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <optional>
#include <string>

namespace kevrano::shell {

// A sheet in millimetres as seen: width first, landscape when wider than high.
struct PrintSheet {
    double width_mm = 210;
    double height_mm = 297;
};

// A sheet the page may ask for: both sides finite, above 0 and at most 2 m.
bool is_printable_sheet(double width_mm, double height_mm);

class PagePrinting {
public:
    // `to_file`: the PDF the print dialog offers to print into, on GTK's file printer (the print
    // check of the tests; the window leaves the choice to the user).
    PagePrinting(WebKitWebView* view, std::optional<std::string> to_file);
    PagePrinting(const PagePrinting&) = delete;
    PagePrinting& operator=(const PagePrinting&) = delete;

    void set_sheet(PrintSheet sheet) { sheet_ = sheet; }

private:
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation* operation, gpointer self);

    PrintSheet sheet_;
    std::optional<std::string> to_file_;
};

}  // namespace kevrano::shell
