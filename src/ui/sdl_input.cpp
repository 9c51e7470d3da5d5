#include "ui/sdl_input.hpp"

#include <SDL.h>

#include "ui/runtime.hpp"

namespace tavek::ui {

bool applyInputEvent(const SDL_Event& event, Runtime& r) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      // What a key does in an edit and out of one is decided when it acts (Runtime::key): a key
      // may wait behind the Enter that ends an edit, or behind the press that opens one.
      const SDL_Keycode key = event.key.keysym.sym;
      const bool repeat = event.key.repeat != 0;
      switch (key) {
        case SDLK_UP: r.key(RemoteKey::up, std::nullopt, repeat); break;
        case SDLK_DOWN: r.key(RemoteKey::down, std::nullopt, repeat); break;
        case SDLK_LEFT: r.key(RemoteKey::left, EditKey::left, repeat); break;
        case SDLK_RIGHT: r.key(RemoteKey::right, EditKey::right, repeat); break;
        case SDLK_HOME: r.editKey(EditKey::home, repeat); break;
        case SDLK_END: r.editKey(EditKey::end, repeat); break;
        case SDLK_DELETE: r.editKey(EditKey::del, repeat); break;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: r.key(RemoteKey::select, EditKey::enter, repeat); break;
        case SDLK_SELECT: r.key(RemoteKey::select, std::nullopt, repeat); break;
        // Back; in an edit it ends the edit, keeping the text: Escape, and a remote's Back key,
        // which has no Escape beside it (Backspace deletes there).
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: r.key(RemoteKey::back, std::nullopt, repeat); break;
        case SDLK_BACKSPACE: r.backspace(repeat); break;
        // The refresh key: F5 on a keyboard; a remote's refresh key, or its menu key (the one
        // key a TV remote has that nothing else here uses), where SDL reports them.
        case SDLK_F5:
        case SDLK_AC_REFRESH:
        case SDLK_MENU: r.key(RemoteKey::refresh, std::nullopt, repeat); break;
        default: break;
      }
      return true;
    }
    case SDL_KEYUP: {
      const SDL_Keycode key = event.key.keysym.sym;
      if (key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SELECT) r.keyUp(RemoteKey::select);
      return true;
    }
    case SDL_TEXTINPUT:
      r.textInput(event.text.text);
      return true;
    case SDL_CONTROLLERBUTTONDOWN:
      switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: r.keyDown(RemoteKey::up); break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: r.keyDown(RemoteKey::down); break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: r.keyDown(RemoteKey::left); break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: r.keyDown(RemoteKey::right); break;
        case SDL_CONTROLLER_BUTTON_A: r.keyDown(RemoteKey::select); break;
        case SDL_CONTROLLER_BUTTON_B:
        case SDL_CONTROLLER_BUTTON_BACK: r.keyDown(RemoteKey::back); break;
        // The menu button, as SDL names it on every layout (Start, Options, Menu, +).
        case SDL_CONTROLLER_BUTTON_START: r.keyDown(RemoteKey::refresh); break;
        default: break;
      }
      return true;
    case SDL_CONTROLLERBUTTONUP:
      if (event.cbutton.button == SDL_CONTROLLER_BUTTON_A) r.keyUp(RemoteKey::select);
      return true;
    default:
      return false;
  }
}

}  // namespace tavek::ui
