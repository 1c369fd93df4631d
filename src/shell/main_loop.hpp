#pragma once
// Handing work to the thread that runs the window: GTK and WebKit are touched only there.
#include <chrono>
#include <functional>

namespace kevrano::shell {

// Runs `work` on the main loop; directly when called on the main thread itself.
void run_on_main(std::function<void()> work);

// Runs `work` on the main loop once `delay` has passed.
void run_on_main_after(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace kevrano::shell
