/*
 * Resolves Mesa's partial-copy function for an X11 window and uses it to show single rectangles.
 * load() must succeed first, once SDL has loaded a GL library; until then windowIs() is false and
 * present() does nothing. copy_ is set last, so when it is non-null, display_ and drawable_ are
 * set too.
 */
#include "ui/sub_buffer.hpp"

#include <SDL_syswm.h>

#include <cstring>
#include <string_view>

namespace tavek::ui {

namespace {

// Whether the space-separated extension list names `name` exactly.
bool listed(const char* extensions, std::string_view name) {
  std::string_view rest = extensions ? extensions : "";
  while (!rest.empty()) {
    // Whole words are compared, since a plain search would also match inside a longer name; the
    // last word has no space after it, and substr() then takes the rest.
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

bool SubBufferPresenter::load(SDL_Window* window) {
  // Cleared first, so that a failed reload cannot leave the earlier window's function in use.
  copy_ = nullptr;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
  // Looked up through SDL, which loaded the GL library: nothing here links GLX itself.
  using QueryExtensions = const char* (*)(Display*, int);
  auto query = reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
  if (!query || !listed(query(info.info.x11.display, DefaultScreen(info.info.x11.display)), "GLX_MESA_copy_sub_buffer")) {
    return false;
  }
  // GLX may return a pointer even for an unsupported function, hence the extension check before
  // this.
  auto copy = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
  if (!copy) return false;
  display_ = info.info.x11.display;
  drawable_ = info.info.x11.window;
  copy_ = copy;
  return true;
}

bool SubBufferPresenter::windowIs(int width, int height) const {
  if (!copy_) return false;
  Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  if (!XGetGeometry(static_cast<Display*>(display_), drawable_, &root, &x, &y, &w, &h, &border, &depth)) return false;
  return static_cast<int>(w) == width && static_cast<int>(h) == height;
}

void SubBufferPresenter::present(int x, int y, int width, int height) const {
  if (!copy_ || width <= 0 || height <= 0) return;
  copy_(display_, drawable_, x, y, width, height);
  XSync(static_cast<Display*>(display_), False);
}

}  // namespace tavek::ui
