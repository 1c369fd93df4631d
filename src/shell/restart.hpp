#pragma once
// Restarting the application by executing the program anew in the same process. Every
// descriptor the shell opens is close-on-exec, so the new program starts clean and takes the
// single-instance lock afresh.

namespace kevrano::shell {

// Remembers the program file and the arguments of this launch; call first thing in main.
void remember_launch(int argc, char** argv);

// Executes the remembered program with the remembered arguments. Returns only when that fails,
// after a line on standard error.
void restart_application();

}  // namespace kevrano::shell
