#pragma once
// The native dialogs for commands: GtkFileChooserNative, opened on the main thread without an
// owner window while the asking thread waits for the user's choice.
#include <memory>
#include <string>

#include "api/dialogs.hpp"

namespace kevrano::shell {

std::shared_ptr<api::DialogFacility> make_gtk_dialog_facility();

// One modal error message without an owner window; returns once the user has closed it. For the
// main thread when no main loop runs.
void show_error_and_wait(const std::string& title, const std::string& text);

}  // namespace kevrano::shell
