// SDL events as the window receives them, for tests that hand them to the runtime.
#pragma once

#include <SDL.h>

#include <cstring>

namespace tavek::ui::sdl_events {

inline SDL_Event key(Uint32 type, SDL_Keycode code, bool repeat = false) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = type;
  e.key.keysym.sym = code;
  e.key.repeat = repeat ? 1 : 0;
  return e;
}

inline SDL_Event characters(const char* utf8) {
  SDL_Event e;
  std::memset(&e, 0, sizeof e);
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
  return e;
}

}  // namespace tavek::ui::sdl_events
