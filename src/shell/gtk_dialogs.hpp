#pragma once
// The native dialogs for commands: GtkFileChooserNative, opened on the main thread without an
// owner window while the asking thread waits for the user's choice.
#include <memory>

#include "api/dialogs.hpp"

namespace kevrano::shell {

std::shared_ptr<api::DialogFacility> make_gtk_dialog_facility();

}  // namespace kevrano::shell
