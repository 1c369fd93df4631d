/*
 * Wraps a std::function on the heap as a GLib callback for the default main context, with
 * run_once() calling it and drop() freeing it.
 */
#include "shell/main_loop.hpp"

#include <glib.h>

namespace kevrano::shell {

namespace {

// Removing the source after the first call also keeps the timeout from repeating.
gboolean run_once(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

// As the destroy notification it also frees work whose source is removed before it ran.
void drop(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_main(std::function<void()> work) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, &run_once, new std::function<void()>(std::move(work)),
                               &drop);
}

void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work) {
    // Unlike run_on_main(), this goes through the loop even with a zero delay. The count becomes
    // unsigned, so the delay must not be negative.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), &run_once,
                       new std::function<void()>(std::move(work)), &drop);
}

}  // namespace kevrano::shell
