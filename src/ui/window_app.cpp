#include "ui/window_app.hpp"

#include <GL/gl.h>
#include <SDL.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <charconv>
#include <deque>
#include <filesystem>
#include <functional>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <time.h>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

#include "platform/concurrency.hpp"
#include "platform/log.hpp"
#include "platform/notifications.hpp"
#include "platform/scheduling.hpp"
#include "ui/display_watch.hpp"
#include "ui/frame_diff.hpp"
#include "ui/runtime_internal.hpp"
#include "ui/screen_follow.hpp"
#include "ui/sdl_input.hpp"
#include "ui/sub_buffer.hpp"
#include "ui/task_hook.hpp"

namespace tavek::ui {

namespace {

class GlTextures : public TextureBackend {
 public:
  // Which picture each texture name holds (main thread, where textures are made and deleted): a
  // deleted texture's name can come back for another picture, which the same triangles would
  // then show, and the frame comparison must see that as a change.
  static std::uint64_t serialOf(ImTextureID texture) {
    auto it = serials.find(reinterpret_cast<std::uintptr_t>(texture));
    return it == serials.end() ? 0 : it->second;
  }

  std::uintptr_t create(const DecodedImage& image) override {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    serials[texture] = ++made;
    return texture;
  }
  void destroy(std::uintptr_t texture) override {
    serials.erase(texture);
    GLuint id = static_cast<GLuint>(texture);
    glDeleteTextures(1, &id);
  }

 private:
  static inline std::unordered_map<std::uintptr_t, std::uint64_t> serials;
  static inline std::uint64_t made = 0;
};

long long monotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool environmentFlag(const char* name) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, "1") == 0;
}

// The start-up benchmark compares this instant with the moment it started the process.
void reportFirstFrame() {
  if (!environmentFlag("TAVEK_REPORT_FIRST_FRAME")) return;
  platform::logLine("First frame presented at monotonic ", monotonicNanoseconds(), " ns");
}

// With TAVEK_REPORT_TIMING=1 the benchmarks learn when a key arrived and when a presented frame
// first showed something new on top (another layer, rows, spinners), on the clock their loopback
// services stamp requests with. Nothing is printed otherwise.
class TimingReport {
 public:
  TimingReport() : enabled_(environmentFlag("TAVEK_REPORT_TIMING")) {}

  void keyDown(SDL_Keycode key) const {
    if (!enabled_) return;
    platform::logLine("Key ", platform::console::SystemMessage(SDL_GetKeyName(key)), " down at monotonic ",
                      monotonicNanoseconds(), " ns");
  }

  // `display`: the display's size in points; a picture counts when some of it is on screen.
  void presented(const Runtime& runtime, Vec2 display) {
    if (!enabled_) return;
    const auto layers = runtime.layers();
    const int top = static_cast<int>(layers.size()) - 1;
    int rows = 0, spinners = 0, pictures = 0;
    for (const auto& e : runtime.elements()) {
      if (e.layer != top) continue;
      if (e.role == Role::row) ++rows;
      if (e.role == Role::spinner) ++spinners;
      const bool onScreen = e.rect.x < display.x && e.rect.right() > 0 && e.rect.y < display.y && e.rect.bottom() > 0;
      if (e.role == Role::image && e.value == "success" && onScreen) ++pictures;
    }
    const LayerInfo& info = layers.back();
    // The title is told apart here and printed by its size: a screen may be titled by a service's
    // reply (a film's name). The benchmarks read it between the quotes and use only the counts.
    Summary summary{top, info.kind, info.title, rows, spinners, pictures};
    if (summary == last_) return;
    last_ = summary;
    using platform::console::Text;
    platform::logLine(Text("Presented layer ", top, " ", layerKindName(info.kind), " \"",
                           platform::console::ReplyText(info.title), "\" with "),
                      rows, " rows, ", spinners, " spinners and ", pictures, " pictures at monotonic ",
                      monotonicNanoseconds(), " ns");
  }

 private:
  struct Summary {
    int layer = -1;
    LayerKind kind = LayerKind::root;
    std::string title;
    int rows = 0, spinners = 0, pictures = 0;
    bool operator==(const Summary&) const = default;
  };
  bool enabled_;
  Summary last_;
};

bool hasTextureSwizzle() {
  int major = 0, minor = 0;
  const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version && std::sscanf(version, "%d.%d", &major, &minor) == 2 && (major > 3 || (major == 3 && minor >= 3))) {
    return true;
  }
  return SDL_GL_ExtensionSupported("GL_ARB_texture_swizzle") == SDL_TRUE;
}

// Makes the renderer's shaders and buffers. The renderer uploads a font texture with them; with
// `ownFont` it gets a one-pixel stand-in atlas for that, so the real atlas is never converted to
// RGBA (8 MB for a 2048 x 1024 atlas, and as long again to upload).
void createRendererObjects(bool ownFont) {
  ImGuiIO& io = ImGui::GetIO();
  if (!ownFont) {
    ImGui_ImplOpenGL3_CreateDeviceObjects();
    return;
  }
  ImFontAtlas standIn;
  standIn.TexPixelsRGBA32 = static_cast<unsigned int*>(IM_ALLOC(4));
  *standIn.TexPixelsRGBA32 = 0;
  standIn.TexWidth = standIn.TexHeight = 1;
  ImFontAtlas* fonts = io.Fonts;
  io.Fonts = &standIn;
  ImGui_ImplOpenGL3_CreateDeviceObjects();
  io.Fonts = fonts;
  // Deletes the stand-in's texture; the real atlas gets its own below.
  ImGui_ImplOpenGL3_DestroyFontsTexture();
}

// Uploads the font atlas as one byte a pixel and frees its pixels in RAM: the renderer would
// keep it as RGBA (4 bytes a pixel, which a software renderer holds in the process's own memory);
// with texture swizzles it is read as white with the glyph coverage as alpha, which is what the
// renderer's shader multiplies with. Returns that texture.
GLuint uploadAlphaAtlas() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  GLint previous = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, width, height, 0, GL_RED, GL_UNSIGNED_BYTE, pixels);
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture)));
  io.Fonts->ClearTexData();
  return texture;
}

// Makes the renderer's objects and uploads the font atlas. Returns the atlas's own texture (0
// when the renderer's RGBA one is kept, without texture swizzles; the renderer deletes its own).
GLuint uploadFontTexture() {
  const bool swizzle = hasTextureSwizzle();
  createRendererObjects(swizzle);
  if (swizzle) return uploadAlphaAtlas();
  ImGui::GetIO().Fonts->ClearTexData();
  return 0;
}

// What was last drawn, kept in an off-screen framebuffer that is copied to the window each frame.
// A frame that changes little (a spinner's step, a focus easing between buttons) then draws the
// changed area alone (see FrameDiff): a box without a graphics processor draws in software, and
// drawing every layer again (a full-screen backdrop, its shades) for each such frame would keep
// several cores busy.
class Canvas {
 public:
  // False when the context lacks framebuffer objects (everything is then drawn to the window).
  bool load() {
    genFramebuffers_ = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    deleteFramebuffers_ = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    bindFramebuffer_ = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    framebufferTexture2D_ =
        reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    checkFramebufferStatus_ =
        reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
    blitFramebuffer_ = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBlitFramebuffer"));
    usable_ = genFramebuffers_ && deleteFramebuffers_ && bindFramebuffer_ && framebufferTexture2D_ &&
              checkFramebufferStatus_ && blitFramebuffer_;
    return usable_;
  }

  // Makes the canvas the target of drawing, at this size. False when there is none (draw to the
  // window then). `holdsLastFrame()` says whether it still holds the previous frame.
  bool begin(int width, int height) {
    if (!usable_) return false;
    if (framebuffer_ && (width != width_ || height != height_)) release();
    if (!framebuffer_) {
      glGenTextures(1, &texture_);
      glBindTexture(GL_TEXTURE_2D, texture_);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      genFramebuffers_(1, &framebuffer_);
      bindFramebuffer_(GL_FRAMEBUFFER, framebuffer_);
      framebufferTexture2D_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
      if (checkFramebufferStatus_(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        release();
        usable_ = false;
        platform::logLine("ui: no off-screen framebuffer; every frame is drawn whole");
        return false;
      }
      width_ = width;
      height_ = height;
      holdsLastFrame_ = false;
    }
    bindFramebuffer_(GL_FRAMEBUFFER, framebuffer_);
    return true;
  }
  bool holdsLastFrame() const { return holdsLastFrame_; }
  int height() const { return height_; }
  // A frame drawn straight to the window: the canvas no longer holds what is shown.
  void forget() { holdsLastFrame_ = false; }

  // Copies the canvas (or only `area` of it: x, y from the bottom, width, height) to the window's
  // back buffer and makes the window the target again.
  void finish(const std::optional<PixelBox>& area = std::nullopt) {
    bindFramebuffer_(GL_READ_FRAMEBUFFER, framebuffer_);
    bindFramebuffer_(GL_DRAW_FRAMEBUFFER, 0);
    const PixelBox a = area.value_or(PixelBox{0, 0, width_, height_});
    blitFramebuffer_(a.x, a.y, a.x + a.width, a.y + a.height, a.x, a.y, a.x + a.width, a.y + a.height,
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
    bindFramebuffer_(GL_FRAMEBUFFER, 0);
    holdsLastFrame_ = true;
  }

  // For the check of frames drawn in part: the canvas's pixels (RGBA rows from the bottom), and
  // the pixels `draw` leaves on a framebuffer of the canvas's size cleared to `clear`.
  std::vector<std::uint8_t> pixels() { return readFrom(framebuffer_); }
  std::vector<std::uint8_t> drawnApart(const ImVec4& clear, const std::function<void()>& draw) {
    if (!scratch_) {
      glGenTextures(1, &scratchTexture_);
      glBindTexture(GL_TEXTURE_2D, scratchTexture_);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
      genFramebuffers_(1, &scratch_);
      bindFramebuffer_(GL_FRAMEBUFFER, scratch_);
      framebufferTexture2D_(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, scratchTexture_, 0);
    }
    bindFramebuffer_(GL_FRAMEBUFFER, scratch_);
    glViewport(0, 0, width_, height_);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    draw();
    std::vector<std::uint8_t> out = readFrom(scratch_);
    bindFramebuffer_(GL_FRAMEBUFFER, 0);
    return out;
  }

  void release() {
    bindFramebuffer_(GL_FRAMEBUFFER, 0);
    if (framebuffer_) deleteFramebuffers_(1, &framebuffer_);
    if (scratch_) deleteFramebuffers_(1, &scratch_);
    if (texture_) glDeleteTextures(1, &texture_);
    if (scratchTexture_) glDeleteTextures(1, &scratchTexture_);
    framebuffer_ = texture_ = scratch_ = scratchTexture_ = 0;
    holdsLastFrame_ = false;
  }

 private:
  std::vector<std::uint8_t> readFrom(GLuint framebuffer) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4);
    bindFramebuffer_(GL_READ_FRAMEBUFFER, framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    bindFramebuffer_(GL_READ_FRAMEBUFFER, 0);
    return out;
  }

  bool usable_ = false;
  bool holdsLastFrame_ = false;
  GLuint framebuffer_ = 0, texture_ = 0;
  GLuint scratch_ = 0, scratchTexture_ = 0;  // made by the first check of a frame drawn in part
  int width_ = 0, height_ = 0;
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers_ = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers_ = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer_ = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC framebufferTexture2D_ = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus_ = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer_ = nullptr;
};

std::vector<ImVec4> clipsOf(const ImDrawData* data) {
  std::vector<ImVec4> clips;
  for (int n = 0; data && n < data->CmdListsCount; ++n)
    for (const ImDrawCmd& command : data->CmdLists[n]->CmdBuffer) clips.push_back(command.ClipRect);
  return clips;
}

void restoreClips(ImDrawData* data, const std::vector<ImVec4>& clips) {
  std::size_t i = 0;
  for (int n = 0; data && n < data->CmdListsCount; ++n)
    for (ImDrawCmd& command : data->CmdLists[n]->CmdBuffer) command.ClipRect = clips[i++];
}

// A frame that starts with an opaque rectangle over the whole display (the shell's background)
// gets that colour as its clear colour instead, and the rectangle is taken out of the draw data:
// a renderer without a graphics processor shades every pixel of such a rectangle, most of what a
// frame costs it, while clearing is nearly free. The picture is the same.
ImVec4 takeBackgroundAsClearColour(ImDrawData* data, ImVec4 colour) {
  if (!data || data->CmdListsCount == 0) return colour;
  ImDrawList* list = data->CmdLists[0];
  if (list->CmdBuffer.Size == 0 || list->IdxBuffer.Size < 6) return colour;
  ImDrawCmd& command = list->CmdBuffer[0];
  if (command.UserCallback || command.ElemCount < 6) return colour;
  const ImVec2 origin = data->DisplayPos;
  const ImVec2 end{origin.x + data->DisplaySize.x, origin.y + data->DisplaySize.y};
  if (command.ClipRect.x > origin.x || command.ClipRect.y > origin.y || command.ClipRect.z < end.x ||
      command.ClipRect.w < end.y) {
    return colour;
  }
  // A filled rectangle is four vertices of one colour and one texture point, in two triangles.
  const ImDrawIdx* index = list->IdxBuffer.Data + command.IdxOffset;
  const ImDrawIdx expected[] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) {
    if (index[i] != expected[i]) return colour;
  }
  if (list->VtxBuffer.Size < static_cast<int>(command.VtxOffset) + 4) return colour;
  const ImDrawVert* v = list->VtxBuffer.Data + command.VtxOffset;
  float minX = v[0].pos.x, minY = v[0].pos.y, maxX = v[0].pos.x, maxY = v[0].pos.y;
  for (int i = 0; i < 4; ++i) {
    if (v[i].col != v[0].col || v[i].uv.x != v[0].uv.x || v[i].uv.y != v[0].uv.y) return colour;
    minX = std::min(minX, v[i].pos.x), maxX = std::max(maxX, v[i].pos.x);
    minY = std::min(minY, v[i].pos.y), maxY = std::max(maxY, v[i].pos.y);
  }
  // The axis-aligned corners: two distinct x and two distinct y values among the four.
  for (int i = 0; i < 4; ++i) {
    if ((v[i].pos.x != minX && v[i].pos.x != maxX) || (v[i].pos.y != minY && v[i].pos.y != maxY)) return colour;
  }
  if ((v[0].col >> IM_COL32_A_SHIFT & 0xFF) != 0xFF) return colour;
  if (minX > origin.x || minY > origin.y || maxX < end.x || maxY < end.y) return colour;
  command.IdxOffset += 6;
  command.ElemCount -= 6;
  return ImGui::ColorConvertU32ToFloat4(v[0].col);
}

// Device pixels a point for a drawable of this size (the layout is in points of 1920 x 1080),
// in twelfths: a window a pixel larger does not rasterise the fonts again, and the usual
// televisions (720p, 1080p, 1440p, 4K) get exactly theirs.
float fontScaleFor(int width, int height) {
  const float scale = std::max(static_cast<float>(width) / kDisplayWidth, static_cast<float>(height) / kDisplayHeight);
  return std::clamp(std::round(scale * 12) / 12, 0.25f, 2.0f);
}

// Draws one pixel the way every frame draws, in the renderer's own state and with the font
// texture. A software renderer translates its shaders into machine code at the first draw that
// uses them, tens of milliseconds; done here, that happens while the window is being shown
// instead of inside the first frame. The first frame clears the pixel.
void warmUpRenderer() {
  ImGuiIO& io = ImGui::GetIO();
  ImDrawList list(nullptr);
  const ImVec2 uv = io.Fonts->TexUvWhitePixel;
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(0, 0), uv, IM_COL32_WHITE});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(0, 4), uv, IM_COL32_WHITE});
  list.VtxBuffer.push_back(ImDrawVert{ImVec2(4, 0), uv, IM_COL32_WHITE});
  for (ImDrawIdx index : {0, 1, 2}) list.IdxBuffer.push_back(index);
  ImDrawCmd command;
  command.ClipRect = ImVec4(0, 0, 1, 1);
  command.TextureId = io.Fonts->TexID;
  command.ElemCount = 3;
  list.CmdBuffer.push_back(command);
  ImDrawList* lists[] = {&list};
  ImDrawData data;
  data.Valid = true;
  data.CmdLists = lists;
  data.CmdListsCount = 1;
  data.TotalVtxCount = list.VtxBuffer.Size;
  data.TotalIdxCount = list.IdxBuffer.Size;
  data.DisplayPos = ImVec2(0, 0);
  data.DisplaySize = ImVec2(1, 1);
  data.FramebufferScale = ImVec2(1, 1);
  ImGui_ImplOpenGL3_RenderDrawData(&data);
  glFinish();
}

bool envWindowed() {
  const char* value = std::getenv("TAVEK_WINDOWED");
  return value && std::strcmp(value, "1") == 0;
}

const char* nonEmptyEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

// Where the window is to open, and with which of SDL's video drivers. Left to itself, SDL falls
// back to its off-screen driver when the display named is not there (a television box whose X
// server is not up yet): the program would then run where nobody sees it, holding the
// one-instance lock. So only drivers that show a picture are offered, and only those of the
// display the environment names; a driver set in SDL_VIDEODRIVER is the user's choice and stands.
struct VideoTarget {
  std::string display;      // as the environment names it (":0", "wayland-0"); empty when none
  bool userChoice = false;  // SDL_VIDEODRIVER names the driver
  std::string drivers;      // otherwise SDL's drivers to try, in SDL's order
  platform::console::Text problem;  // why no window can open there, said when the drivers all fail
};

VideoTarget chooseVideoTarget() {
  VideoTarget target;
  const char* x11 = nonEmptyEnv("DISPLAY");
  const char* wayland = nonEmptyEnv("WAYLAND_DISPLAY");
  target.display = x11 ? x11 : wayland ? wayland : "";
  if (const char* chosen = nonEmptyEnv("SDL_VIDEODRIVER")) {
    target.userChoice = true;
    // The environment's own words: the machine's.
    target.problem = platform::console::Text("the video driver SDL_VIDEODRIVER names (",
                                             platform::console::SystemMessage(chosen), ") did not start");
    return target;
  }
  using platform::console::Words;
  target.problem = platform::console::Text(x11       ? Words("no X server accepted the connection")
                                           : wayland ? Words("no Wayland compositor accepted the connection")
                                                     : Words("DISPLAY is not set, and no other display answered"));
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const std::string name = SDL_GetVideoDriver(i);
    if (name == "offscreen" || name == "dummy" || name == "evdev") continue;  // nothing to see
    if ((x11 || wayland) && !(x11 && name == "x11") && !(wayland && name == "wayland")) continue;
    target.drivers += (target.drivers.empty() ? "" : ",") + name;
  }
  return target;
}

// The window the viewer asks for with TAVEK_WINDOWED=1, beside their other windows: 1280 x 720,
// or the largest 16:9 size that the display's usable area holds where that is smaller (the
// layout is 16:9, so the picture keeps its shape).
void viewerWindowSize(int& width, int& height) {
  width = 1280;
  height = 720;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
  width = std::min({width, usable.w, usable.h * 16 / 9});
  height = std::min({height, usable.h, width * 9 / 16});
}

// The driver's own libraries are searched before the hundred the program has loaded, which saves
// the loader a third of its work; the sanitizers must see every call, so there it is not.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TAVEK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVEK_SANITIZED 1
#endif
#endif
#ifdef TAVEK_SANITIZED
constexpr int kDeepBind = 0;
#else
constexpr int kDeepBind = RTLD_DEEPBIND;
#endif

// Most of what making a GL window costs is loading the OpenGL driver: Mesa's is tens of megabytes
// with LLVM inside, which the dynamic loader maps and relocates for a good part of a tenth of a
// second. It is loaded on a helper while SDL connects to the display; the window then finds it
// loaded. Mesa's drivers are one file under several names, so the software rasteriser's name
// stands for whichever the display asks for. Where there is no such file nothing is loaded.
class DriverPreload {
 public:
  DriverPreload() : loading_(std::async(std::launch::async, &DriverPreload::load)) {}
  DriverPreload(const DriverPreload&) = delete;
  DriverPreload& operator=(const DriverPreload&) = delete;
  ~DriverPreload() { release(); }
  // Waits for the load to end.
  void join() {
    if (!loading_.valid()) return;
    try {
      handle_ = loading_.get();
    } catch (...) {
      handle_ = nullptr;  // only the start-up is slower
    }
  }
  // The window's driver holds its own reference once the GL context exists.
  void release() {
    join();
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  static void* load() {
    std::vector<std::string> folders;
    // The folders Mesa's loader reads first, when set (absolute ones only).
    if (const char* configured = std::getenv("LIBGL_DRIVERS_PATH")) {
      std::istringstream list(configured);
      for (std::string folder; std::getline(list, folder, ':');) {
        if (!folder.empty() && folder.front() == '/') folders.push_back(folder);
      }
    }
#if defined(__x86_64__)
    folders.emplace_back("/usr/lib/x86_64-linux-gnu/dri");
#elif defined(__aarch64__)
    folders.emplace_back("/usr/lib/aarch64-linux-gnu/dri");
#elif defined(__arm__)
    folders.emplace_back("/usr/lib/arm-linux-gnueabihf/dri");
#endif
    folders.emplace_back("/usr/lib64/dri");
    folders.emplace_back("/usr/lib/dri");
    for (const auto& folder : folders) {
      const std::string path = folder + "/swrast_dri.so";
      if (::access(path.c_str(), R_OK) != 0) continue;
      if (void* handle = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL | kDeepBind)) return handle;
    }
    return nullptr;
  }

  std::future<void*> loading_;
  void* handle_ = nullptr;
};

// Mesa's software rasteriser draws a frame on a thread per core. While it does, a reply that
// arrives waits for a core before its next request can leave, and a key press waits to be read;
// a frame shown a millisecond later costs the viewer nothing. Its threads (named by the driver)
// give way to the program's own: a lower priority, and the usual long turns where the program's
// threads take short ones (platform/scheduling.hpp), so a thread of ours that wakes takes a core
// at once. A driver that draws on the GPU has none.
void yieldRasteriser() {
  constexpr int kGiveWay = 10;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (!std::getline(comm, name) || name.rfind("llvmpipe", 0) != 0) continue;
    const std::string id = task.path().filename().string();
    pid_t tid = 0;
    if (std::from_chars(id.data(), id.data() + id.size(), tid).ec != std::errc()) continue;
    platform::giveWay(tid, kGiveWay);
  }
}

}  // namespace

struct WindowApp::Impl {
  WindowOptions options;
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  Uint32 wakeEvent = 0;
  std::atomic<bool> quit{false};
  bool inBackground = false;
  bool backendReady = false;
  bool presentedOnce = false;
  GLuint fontTexture = 0;
  Canvas canvas;
  FrameDiff lastFrame;
  SubBufferPresenter subBuffer;
  bool drawnOnce = false;
  bool fitsDisplay = false;  // the window follows its display's size
  ScreenFollower screen;     // full screen with no window manager: the screen's mode changes too
  // The size the last frame was drawn at, and how many frames are still to be drawn whole and
  // swapped after the window's size changed or the display refused a request. Two: the driver
  // sizes the window's back buffer from the window when the first frame after a swap begins, so
  // a frame drawn as the size changed (a spinner's step in part, say) can leave it at a size the
  // window had for a moment, and the first whole frame after it goes into that buffer; the second
  // is drawn at the window's size, whatever else changes meanwhile.
  int drawnWidth = 0, drawnHeight = 0;
  int wholeFramesOwed = 0;
  // A pointer's place is read by the size the window had when the pointer was there: a click read
  // after a change of size (the box was busy while another program resized the window) was made on
  // the window as it was. SDL keeps only the last of the changes of size waiting in its queue, so
  // the size is noted as each pointer event is queued (`pointerSizes`, by an event watch); the
  // size as the events read so far leave it stands in for one queued before the watch.
  int pointerWidth = 1, pointerHeight = 1;
  void notePointerSpace() { SDL_GetWindowSize(window, &pointerWidth, &pointerHeight); }
  struct PointerSize {
    Uint32 type = 0, timestamp = 0;
    Sint32 x = 0, y = 0;
    int width = 1, height = 1;
  };
  static constexpr std::size_t kPointerSizes = 1024;  // a queue SDL failed to take them into stays bounded
  std::mutex pointerSizesMutex;
  std::deque<PointerSize> pointerSizes;
  static bool isPointer(const SDL_Event& event) {
    return event.type == SDL_MOUSEMOTION || event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP;
  }
  static PointerSize pointerOf(const SDL_Event& event) {
    PointerSize at;
    at.type = event.type;
    at.timestamp = event.common.timestamp;
    at.x = event.type == SDL_MOUSEMOTION ? event.motion.x : event.button.x;
    at.y = event.type == SDL_MOUSEMOTION ? event.motion.y : event.button.y;
    return at;
  }
  // The event watch: called as each event is queued, on the queuing thread (SDL's, for the
  // window's own events).
  static int SDLCALL notePointerSize(void* data, SDL_Event* event) {
    if (!isPointer(*event)) return 0;
    Impl& app = *static_cast<Impl*>(data);
    PointerSize at = pointerOf(*event);
    SDL_GetWindowSize(app.window, &at.width, &at.height);
    std::lock_guard lock(app.pointerSizesMutex);
    if (app.pointerSizes.size() >= kPointerSizes) app.pointerSizes.pop_front();
    app.pointerSizes.push_back(at);
    return 0;
  }
  // The size noted as `event` was queued (and those noted before it go), or the one the events
  // read so far leave.
  std::pair<int, int> pointerSpaceOf(const SDL_Event& event) {
    const PointerSize read = pointerOf(event);
    std::lock_guard lock(pointerSizesMutex);
    const auto noted = std::find_if(pointerSizes.begin(), pointerSizes.end(), [&](const PointerSize& p) {
      return p.type == read.type && p.timestamp == read.timestamp && p.x == read.x && p.y == read.y;
    });
    if (noted == pointerSizes.end()) return {pointerWidth, pointerHeight};
    const std::pair<int, int> size{noted->width, noted->height};
    pointerSizes.erase(pointerSizes.begin(), std::next(noted));
    return size;
  }
  void drawWholeAgain(Runtime& runtime) {
    wholeFramesOwed = 2;
    runtime.requestFrame();
  }
  // A refusal owes the whole frames once for a run of refusals: a display that refuses something
  // of every frame (the frames drawn whole included) would otherwise have them owed again after
  // each, and the loop would never wait. The run ends with a frame that nothing refused.
  bool refusedSinceFrame = false;
  bool refusalAnswered = false;
  void noteRefusal(Runtime& runtime) {
    refusedSinceFrame = true;
    if (refusalAnswered) return;
    refusalAnswered = true;
    drawWholeAgain(runtime);
  }
  // When the last frame began; frames are paced from their starts.
  std::optional<double> lastFrameStart;
  // Since when a due frame waits for pictures about to arrive, and whether input came since the
  // last frame (input never waits for them).
  std::optional<double> heldSince;
  bool inputSinceFrame = false;
  // Posted work was laid out ahead of its paced frame; that frame is drawn whatever else happens.
  bool laidOutAhead = false;
  std::vector<SDL_GameController*> controllers;
  TimingReport timing;
  bool checkingParts = false;  // tests: each frame drawn in part is compared with it drawn whole
  WindowApp::PartFrameCheck partCheck;
};

WindowApp::WindowApp(WindowOptions options) : impl_(std::make_unique<Impl>()) {
  Impl& w = *impl_;
  w.options = std::move(options);
  RuntimeOptions runtimeOptions;
  DriverPreload driver;
  const VideoTarget target = chooseVideoTarget();
  if (!target.userChoice) {
    if (target.drivers.empty()) throw WindowError("SDL has no video driver for it", target.display);
    // Over an empty SDL_VIDEODRIVER too, which SDL would otherwise read as "any driver".
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, target.drivers.c_str(), SDL_HINT_OVERRIDE);
  }
  // A display lost from the first X call on (SDL_Init opens the connection) ends in order, not
  // through Xlib's exit() with the threads still running. Xlib's handler is the process's, so it
  // costs nothing where another video driver is chosen; a window that is not made puts it back.
  // Until the window exists, that end also waits for the driver's load: the program ends from
  // inside this constructor then, and no thread is left behind unjoined.
  watchDisplay(
      w.options.title,
      [&driver, onLost = w.options.onDisplayLost] {
        driver.join();
        if (onLost) onLost();
      },
      w.options.finishWritesOnDisplayLost);
  struct UnwatchUnlessMade {
    bool made = false;
    ~UnwatchUnlessMade() {
      if (!made) unwatchDisplay();
    }
  } watching;
  // Game controllers are started once the first frame is up (see afterFirstFrame): opening the
  // input devices takes a while and nothing can be pressed before there is something to see.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    platform::console::Text problem(target.problem, " (", platform::console::SystemMessage(SDL_GetError()), ")");
    SDL_Quit();
    throw WindowError(std::move(problem), target.display);
  }
  if (envWindowed() && (w.options.width <= 0 || w.options.height <= 0)) {
    viewerWindowSize(w.options.width, w.options.height);
  }
  // The window takes the size of the display it opens on: a television box often runs the
  // program without a window manager that would fit a window to the screen.
  w.fitsDisplay = w.options.width <= 0 || w.options.height <= 0;
  if (w.fitsDisplay) {
    SDL_DisplayMode desktop{};
    const bool known = SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 && desktop.h > 0;
    w.options.width = known ? desktop.w : static_cast<int>(kDisplayWidth);
    w.options.height = known ? desktop.h : static_cast<int>(kDisplayHeight);
  }
  // The glyphs are rasterised for the display's pixels. That takes as long as making the window
  // and its GL context, so both go on at once.
  runtimeOptions.fontScale = fontScaleFor(w.options.width, w.options.height);
  runtimeOptions.fonts =
      std::async(std::launch::async, [fontOptions = runtimeOptions] { return buildFonts(fontOptions); }).share();
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  const bool windowed = w.options.windowed || envWindowed();
  if (!windowed) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  else flags |= SDL_WINDOW_RESIZABLE;
  // A window that is to be seen is made hidden and shown once its GL context exists: showing
  // waits for the display server (and a full-screen window for the window manager, up to a tenth
  // of a second when there is none), and the renderer is prepared on another thread meanwhile.
  const bool showLater = !w.options.hidden;
  flags |= SDL_WINDOW_HIDDEN;
  driver.join();
  const std::string title(w.options.title.text());
  w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                              SDL_WINDOWPOS_CENTERED_DISPLAY(0), w.options.width, w.options.height, flags);
  if (!w.window && !windowed) {
    // A desktop that refuses full screen gets a window.
    platform::logLine("ui: no full-screen window (", platform::console::SystemMessage(SDL_GetError()), "); opening a window");
    flags = (flags & ~static_cast<Uint32>(SDL_WINDOW_FULLSCREEN_DESKTOP)) | SDL_WINDOW_RESIZABLE;
    w.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                SDL_WINDOWPOS_CENTERED_DISPLAY(0), w.options.width, w.options.height, flags);
  }
  if (!w.window) {
    platform::console::Text error("no window: ", platform::console::SystemMessage(SDL_GetError()));
    SDL_Quit();
    throw WindowError(std::move(error), target.display);
  }
  w.gl = SDL_GL_CreateContext(w.window);
  if (!w.gl) {
    platform::console::Text error("no OpenGL context: ", platform::console::SystemMessage(SDL_GetError()));
    SDL_DestroyWindow(w.window);
    SDL_Quit();
    throw WindowError(std::move(error), target.display);
  }
  driver.release();
  w.wakeEvent = SDL_RegisterEvents(1);
  // SDL's X11 driver shares the process's Xlib, so the handler covers its connection. Installed
  // again once the window exists, so that it is the one in force.
  if (const char* driver = SDL_GetCurrentVideoDriver(); driver && std::strcmp(driver, "x11") == 0) {
    watchDisplay(w.options.title, w.options.onDisplayLost, w.options.finishWritesOnDisplayLost);
    watchWindow(w.window);
  }
  watching.made = true;
  w.screen.start(w.window);

  runtimeOptions.textures = std::make_shared<GlTextures>();
  runtimeOptions.images = w.options.images;
  runtime_ = std::make_unique<Runtime>(std::move(runtimeOptions));
  ImGui::SetCurrentContext(runtime_->impl().context);
  // Compiles the renderer's shaders, uploads the font atlas and draws once. Nothing else touches
  // ImGui or the GL context while it runs.
  const auto prepareRenderer = [&w] {
    w.backendReady = ImGui_ImplOpenGL3_Init("#version 130");
    if (!w.backendReady) return;
    if (w.canvas.load()) w.subBuffer.load(w.window);
    w.fontTexture = uploadFontTexture();
    warmUpRenderer();
  };
  if (showLater) {
    // A GL context is current on one thread at a time: it moves to the helper and back.
    SDL_GL_MakeCurrent(w.window, nullptr);
    auto renderer = std::async(std::launch::async, [&w, &prepareRenderer] {
      if (SDL_GL_MakeCurrent(w.window, w.gl) != 0) return;
      prepareRenderer();
      SDL_GL_MakeCurrent(w.window, nullptr);
    });
    SDL_ShowWindow(w.window);
    renderer.get();
    SDL_GL_MakeCurrent(w.window, w.gl);
  } else {
    prepareRenderer();
  }
  SDL_GL_SetSwapInterval(1);
  w.notePointerSpace();
  if (!w.backendReady) platform::logLine("ui: the OpenGL renderer did not start");

  platform::MainQueue::markMainThread();
  holdTaskStarts();
  const Uint32 wake = w.wakeEvent;
  platform::MainQueue::setWaker([wake]() {
    // Waking the loop goes through the display; once that is gone, a worker posting its result
    // would only meet the broken connection again, and nothing is left to wake.
    if (displayLost()) return;
    SDL_Event event;
    SDL_zero(event);
    event.type = wake;
    SDL_PushEvent(&event);
  });
  // The window system's own events, on for the watch and the follower, come for everything the
  // display tells (a root's property, a pointer crossing): each one queued wakes the waiting loop
  // through a request of SDL's own to the display. Only those the two need are queued.
  SDL_SetEventFilter(
      [](void* data, SDL_Event* event) -> int {
        if (event->type != SDL_SYSWMEVENT) return 1;
        const Impl& app = *static_cast<const Impl*>(data);
        return event->syswm.msg && (windowEventMatters(*event->syswm.msg) || app.screen.wants(*event)) ? 1 : 0;
      },
      &w);
  SDL_AddEventWatch(&Impl::notePointerSize, &w);
}

WindowApp::~WindowApp() {
  Impl& w = *impl_;
  SDL_SetEventFilter(nullptr, nullptr);
  SDL_DelEventWatch(&Impl::notePointerSize, &w);
  platform::MainQueue::setWaker({});
  ImGui::SetCurrentContext(runtime_->impl().context);
  runtime_->setRoot(nullptr);
  // Nothing stays held for a window that never drew (what is still wanted starts).
  if (!w.drawnOnce) releaseTaskStarts();
  if (w.fontTexture) glDeleteTextures(1, &w.fontTexture);
  w.canvas.release();
  if (w.backendReady) ImGui_ImplOpenGL3_Shutdown();
  runtime_.reset();
  for (auto* controller : w.controllers) SDL_GameControllerClose(controller);
  SDL_GL_DeleteContext(w.gl);
  watchWindow(nullptr);  // its end from here on is the program's own
  SDL_DestroyWindow(w.window);
  SDL_Quit();
  unwatchDisplay();
}

void WindowApp::setRoot(ScreenPtr root) { runtime_->setRoot(std::move(root)); }

void WindowApp::requestQuit() {
  impl_->quit = true;
  if (displayLost()) return;  // the loop is not coming back, and pushing would touch the display
  SDL_Event event;
  SDL_zero(event);
  event.type = SDL_QUIT;
  SDL_PushEvent(&event);
}

void WindowApp::handle(const void* raw) {
  const SDL_Event& event = *static_cast<const SDL_Event*>(raw);
  Impl& w = *impl_;
  Runtime& r = *runtime_;
  if (event.type == SDL_KEYDOWN && !event.key.repeat) w.timing.keyDown(event.key.keysym.sym);
  if (applyInputEvent(event, r)) {
    w.inputSinceFrame = true;
    return;
  }
  switch (event.type) {
    case SDL_QUIT:
      w.quit = true;
      break;
    case SDL_SYSWMEVENT:
      // Another program destroying the window is noted here; a change of the screen's size is
      // followed, and SDL reports the window's new size once it has it: the frames owed start now.
      if (event.syswm.msg) noteWindowEvent(*event.syswm.msg);
      if (w.screen.handle(event)) w.drawWholeAgain(r);
      break;
    case SDL_DISPLAYEVENT:
      fitToDisplay();
      w.drawWholeAgain(r);
      break;
    case SDL_WINDOWEVENT:
      // The window may have lost what it showed (uncovered, resized, shown again): the next
      // frame is drawn whole, whatever changed in it.
      w.lastFrame.forget();
      if (w.screen.mendSize()) w.drawWholeAgain(r);
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE: w.quit = true; break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          fitToDisplay();
          w.drawWholeAgain(r);
          break;
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          w.pointerWidth = event.window.data1;
          w.pointerHeight = event.window.data2;
          w.drawWholeAgain(r);
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
        case SDL_WINDOWEVENT_MINIMIZED:
        case SDL_WINDOWEVENT_HIDDEN:
          w.inBackground = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_RESTORED:
          if (w.inBackground) {
            w.inBackground = false;
            platform::NotificationCenter::shared().post(kWillEnterForeground);
            if (onEnterForeground) onEnterForeground();
          }
          r.requestFrame();
          break;
        default:
          r.requestFrame();
          break;
      }
      break;
    case SDL_CONTROLLERDEVICEADDED:
      if (SDL_GameController* controller = SDL_GameControllerOpen(event.cdevice.which)) w.controllers.push_back(controller);
      break;
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const auto [ww, wh] = w.pointerSpaceOf(event);
      const int x = event.type == SDL_MOUSEMOTION ? event.motion.x : event.button.x;
      const int y = event.type == SDL_MOUSEMOTION ? event.motion.y : event.button.y;
      r.mouseMove({static_cast<float>(x) * kDisplayWidth / static_cast<float>(std::max(ww, 1)),
                   static_cast<float>(y) * kDisplayHeight / static_cast<float>(std::max(wh, 1))});
      if (event.type != SDL_MOUSEMOTION && event.button.button == SDL_BUTTON_LEFT) {
        r.mouseButton(event.type == SDL_MOUSEBUTTONDOWN);
      }
      break;
    }
    default:
      if (event.type == w.wakeEvent) r.requestFrame();
      break;
  }
}

void WindowApp::fitToDisplay() {
  Impl& w = *impl_;
  if (!w.fitsDisplay || (SDL_GetWindowFlags(w.window) & SDL_WINDOW_FULLSCREEN) != 0) return;  // full screen fits itself
  const int display = SDL_GetWindowDisplayIndex(w.window);
  SDL_DisplayMode desktop{};
  SDL_Rect bounds{};
  if (display < 0 || SDL_GetDesktopDisplayMode(display, &desktop) != 0 || desktop.w <= 0 || desktop.h <= 0 ||
      SDL_GetDisplayBounds(display, &bounds) != 0) {
    return;
  }
  int width = 0, height = 0;
  SDL_GetWindowSize(w.window, &width, &height);
  if (width == desktop.w && height == desktop.h) return;
  SDL_SetWindowSize(w.window, desktop.w, desktop.h);
  SDL_SetWindowPosition(w.window, bounds.x, bounds.y);
}

namespace {

// The canvas holds a frame drawn in part; the same draw data drawn whole (every command's own
// clip, the display cleared first) must leave the same pixels.
void checkDrawnInPart(Canvas& canvas, WindowApp::PartFrameCheck& check, ImDrawData* data,
                      const std::vector<ImVec4>& wholeClips, const ImVec4& clear) {
  const std::vector<std::uint8_t> part = canvas.pixels();
  // The draw data is not drawn again after this: it may keep the whole frame's clips.
  restoreClips(data, wholeClips);
  const std::vector<std::uint8_t> whole = canvas.drawnApart(clear, [data] { ImGui_ImplOpenGL3_RenderDrawData(data); });
  ++check.frames;
  if (part.size() != whole.size() || part.empty()) return;
  const int rows = canvas.height();
  long differing = 0;
  const std::size_t rowBytes = part.size() / static_cast<std::size_t>(rows);
  for (std::size_t row = 0; row < static_cast<std::size_t>(rows); ++row) {
    bool rowDiffers = false;
    for (std::size_t i = row * rowBytes; i < (row + 1) * rowBytes; i += 4) {
      if (part[i] == whole[i] && part[i + 1] == whole[i + 1] && part[i + 2] == whole[i + 2]) continue;
      ++differing;
      rowDiffers = true;
    }
    const int fromTop = rows - 1 - static_cast<int>(row);
    if (rowDiffers && check.rows.size() < 16 && std::find(check.rows.begin(), check.rows.end(), fromTop) == check.rows.end())
      check.rows.push_back(fromTop);
  }
  if (differing == 0) return;
  ++check.differingFrames;
  check.differingPixels += differing;
  check.worstFrame = std::max(check.worstFrame, differing);
}

}  // namespace

void WindowApp::draw(bool present) {
  Impl& w = *impl_;
  ImGui::SetCurrentContext(runtime_->impl().context);
  int fbWidth = 0, fbHeight = 0;
  SDL_GL_GetDrawableSize(w.window, &fbWidth, &fbHeight);
  // Text stays sharp when the window's pixels change (another display, a resize).
  if (runtime_->setFontScale(fontScaleFor(fbWidth, fbHeight)) && w.backendReady) {
    if (w.fontTexture) {
      glDeleteTextures(1, &w.fontTexture);
      w.fontTexture = uploadAlphaAtlas();
      w.lastFrame.forget();  // the new atlas may come back under the old name
    } else {
      ImGui_ImplOpenGL3_DestroyFontsTexture();
      ImGui_ImplOpenGL3_CreateFontsTexture();
      ImGui::GetIO().Fonts->ClearTexData();
      w.lastFrame.forget();
    }
  }
  ImGui::GetIO().DisplayFramebufferScale =
      ImVec2(static_cast<float>(fbWidth) / kDisplayWidth, static_cast<float>(fbHeight) / kDisplayHeight);
  runtime_->impl().framebufferScale = {static_cast<float>(fbWidth) / kDisplayWidth,
                                       static_cast<float>(fbHeight) / kDisplayHeight};
  if (w.backendReady) ImGui_ImplOpenGL3_NewFrame();
  runtime_->frame();
  // A layer presented or dismissed in this frame shows in this present, not a paced frame later
  // (the results of a search, say, the moment they arrive).
  if (runtime_->layersChangedInLastFrame()) {
    if (w.backendReady) ImGui_ImplOpenGL3_NewFrame();
    runtime_->frame();
  }
  ImDrawData* drawData = runtime_->drawData();
  const bool resized = w.drawnOnce && (fbWidth != w.drawnWidth || fbHeight != w.drawnHeight);
  if (takeRefusedRequest()) w.noteRefusal(*runtime_);
  if (!w.refusedSinceFrame) w.refusalAnswered = false;
  w.refusedSinceFrame = false;
  if (resized) w.wholeFramesOwed = 2;
  w.drawnWidth = fbWidth;
  w.drawnHeight = fbHeight;
  if (w.wholeFramesOwed > 0) {
    w.lastFrame.forget();
    if (--w.wholeFramesOwed > 0) runtime_->requestFrame();
  }
  // Compared before the background leaves the draw data: a new background colour is a change.
  std::optional<Rect> changed = w.lastFrame.changedArea(drawData, &GlTextures::serialOf);
  // A change over most of the display is drawn whole, as simply.
  if (changed && changed->w * changed->h > 0.5f * kDisplayWidth * kDisplayHeight) changed.reset();
  // A frame that changes little goes through the canvas, which keeps it: from the next such frame
  // on only the changed area is drawn again. A frame that changes much (a scroll, a new screen) is
  // drawn straight to the window, since copying it through the canvas would cost a software
  // renderer one more pass over the whole display.
  const bool onCanvas = w.backendReady && changed && w.canvas.begin(fbWidth, fbHeight);
  if (!onCanvas) w.canvas.forget();
  if (!onCanvas || !w.canvas.holdsLastFrame()) changed.reset();
  glViewport(0, 0, fbWidth, fbHeight);
  const Color fallback = Color::background();
  const ImVec4 clear = takeBackgroundAsClearColour(drawData, ImVec4(fallback.r, fallback.g, fallback.b, 1.0f));
  glClearColor(clear.x, clear.y, clear.z, 1.0f);
  std::optional<PixelBox> redrawn;
  std::vector<ImVec4> wholeClips;
  if (w.checkingParts) wholeClips = clipsOf(drawData);
  if (changed && (changed->w <= 0 || changed->h <= 0)) {
    redrawn = PixelBox{};  // the frame draws what the canvas holds already
  } else if (changed) {
    // Only that area is cleared and drawn again over the kept picture, each command within it
    // exactly as the whole frame draws it; where that cannot be had, the frame is drawn whole.
    const PixelBox area = redrawnArea(*changed, fbWidth, fbHeight);
    if (area.empty() || clipDrawData(drawData, area)) {
      redrawn = area;
    } else if (w.checkingParts) {
      ++w.partCheck.drawnWholeInstead;
    }
  }
  if (!redrawn) {
    glClear(GL_COLOR_BUFFER_BIT);
  } else if (!redrawn->empty()) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(redrawn->x, redrawn->y, redrawn->width, redrawn->height);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
  }
  const bool drawsNothing = redrawn && redrawn->empty();
  if (w.backendReady && !drawsNothing) ImGui_ImplOpenGL3_RenderDrawData(drawData);
  // Only those pixels changed: where the display can show them alone, they alone are copied and
  // shown, and the window keeps the rest of what it shows. Only onto a window of the size they
  // were drawn for, asked once the copy has sized the window's buffer: one resized since (its
  // event not read yet) gets the whole frame, swapped, and the frames after it are drawn whole.
  bool presentPart = present && redrawn && w.subBuffer.usable();
  if (onCanvas) w.canvas.finish(presentPart ? redrawn : std::nullopt);
  if (presentPart && !w.subBuffer.windowIs(fbWidth, fbHeight)) {
    presentPart = false;
    w.canvas.finish();
    w.drawWholeAgain(*runtime_);
  }
  if (present) {
    if (presentPart) {
      w.subBuffer.present(redrawn->x, redrawn->y, redrawn->width, redrawn->height);
      // Refused (the window changed size after all): what it shows is drawn whole at once.
      if (takeRefusedRequest()) w.noteRefusal(*runtime_);
    } else {
      SDL_GL_SwapWindow(w.window);
    }
    w.timing.presented(*runtime_, {drawData->DisplaySize.x, drawData->DisplaySize.y});
    if (!w.presentedOnce) {
      w.presentedOnce = true;
      reportFirstFrame();
    }
  }
  if (w.checkingParts && onCanvas && redrawn && w.backendReady)
    checkDrawnInPart(w.canvas, w.partCheck, drawData, wholeClips, clear);
  if (!w.drawnOnce) {
    w.drawnOnce = true;
    afterFirstFrame();
  }
}

void WindowApp::checkFramesDrawnInPart(bool on) { impl_->checkingParts = on; }

WindowApp::PartFrameCheck WindowApp::takePartFrameCheck() { return std::exchange(impl_->partCheck, {}); }

void WindowApp::afterFirstFrame() {
  yieldRasteriser();
  releaseTaskStarts();
  // Controllers already plugged in arrive as device-added events.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    platform::logLine("ui: no game controllers (", platform::console::SystemMessage(SDL_GetError()), ")");
  }
}

void WindowApp::renderFrame() { draw(false); }

void WindowApp::layOutAhead() {
  // The views run as in a frame, and what they draw is dropped: the paced frame builds it again.
  ImGui::SetCurrentContext(runtime_->impl().context);
  runtime_->frame();
}

std::vector<std::uint8_t> WindowApp::readPixels(int& width, int& height) {
  SDL_GL_GetDrawableSize(impl_->window, &width, &height);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  // OpenGL's rows start at the bottom.
  const std::size_t row = static_cast<std::size_t>(width) * 4;
  for (int y = 0; y < height / 2; ++y) {
    std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(y * row),
                     pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * row),
                     pixels.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * row));
  }
  SDL_GL_SwapWindow(impl_->window);
  return pixels;
}

int WindowApp::run() {
  Impl& w = *impl_;
  runtime_->requestFrame();
  // Animations draw at most 60 times a second even without vertical sync: a frame starts 1/60 s
  // after the previous one started, so the time spent drawing counts towards it.
  constexpr double framePeriod = 1.0 / 60;
  // A screenful of posters lands over a few milliseconds, each picture a millisecond or two of
  // decoding after its bytes: a frame drawn for the first would show the rest a whole frame
  // later. A due frame waits this long at most for the pictures already being decoded.
  constexpr double pictureWait = 0.004;
  // A frame this close is drawn soon enough to lay out what posted work brought.
  constexpr double layOutAheadMargin = 0.002;
  while (!w.quit) {
    // The next frame is due now (a change waits only for the pacing), at the next deadline, or
    // when something arrives. Until then the loop sleeps; input and posted work wake it.
    const double now = runtime_->now();
    const double paced = w.lastFrameStart ? *w.lastFrameStart + framePeriod : now;
    std::optional<double> drawAt;
    if (runtime_->needsFrame() || w.laidOutAhead) drawAt = std::max(paced, now);
    else if (auto deadline = runtime_->nextDeadline()) drawAt = std::max(*deadline, paced);
    // A held frame sleeps until the wait is over; the arriving picture's posted work wakes it.
    if (drawAt && w.heldSince) drawAt = std::max(*drawAt, *w.heldSince + pictureWait);
    SDL_Event event;
    int got = 0;
    if (!drawAt) {
      // With no deadline only input or posted work wakes the process (SIGINT and SIGTERM
      // arrive as events too).
      got = SDL_WaitEvent(&event);
    } else if (*drawAt <= now) {
      got = SDL_PollEvent(&event);
    } else {
      const double seconds = std::min(*drawAt - now, 3600.0);
      got = SDL_WaitEventTimeout(&event, static_cast<int>(std::ceil(seconds * 1000)));
    }
    while (got) {
      handle(&event);
      got = SDL_PollEvent(&event);
    }
    // Every change of size read so far has been handled: the window's own size is the one the
    // next pointer event was made on.
    w.notePointerSpace();
    if (w.quit) break;
    // Another program destroyed the window: nothing is left to show or to take keys.
    if (windowGone()) endForGoneWindow();
    // A refusal read with the events (a copy sent before the window changed size): the picture
    // it left is drawn whole.
    if (takeRefusedRequest()) w.noteRefusal(*runtime_);
    // Posted work runs as soon as it arrives, not at the next paced frame: a background task
    // that reads main-thread state is waiting for it.
    const bool posted = runtime_->runPosted();
    const double t = runtime_->now();
    const auto deadline = runtime_->nextDeadline();
    const bool due = runtime_->needsFrame() || w.laidOutAhead || (deadline && t >= *deadline);
    const bool itsTurn = !w.lastFrameStart || t >= *w.lastFrameStart + framePeriod - 1e-4;
    if (due && itsTurn) {
      if (!w.inputSinceFrame && runtime_->picturesArriving() && (!w.heldSince || t < *w.heldSince + pictureWait)) {
        if (!w.heldSince) w.heldSince = t;
        continue;
      }
      w.heldSince.reset();
      w.inputSinceFrame = false;
      w.laidOutAhead = false;
      w.lastFrameStart = t;
      draw(true);
      if (windowGone()) endForGoneWindow();
    } else if (posted && !w.laidOutAhead && runtime_->needsFrame() && w.lastFrameStart &&
               t < *w.lastFrameStart + framePeriod - layOutAheadMargin) {
      // What posted work brought (a list of results, a screen's details) asks for its pictures
      // and its next requests as it is laid out: that happens now, once per frame at most, and
      // only the drawing waits for its turn.
      layOutAhead();
      w.laidOutAhead = true;
    }
  }
  return 0;
}

}  // namespace tavek::ui
