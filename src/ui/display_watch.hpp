#pragma once
// What happens when the X server goes away under the window. Xlib's own answer is exit() from
// the thread that noticed, which runs the static destructors while the other threads still use
// them; instead the program ends in order: one line "<title>: the connection to the display was
// lost; stopping", `onLost` (join the workers, flush the stores) on that thread, which never
// returns to the loop, then status 1. A second thread that notices waits for the first.
#include <functional>
#include <string>

namespace tavek::ui {

void watchDisplay(const std::string& title, std::function<void()> onLost);  // one window at a time
void unwatchDisplay();  // puts the handler before it back

}  // namespace tavek::ui
