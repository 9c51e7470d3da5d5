#pragma once
// How SDL keyboard, text and game-controller events become remote presses and text edits.
// Window events (close, focus, size) stay with the window.
union SDL_Event;

namespace tavek::ui {

class Runtime;

// Applies an input event to the runtime; false when the event is no input event.
bool applyInputEvent(const SDL_Event& event, Runtime& runtime);

}  // namespace tavek::ui
