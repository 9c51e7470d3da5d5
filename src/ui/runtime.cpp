#include "ui/runtime.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <malloc.h>
#include <tuple>
#include <utility>

#include "platform/log.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::ui {

namespace {

thread_local Runtime::Impl* gCurrent = nullptr;

// Key slots of io.KeysDown for the keys a text field understands.
enum KeySlot { kLeft = 1, kRight, kUp, kDown, kHome, kEnd, kBackspace, kDelete, kEnter, kEscape, kTab, kSpace,
               kPageUp, kPageDown, kInsert, kKeypadEnter, kA, kC, kV, kX, kY, kZ };

int slotFor(EditKey key) {
  switch (key) {
    case EditKey::left: return kLeft;
    case EditKey::right: return kRight;
    case EditKey::home: return kHome;
    case EditKey::end: return kEnd;
    case EditKey::backspace: return kBackspace;
    case EditKey::del: return kDelete;
    case EditKey::enter: return kEnter;
    case EditKey::escape: return kEscape;
  }
  return kEnter;
}

// Latin, Latin-1 and Latin Extended-A (every letter of Czech, Slovak and the other Central
// European languages), the Romanian comma letters of Latin Extended-B, Greek, the Cyrillic of
// the Slavic languages (original titles and names), the typographic dashes, quotes, bullets,
// ellipsis and guillemets of General Punctuation, the euro sign, the four arrows and the
// replacement character, which ImGui then draws for any other letter instead of "?". Every glyph
// is rasterised at seven sizes at start, which is most of the start-up time and of the atlas
// memory, so whole blocks that titles never use stay out.
const ImWchar kGlyphRanges[] = {0x0020, 0x00FF, 0x0100, 0x017F, 0x0218, 0x021B, 0x0370, 0x03FF, 0x0400, 0x045F,
                                0x0490, 0x0491, 0x2010, 0x2044, 0x20AC, 0x20AC, 0x2190, 0x2193, 0xFFFD, 0xFFFD, 0};

}  // namespace

Runtime::Impl* currentRuntime() { return gCurrent; }

Runtime::Impl& rt() {
  assert(gCurrent && "ui widgets are only drawn inside Runtime::frame()");
  return *gCurrent;
}

double Runtime::Impl::now() const {
  if (options.clock) return options.clock();
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void Runtime::Impl::beginLayerArea(const Rect& bounds, const Rect& area) {
  layerBounds = bounds;
  regions.assign(1, area);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.Indent.x = area.x - window->Pos.x - window->DC.ColumnsOffset.x;
  ImGui::SetCursorScreenPos(ImVec2(area.x, area.y));
}

std::string Runtime::Impl::scoped(std::string_view id) const {
  if (!id.empty() && id.front() == '/') return std::string(id.substr(1));  // already absolute
  if (id.empty() && !cellIds.empty()) return cellIds.back();
  std::string out;
  for (const auto& part : idScope) {
    out += part;
    out += '/';
  }
  out += id;
  return out;
}

void Runtime::Impl::record(Element element) {
  element.layer = drawingLayer;
  building.push_back(std::move(element));
}

Rect clipTo(const Rect& rect, const Rect& clip) {
  const float x = std::max(rect.x, clip.x), y = std::max(rect.y, clip.y);
  const float right = std::max(x, std::min(rect.right(), clip.right()));
  const float bottom = std::max(y, std::min(rect.bottom(), clip.bottom()));
  return {x, y, right - x, bottom - y};
}

Rect Runtime::Impl::pushedClipsFrom(std::size_t depth) const {
  Rect shown{-1e7f, -1e7f, 2e7f, 2e7f};
  for (std::size_t i = depth; i < pushedClips.size(); ++i) shown = clipTo(shown, pushedClips[i]);
  return shown;
}

bool Runtime::Impl::registerFocusable(const std::string& id, const Rect& rect, bool enabled, bool preferred) {
  if (!drawingTop) return false;
  Focusable focusable;
  focusable.id = id;
  focusable.rect = rect;
  focusable.enabled = enabled;
  focusable.preferred = preferred;
  if (!screenStack.empty()) focusable.screen = screenStack.back();
  focusable.inFocusScreen =
      focusTarget && std::find(screenStack.begin(), screenStack.end(), focusTarget) != screenStack.end();
  focusable.tab = drawingTabs;
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  const ImVec2 clipMin = drawList->GetClipRectMin(), clipMax = drawList->GetClipRectMax();
  focusable.clip = {clipMin.x, clipMin.y, clipMax.x - clipMin.x, clipMax.y - clipMin.y};
  focusable.seen = focusable.clip;
  // Inside scroll regions, what shows of it at rest is made of the clips its area's content pushed,
  // then of the areas' viewports and the clips around them as they end (endScroll): its drawn
  // clip holds where they stand this step of a glide.
  focusable.restRect = rect;
  focusable.restClip = scrolls.empty() ? focusable.clip : pushedClipsFrom(scrolls.back().clipDepth);
  for (auto it = scrolls.rbegin(); it != scrolls.rend(); ++it) {
    if (it->axis == Axis::horizontal) {
      if (focusable.hScroll.empty()) focusable.hScroll = it->id;
    } else if (focusable.vScroll.empty()) {
      focusable.vScroll = it->id;
    } else if (focusable.vScrollOuter.empty()) {
      focusable.vScrollOuter = it->id;
    }
  }
  focusables.push_back(std::move(focusable));
  // A layer with no focus yet and none on its way (no screen it waits for, no item asked for or
  // to be given back) gives it to its preferred item as that is drawn: the first frame that shows
  // the item shows it focused, rather than the one after.
  Layer& layer = layers.back();
  if (enabled && preferred && !focusTarget && layer.focusedId.empty() && layer.requestedFocus.empty() &&
      layer.lostFocus.empty() && !hiddenBefore.count(id)) {
    layer.focusedId = id;
    wantFrame = true;
  }
  const bool focused = enabled && !layers.empty() && layers.back().focusedId == id;
  if (focused) {
    for (auto& scroll : scrolls) {
      scroll.containsFocus = true;
      scroll.focusedRect = rect;
    }
  }
  return focused;
}

ScrollState& Runtime::Impl::scrollState(const std::string& id) {
  const Screen* owner = screenStack.empty() ? nullptr : screenStack.back();
  ScreenScrolls& scrolls = scrollStates[owner];
  if (owner && scrolls.screen.expired()) {
    // A screen seen for the first time (or a new one where a gone one lived) starts at the top.
    scrolls.states.clear();
    scrolls.screen = screenOwners.back();
  }
  return scrolls.states[id];
}

// A press acts while its item is drawn, after what it changes was drawn: the next frame shows
// the change, whether or not anything else asks for one. The viewer chose what has the focus
// now, so an item that lost it earlier does not take it back.
bool Runtime::Impl::consumeActivation(const std::string& id) {
  if (!drawingTop || pendingActivate.empty() || pendingActivate != id) return false;
  pendingActivate.clear();
  layers.back().lostFocus.clear();
  wantFrame = true;
  return true;
}

bool Runtime::Impl::consumeLongPress(const std::string& id) {
  if (!drawingTop || pendingLongPress.empty() || pendingLongPress != id) return false;
  pendingLongPress.clear();
  layers.back().lostFocus.clear();
  wantFrame = true;
  return true;
}

const FontFace& Runtime::Impl::face(float size, bool bold) const {
  const FontFace* best = nullptr;
  for (const auto& f : faces) {
    if (f.bold != bold) continue;
    if (f.size >= size && (!best || f.size < best->size)) best = &f;
  }
  if (!best) {
    for (const auto& f : faces) {
      if (f.bold == bold && (!best || f.size > best->size)) best = &f;
    }
  }
  if (!best) best = &faces.front();
  return *best;
}

std::size_t Runtime::Impl::findLayer(const std::string& id) const {
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].id == id) return i;
  }
  return std::string::npos;
}

void Runtime::Impl::removeLayersFrom(std::size_t index, bool runBindings) {
  if (index == 0 || index >= layers.size()) return;
  std::vector<std::function<void()>> dismissals;
  for (std::size_t i = layers.size(); i-- > index;) {
    Layer& layer = layers[i];
    const bool ownerAlive = !layer.hasOwner || !layer.owner.expired();
    if (runBindings && ownerAlive && layer.binding.clear) layer.binding.clear();
    if (ownerAlive && layer.onDismiss) dismissals.push_back(layer.onDismiss);
  }
  layers.erase(layers.begin() + static_cast<std::ptrdiff_t>(index), layers.end());
  // The layer uncovered gives the focus back to its item; should that have gone meanwhile, to
  // the screen it was in.
  Layer& uncovered = layers.back();
  if (uncovered.focusScreen.expired()) uncovered.focusScreen = uncovered.focusedScreen;
  for (auto& dismissal : dismissals) dismissal();
  layerClosed = true;
  wantFrame = true;
}

void Runtime::Impl::dropImage(std::map<std::string, ImageEntry>::iterator it) {
  ImageEntry& e = it->second;
  if (e.live) e.live->store(false);
  if (e.stop) e.stop->request_stop();
  if (e.state == ImageEntry::State::ready) {
    if (options.textures && e.texture) options.textures->destroy(e.texture);
    imageBytes -= e.bytes;
    freedSinceTrim += e.bytes;
  }
  imageCache.erase(it);
}

void Runtime::Impl::evictImages() {
  // Large pictures nobody drew for a moment go at once: the backdrops of closed screens hold most
  // of the memory, and the heap they leave is given back. Any picture nobody drew for a while
  // goes as well.
  const double time = now();
  double nextExpiry = std::numeric_limits<double>::infinity();
  std::vector<std::tuple<bool, std::uint64_t, std::string>> order;  // small?, last drawn, address
  for (auto it = imageCache.begin(); it != imageCache.end();) {
    ImageEntry& e = it->second;
    if (e.state != ImageEntry::State::ready || e.lastDrawn >= frameCount) {
      ++it;
      continue;
    }
    const bool large = e.bytes >= largeImageBytes;
    const double keepFor = large ? largeImageSeconds : undrawnImageSeconds;
    if ((large && e.lastDrawn + largeImageFrames < frameCount) || time - e.lastDrawnAt >= keepFor) {
      dropImage(it++);
      continue;
    }
    nextExpiry = std::min(nextExpiry, e.lastDrawnAt + keepFor);
    order.emplace_back(!large, e.lastDrawn, it->first);
    ++it;
  }
  // An idle loop draws no frame that could let them go: wake it then (a little later, so that
  // pictures that expire together go in one frame).
  if (nextExpiry != std::numeric_limits<double>::infinity()) {
    const double when = nextExpiry + 0.25;
    const bool due = std::any_of(wakeTimes.begin(), wakeTimes.end(), [&](double t) { return t <= when; });
    if (!due) wakeTimes.push_back(when);
  }
  if (imageBytes > imageBudget) {
    // Over budget: undrawn large ones first, then the least recently drawn.
    std::sort(order.begin(), order.end());
    for (auto& [small, when, url] : order) {
      if (imageBytes <= imageBudget) break;
      dropImage(imageCache.find(url));
    }
  }
  returnFreedMemory();
}

// Pictures that arrive together (a screenful of posters) decode at once on a box with the cores
// for it; a few workers at least, and no more than eight, each holding one picture's pixels.
int ImageWorkers::defaultCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 4u, 8u)); }

void Runtime::Impl::returnFreedMemory() {
  // The allocator keeps freed pages for itself; a box with a gigabyte or two wants back what a
  // closed screen (its view models, replies and pictures) or a batch of pictures left.
  if (!layerClosed && freedSinceTrim < 8u * 1024u * 1024u) return;
  layerClosed = false;
  freedSinceTrim = 0;
  if (!imageWorkers) imageWorkers = std::make_unique<ImageWorkers>(ImageWorkers::defaultCount());
  imageWorkers->submit([] { ::malloc_trim(0); }, frameCount);
}

void Runtime::Impl::putImage(const std::string& key, const DecodedImage& image) {
  auto it = imageCache.find(key);
  if (it != imageCache.end()) dropImage(it);
  ImageEntry& e = imageCache[key];
  e.lastDrawn = frameCount;
  e.lastDrawnAt = now();
  finishImage(e, image, false);
}

void Runtime::Impl::forgetStaleImages() {
  const double time = now();
  for (auto it = imageCache.begin(); it != imageCache.end();) {
    ImageEntry& e = it->second;
    if (e.live && e.lastDrawn + queuedImageFrames < frameCount) {
      // Its card went far out of view or its screen closed while the picture was queued or on
      // its way: the load stops (a stalled download holds nothing); it is asked again when
      // drawn again.
      if (e.state == ImageEntry::State::ready) {
        e.live->store(false);
        if (e.stop) e.stop->request_stop();
        e.live.reset();
        e.stop.reset();
        e.reloading = false;
        e.loadedFor = {};  // the sharper copy is asked again when drawn
        ++it;
      } else {
        dropImage(it++);
      }
      continue;
    }
    if (e.waiting && e.lastDrawn + queuedImageFrames < frameCount) {
      dropImage(it++);  // it went before it was asked for
      continue;
    }
    // A failure whose back-off is over and that nobody draws any more is forgotten.
    const bool stale = e.lastDrawn + 600 < frameCount;
    const bool failedLongAgo = e.state == ImageEntry::State::failed && time - e.failedAt >= failedImageBackoff;
    if (stale && failedLongAgo) {
      dropImage(it++);
    } else {
      ++it;
    }
  }
}

ImageWorkers::ImageWorkers(int count) {
  inbox_->workers = this;
  for (int i = 0; i < count; ++i) {
    threads_.emplace_back([this]() {
      while (true) {
        Job job;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
          if (stopping_) return;
          // The first job of the newest frame (a few dozen jobs at most wait).
          auto first = jobs_.begin();
          for (auto it = jobs_.begin(); it != jobs_.end(); ++it) {
            if (it->first > first->first) first = it;
          }
          job = std::move(first->second);
          jobs_.erase(first);
        }
        job();
      }
    });
  }
}

ImageWorkers::~ImageWorkers() {
  {
    std::lock_guard lock(inbox_->mutex);
    inbox_->workers = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ImageWorkers::submit(Job job, std::uint64_t frame) {
  {
    std::lock_guard lock(mutex_);
    jobs_.emplace_back(frame, std::move(job));
  }
  wake_.notify_one();
}

std::function<void(ImageWorkers::Job)> ImageWorkers::submitter() {
  return [inbox = inbox_](Job job) {
    std::lock_guard lock(inbox->mutex);
    if (inbox->workers) inbox->workers->submit(std::move(job), std::numeric_limits<std::uint64_t>::max());
  };
}

namespace {

// Device pixels for a size in points: the window may have more (or fewer) pixels than points.
Vec2 devicePixels(Vec2 points, Vec2 framebufferScale) {
  const float scale = std::max(framebufferScale.x, framebufferScale.y);
  return {std::ceil(points.x * scale), std::ceil(points.y * scale)};
}

}  // namespace

void Runtime::Impl::finishImage(ImageEntry& e, const DecodedImage& decoded, bool reduced) {
  if (e.state == ImageEntry::State::ready) {
    // A larger copy replaces the one shown.
    if (options.textures && e.texture) options.textures->destroy(e.texture);
    imageBytes -= e.bytes;
  }
  e.width = decoded.width;
  e.height = decoded.height;
  e.bytes = decoded.rgba.size();
  e.texture = options.textures ? options.textures->create(decoded) : 1;
  e.state = ImageEntry::State::ready;
  e.reduced = reduced;
  e.reloading = false;
  imageBytes += e.bytes;
  drawAgain = true;
}

ImageEntry* Runtime::Impl::image(const std::string& url, Vec2 drawn, bool onScreen) {
  const Vec2 pixels = devicePixels(drawn, framebufferScale);
  auto found = imageCache.find(url);
  if (found != imageCache.end()) {
    ImageEntry& e = found->second;
    e.lastDrawn = frameCount;
    e.lastDrawnAt = now();
    e.wanted = {std::max(e.wanted.x, pixels.x), std::max(e.wanted.y, pixels.y)};
    if (e.state == ImageEntry::State::loading && onScreen) ++picturesLoadingOnScreen;
    if (e.waiting) {
      if (onScreen) {
        e.waiting = false;
        startImageLoad(url, e);
      } else {
        picturesOutOfSight.push_back(url);
      }
      return &e;
    }
    // Drawn clearly larger than the scaled-down texture covers: fetch a sharper copy, and show
    // the one there is until it arrives.
    if (e.state == ImageEntry::State::ready && e.reduced && !e.reloading &&
        (e.wanted.x > e.loadedFor.x * 1.1f || e.wanted.y > e.loadedFor.y * 1.1f)) {
      e.reloading = true;
      startImageLoad(url, e);
    }
    // A failure (a network blip, say) is asked again once its back-off is over.
    if (e.state == ImageEntry::State::failed && (options.images || url.rfind("bundle:", 0) == 0)) {
      const double backoff = failedImageBackoff * static_cast<double>(1 << std::clamp(e.failures - 1, 0, 4));
      if (now() - e.failedAt >= backoff) {
        e.state = ImageEntry::State::loading;
        startImageLoad(url, e);
      }
    }
    return &e;
  }
  ImageEntry& entry = imageCache[url];
  entry.lastDrawn = frameCount;
  entry.lastDrawnAt = now();
  entry.wanted = pixels;
  const bool bundled = url.rfind("bundle:", 0) == 0;
  if (!bundled && !options.images) {
    entry.state = ImageEntry::State::failed;
    entry.failedAt = now();
    entry.failures = 1;
    return &entry;
  }
  if (onScreen) {
    ++picturesLoadingOnScreen;
  } else {
    entry.waiting = true;
    picturesOutOfSight.push_back(url);
    return &entry;
  }
  // Even a picture in a cache is read and decoded on a worker: a large one would stall the frame.
  startImageLoad(url, entry);
  return &entry;
}

void Runtime::Impl::startImageLoad(const std::string& url, ImageEntry& entry) {
  auto live = std::make_shared<std::atomic<bool>>(true);
  auto stop = std::make_shared<std::stop_source>();
  if (entry.live) entry.live->store(false);
  entry.live = live;
  entry.stop = stop;
  entry.loadedFor = entry.wanted;
  const Vec2 target = entry.wanted;
  const bool bundled = url.rfind("bundle:", 0) == 0;
  std::shared_ptr<ImageSource> source = options.images;
  Impl* self = this;
  if (!imageWorkers) imageWorkers = std::make_unique<ImageWorkers>(ImageWorkers::defaultCount());
  imageWorkers->submit([self, live, stop, source, url, bundled, target, then = imageWorkers->submitter()]() {
    if (!live->load()) return;
    struct Outcome {
      std::shared_ptr<DecodedImage> decoded;
      bool reduced = false;
      Vec2 source;  // the picture's own size in pixels
      // Counts the picture as arriving from its decode's start until the main thread has it.
      std::shared_ptr<void> arriving;
    };
    auto outcome = std::make_shared<Outcome>();
    // Decoded straight at the size the view draws (scaled in the decoder): the texture and the
    // copy that waits for upload are no larger than needed, and a picture is decoded once.
    const auto accept = [outcome, target, decoding = self->picturesDecoding](std::string_view bytes) {
      platform::checkCancelled();
      decoding->fetch_add(1);
      outcome->arriving = std::shared_ptr<void>(nullptr, [decoding](void*) { decoding->fetch_sub(1); });
      PictureHeader header;
      outcome->decoded = std::make_shared<DecodedImage>(
          decodeImage(bytes, DecodeLimits{}, static_cast<int>(target.x), static_cast<int>(target.y), &header));
      outcome->reduced = outcome->decoded->width < header.width;
      outcome->source = {static_cast<float>(header.width), static_cast<float>(header.height)};
    };
    const auto finish = [self, live, url, outcome](std::exception_ptr error, bool fromCache) {
      std::shared_ptr<void> arriving = std::move(outcome->arriving);
      if (error) {
        try {
          std::rethrow_exception(error);
        } catch (const platform::Cancelled&) {
          return;  // nobody waits for it: not a failure
        } catch (...) {
          outcome->decoded.reset();
        }
      }
      if (!live->load()) return;
      std::shared_ptr<DecodedImage> decoded = std::move(outcome->decoded);
      const bool reduced = outcome->reduced;
      const Vec2 source = outcome->source;
      platform::MainQueue::post([self, live, url, decoded, reduced, source, fromCache, arriving]() mutable {
        arriving.reset();  // the frame this wakes for draws it
        if (!live->load()) return;  // evicted, replaced or the runtime went away
        auto it = self->imageCache.find(url);
        if (it == self->imageCache.end()) return;
        ImageEntry& e = it->second;
        e.live.reset();
        e.stop.reset();
        if (decoded) {
          e.failures = 0;
          e.fromCache = fromCache;
          e.source = source;
          self->finishImage(e, *decoded, reduced);
          decoded.reset();  // the pixels live on in the texture only (the frame's end keeps the budget)
        } else if (e.state == ImageEntry::State::ready) {
          e.reloading = false;  // keep the smaller copy; do not ask again for this size
          e.reduced = false;
        } else {
          e.state = ImageEntry::State::failed;
          e.failedAt = self->now();
          ++e.failures;
          self->drawAgain = true;
        }
      });
    };
    if (!bundled) {
      source->startLoad(url, accept, stop->get_token(), then, finish);
      return;
    }
    std::exception_ptr error;
    try {
      platform::StopTokenScope scope(stop->get_token());
      const std::string path = url.substr(7);
      std::ifstream in(path, std::ios::binary);
      if (!in) throw ImageError("no such picture");
      in.seekg(0, std::ios::end);
      const auto size = static_cast<std::size_t>(in.tellg());
      if (size > DecodeLimits{}.maxBytes) throw ImageError("picture too large");
      in.seekg(0);
      std::string bytes(size, '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(size));
      accept(bytes);
    } catch (...) {
      error = std::current_exception();
    }
    finish(error, true);
  }, frameCount);
}

// ---------------------------------------------------------------------------------------------

std::shared_ptr<FontSet> buildFonts(const RuntimeOptions& options) {
  auto fonts = std::make_shared<FontSet>();
  ImFontAtlas& atlas = fonts->atlas;
  // Fonts: a few real sizes per weight; text in between is drawn scaled from the next larger one.
  ImFontConfig config;
  config.OversampleH = 1;
  config.OversampleV = 1;
  config.PixelSnapH = true;
  const float regularSizes[] = {24, 32, 46, 64};
  const float boldSizes[] = {32, 46, 64};
  // Rasterised at the display's pixels: a face of `size` points is `size * scale` pixels high,
  // and ImGui's own text (the field being edited) is scaled back to points.
  const float scale = std::clamp(options.fontScale, 0.25f, 2.0f);
  fonts->scale = scale;
  const bool haveRegular = std::filesystem::exists(options.fontPath);
  const bool haveBold = std::filesystem::exists(options.boldFontPath);
  if (!haveRegular) platform::logLine("ui: font ", platform::console::File(options.fontPath), " is missing; using the built-in font");
  for (float size : regularSizes) {
    ImFont* font = haveRegular ? atlas.AddFontFromFileTTF(options.fontPath.c_str(), size * scale, &config, kGlyphRanges)
                               : nullptr;
    if (!font) {
      ImFontConfig fallback;
      fallback.SizePixels = size * scale;
      font = atlas.AddFontDefault(&fallback);
    }
    fonts->faces.push_back({font, size, false});
  }
  for (float size : boldSizes) {
    ImFont* font = haveBold ? atlas.AddFontFromFileTTF(options.boldFontPath.c_str(), size * scale, &config, kGlyphRanges)
                            : nullptr;
    if (!font) font = fonts->faces[1].font;
    fonts->faces.push_back({font, size, true});
  }
  atlas.Build();
  for (ImFont* font : atlas.Fonts) font->Scale = 1 / scale;
  // The glyph tables are built; the copies of the font files are not needed any more.
  atlas.ClearInputData();
  return fonts;
}

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>()) {
  // glibc raises its mmap threshold to the size of each large block freed, and from then on
  // keeps such blocks (decoded pictures, texture copies, the font atlas) in a heap it never
  // shrinks. A fixed threshold keeps large blocks mapped: freed, they go back at once.
  static std::once_flag fixedThreshold;
  std::call_once(fixedThreshold, [] { ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
  Impl& r = *impl_;
  r.options = std::move(options);
  r.display = {r.options.width, r.options.height};
  ImGuiContext* previous = ImGui::GetCurrentContext();
  r.fonts = r.options.fonts.valid() ? r.options.fonts.get() : nullptr;
  if (!r.fonts) r.fonts = buildFonts(r.options);
  r.options.fonts = {};  // a later atlas replaces this one: the future must not keep it
  r.faces = r.fonts->faces;
  r.context = ImGui::CreateContext(&r.fonts->atlas);
  ImGui::SetCurrentContext(r.context);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.DisplaySize = ImVec2(r.display.x, r.display.y);
  io.ConfigFlags = ImGuiConfigFlags_NoMouseCursorChange;
  io.ConfigInputTextCursorBlink = false;  // a blinking caret would keep the loop awake
  io.KeyMap[ImGuiKey_Tab] = kTab;
  io.KeyMap[ImGuiKey_LeftArrow] = kLeft;
  io.KeyMap[ImGuiKey_RightArrow] = kRight;
  io.KeyMap[ImGuiKey_UpArrow] = kUp;
  io.KeyMap[ImGuiKey_DownArrow] = kDown;
  io.KeyMap[ImGuiKey_PageUp] = kPageUp;
  io.KeyMap[ImGuiKey_PageDown] = kPageDown;
  io.KeyMap[ImGuiKey_Home] = kHome;
  io.KeyMap[ImGuiKey_End] = kEnd;
  io.KeyMap[ImGuiKey_Insert] = kInsert;
  io.KeyMap[ImGuiKey_Delete] = kDelete;
  io.KeyMap[ImGuiKey_Backspace] = kBackspace;
  io.KeyMap[ImGuiKey_Space] = kSpace;
  io.KeyMap[ImGuiKey_Enter] = kEnter;
  io.KeyMap[ImGuiKey_Escape] = kEscape;
  io.KeyMap[ImGuiKey_KeyPadEnter] = kKeypadEnter;
  io.KeyMap[ImGuiKey_A] = kA;
  io.KeyMap[ImGuiKey_C] = kC;
  io.KeyMap[ImGuiKey_V] = kV;
  io.KeyMap[ImGuiKey_X] = kX;
  io.KeyMap[ImGuiKey_Y] = kY;
  io.KeyMap[ImGuiKey_Z] = kZ;

  ImGuiStyle& style = ImGui::GetStyle();
  style.ItemSpacing = ImVec2(0, 0);
  style.WindowPadding = ImVec2(0, 0);
  style.WindowBorderSize = 0;
  style.FramePadding = ImVec2(20, 18);
  style.FrameRounding = 10;
  style.Colors[ImGuiCol_WindowBg] = ImVec4(0, 0, 0, 0);
  style.Colors[ImGuiCol_FrameBg] = ImVec4(1, 1, 1, 0.95f);
  style.Colors[ImGuiCol_FrameBgActive] = ImVec4(1, 1, 1, 1);
  style.Colors[ImGuiCol_FrameBgHovered] = ImVec4(1, 1, 1, 1);
  style.Colors[ImGuiCol_Text] = ImVec4(0.05f, 0.05f, 0.06f, 1);
  style.Colors[ImGuiCol_TextSelectedBg] = ImVec4(0.04f, 0.52f, 1.0f, 0.35f);

  io.FontDefault = r.faces[1].font;
  ImGui::SetCurrentContext(previous ? previous : r.context);

  r.layers.push_back(Layer{});
  r.layers.back().kind = LayerKind::root;
  r.layers.back().id = "root";
}

Runtime::~Runtime() {
  Impl& r = *impl_;
  for (auto& [url, entry] : r.imageCache) {
    if (entry.live) entry.live->store(false);
    if (entry.stop) entry.stop->request_stop();
    if (r.options.textures && entry.texture && entry.state == ImageEntry::State::ready) {
      r.options.textures->destroy(entry.texture);
    }
  }
  r.imageWorkers.reset();  // transfers under way stop at their cancellation
  r.imageCache.clear();
  r.layers.clear();
  r.visibleBefore.clear();
  if (ImGui::GetCurrentContext() == r.context) ImGui::SetCurrentContext(nullptr);
  ImGui::DestroyContext(r.context);
}

void Runtime::setRoot(ScreenPtr root) {
  impl_->layers.front().screen = std::move(root);
  impl_->wantFrame = true;
}

ScreenPtr Runtime::root() const { return impl_->layers.front().screen; }

void Runtime::setDisplaySize(Vec2 size) {
  impl_->display = size;
  impl_->drawAgain = true;
}

bool Runtime::picturesArriving() const { return impl_->picturesDecoding->load() > 0; }

bool Runtime::needsFrame() const {
  const Impl& r = *impl_;
  return r.wantFrame || r.drawAgain || !r.waiting.empty() || r.pendingMove || r.pendingBack ||
         !r.pendingActivate.empty() || !r.deferred.empty() || !r.editInput.empty() || r.stopEditing;
}

void Runtime::requestFrame() { impl_->drawAgain = true; }

bool Runtime::layersChangedInLastFrame() const { return impl_->layersChanged; }


std::optional<double> Runtime::nextDeadline() const {
  const Impl& r = *impl_;
  std::optional<double> next;
  if (r.selectHeld && !r.longPressFired) next = r.selectDownAt + 0.5;
  for (const auto* times : {&r.wakeTimes, &r.spinnerWakes}) {
    for (double t : *times) {
      if (!next || t < *next) next = t;
    }
  }
  return next;
}

double Runtime::now() const { return impl_->now(); }
const std::vector<Element>& Runtime::elements() const { return impl_->elements; }
std::uint64_t Runtime::frameCount() const { return impl_->frameCount; }

bool Runtime::setFontScale(float scale) {
  Impl& r = *impl_;
  auto options = r.options;
  options.fontScale = scale;
  if (std::fabs(std::clamp(scale, 0.25f, 2.0f) - r.fonts->scale) < 1e-3f) return false;
  auto fonts = buildFonts(options);
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(r.context);
  ImGuiIO& io = ImGui::GetIO();
  // The context does not own the atlas; the old one goes once nothing points at its fonts.
  io.Fonts = &fonts->atlas;
  io.FontDefault = fonts->faces[1].font;
  ImGui::SetCurrentContext(previous ? previous : r.context);
  r.fonts = std::move(fonts);
  r.faces = r.fonts->faces;
  r.options.fontScale = r.fonts->scale;
  r.drawAgain = true;
  return true;
}

float Runtime::fontScale() const { return impl_->fonts->scale; }

bool Runtime::hasGlyph(char32_t codepoint) const {
  if (codepoint > 0xFFFF) return false;
  for (const auto& f : impl_->faces) {
    if (!f.font->FindGlyphNoFallback(static_cast<ImWchar>(codepoint))) return false;
  }
  return true;
}

std::vector<LayerInfo> Runtime::layers() const {
  std::vector<LayerInfo> out;
  for (const auto& layer : impl_->layers) {
    LayerInfo info;
    info.kind = layer.kind;
    info.id = layer.id;
    info.focusedId = layer.focusedId;
    if (layer.screen) info.title = layer.screen->title();
    else info.title = layer.alert.title;
    out.push_back(info);
  }
  return out;
}

ImDrawData* Runtime::drawData() const {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(impl_->context);
  ImDrawData* data = ImGui::GetDrawData();
  ImGui::SetCurrentContext(previous);
  return data;
}

int Runtime::Impl::drainMainQueue() {
  try {
    return platform::MainQueue::drain();
  } catch (const std::exception& error) {
    // One update's failure must not take the frame (or the application) with it; what was
    // posted after it runs in the next frame.
    platform::logLine("ui: a main-queue task failed: ", platform::console::Error(error));
  } catch (...) {
    platform::logLine("ui: a main-queue task failed");
  }
  drawAgain = true;
  return 1;
}

namespace {

// Makes a runtime (and its ImGui context) the one that widgets and posted work see, until the
// scope ends.
class ActiveRuntime {
 public:
  explicit ActiveRuntime(Runtime::Impl& r)
      : previousContext_(ImGui::GetCurrentContext()), previousRuntime_(gCurrent), own_(r.context) {
    ImGui::SetCurrentContext(r.context);
    gCurrent = &r;
  }
  ~ActiveRuntime() {
    gCurrent = previousRuntime_;
    ImGui::SetCurrentContext(previousContext_ ? previousContext_ : own_);
  }
  ActiveRuntime(const ActiveRuntime&) = delete;
  ActiveRuntime& operator=(const ActiveRuntime&) = delete;

 private:
  ImGuiContext* previousContext_;
  Runtime::Impl* previousRuntime_;
  ImGuiContext* own_;
};

}  // namespace

bool Runtime::runPosted() {
  Impl& r = *impl_;
  ActiveRuntime active(r);
  if (r.drainMainQueue() == 0) return false;
  r.drawAgain = true;
  return true;
}

void Runtime::frame() {
  Impl& r = *impl_;
  ActiveRuntime active(r);
  const double t = r.now();
  r.wantFrame = false;
  r.drawAgain = false;
  ++r.frameCount;
  r.picturesLoadingOnScreen = 0;
  r.picturesOutOfSight.clear();

  r.drainMainQueue();
  std::erase_if(r.wakeTimes, [t](double when) { return when <= t; });
  // Each spinner drawn in this frame asks again for its next step: one that went asks for none.
  r.spinnerWakes.clear();

  // A held select becomes a long press after half a second, on the item the focus is on then, once
  // what came before that moment has acted and been drawn.
  if (r.settled() && r.longPressDueBy(r.waiting.empty() ? t : r.waiting.front().at)) r.fireLongPress();

  // Presented layers whose flag was cleared (or whose presenter went away) disappear.
  for (std::size_t i = 1; i < r.layers.size(); ++i) {
    Layer& layer = r.layers[i];
    const bool ownerGone = layer.hasOwner && layer.owner.expired();
    const bool cleared = !ownerGone && layer.binding.isPresented && !layer.binding.isPresented();
    if (ownerGone || cleared) {
      r.removeLayersFrom(i, false);
      break;
    }
    // Another item in the same binding: the layer shows the new item's screen.
    if (layer.binding.key && layer.content) {
      const std::string key = layer.binding.key();
      if (key != layer.presentedKey) {
        r.removeLayersFrom(i + 1, true);
        Layer& same = r.layers[i];
        same.presentedKey = key;
        same.screen = same.content();
        same.focusedId.clear();
      }
    }
  }

  // Back: the top layer (or the screen on it) handles it; the root ignores what nobody handles.
  if (r.pendingBack) {
    r.pendingBack = false;
    r.wantFrame = true;  // what the Back brings (a screen's own handling) may show only as it is drawn
    Layer& top = r.layers.back();
    const std::size_t topIndex = r.layers.size() - 1;
    if (top.kind == LayerKind::alert || top.kind == LayerKind::dialog) {
      for (auto& button : top.alert.buttons) {
        if (button.kind == AlertButton::Kind::cancel && button.action) {
          button.action();
          break;
        }
      }
      r.removeLayersFrom(topIndex, true);
    } else if (top.kind == LayerKind::root) {
      if (top.screen) top.screen->handleBack();
    } else if (!(top.screen && top.screen->handleBack())) {
      r.removeLayersFrom(topIndex, true);
    }
  }

  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(r.display.x, r.display.y);
  io.DeltaTime = r.lastFrameTime < 0 ? 1.0f / 60 : static_cast<float>(std::max(1e-4, t - r.lastFrameTime));
  r.lastFrameTime = t;
  // A key pressed in the last frame is let go in this one. ImGui 1.86 reads only whether a key is
  // down in each frame: a key let go and pressed again in the same step reads as one key held, and
  // the second press was lost (two quick BackSpaces deleted one character). So the field takes what
  // the viewer gave it one entry a frame, in order, once it has the keyboard, and a new press of the
  // key just let go waits one frame with the key up; frames follow until all is in.
  for (int slot : r.releaseKeys) io.KeysDown[slot] = false;
  const std::vector<int> letGo = std::exchange(r.releaseKeys, {});
  bool fed = false;
  r.endingKeyFed = false;
  if (r.editActive && !r.editInput.empty()) {
    if (!r.editInput.front().text.empty()) {
      io.AddInputCharactersUTF8(r.editInput.front().text.c_str());
      r.editInput.pop_front();
      fed = true;
    } else {
      const int slot = slotFor(r.editInput.front().key);
      if (std::find(letGo.begin(), letGo.end(), slot) == letGo.end()) {
        const EditKey fedKey = r.editInput.front().key;
        r.endingKeyFed = fedKey == EditKey::enter || fedKey == EditKey::escape;
        io.KeysDown[slot] = true;
        r.releaseKeys.push_back(slot);
        r.editInput.pop_front();
        fed = true;
      }
    }
  }
  io.MousePos = r.mouse.x < 0 ? ImVec2(-FLT_MAX, -FLT_MAX) : ImVec2(r.mouse.x, r.mouse.y);
  io.MouseDown[0] = false;  // pointer presses are handled as focus + select below

  ImGui::NewFrame();
  // Back ends the edit once what came before it has reached the field (keeping the text).
  if (r.stopEditing && r.startEditing.empty() && !fed &&
      (r.editInput.empty() || (!r.editActive && r.frameCount > r.editStartFrame + 3))) {
    ImGui::ClearActiveID();
    r.endEdit();
  }
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(r.display.x, r.display.y));
  ImGui::Begin("##tavek", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground);

  r.refreshThisFrame = r.pendingRefresh;
  if (std::exchange(r.pendingRefresh, false)) r.wantFrame = true;  // what the refresh started shows next
  r.building.clear();
  r.longPressItemsDrawing.clear();
  r.focusables.clear();
  r.covers.clear();
  r.hiddenBefore.swap(r.hiddenNow);
  r.hiddenNow.clear();
  r.focusEntries.clear();
  r.fields.clear();
  r.busyFields.clear();
  r.visibleNow.clear();
  // Kept alive for the frame: the items drawn inside it are told apart as they register.
  const ScreenPtr focusTarget = r.layers.back().focusScreen.lock();
  r.focusTarget = focusTarget.get();
  std::size_t firstVisible = r.layers.size() - 1;
  while (firstVisible > 0 && r.layers[firstVisible].kind != LayerKind::cover) --firstVisible;
  ImDrawList* drawList = ImGui::GetWindowDrawList();
  // Anti-aliased edges one device pixel wide, as at 1080p: at 4K a point's fringe would be two
  // pixels, soft, and would reach past the safe area's edge.
  drawList->_FringeScale = 1 / std::max({r.framebufferScale.x, r.framebufferScale.y, 0.25f});
  for (std::size_t i = firstVisible; i < r.layers.size(); ++i) {
    r.drawingLayer = static_cast<int>(i);
    r.drawingTop = i + 1 == r.layers.size();
    r.idScope.clear();
    Layer& layer = r.layers[i];
    if (layer.kind == LayerKind::cover) {
      drawList->AddRectFilled(ImVec2(0, 0), ImVec2(r.display.x, r.display.y), Color::background().packed());
    } else if (i > firstVisible) {
      drawList->AddRectFilled(ImVec2(0, 0), ImVec2(r.display.x, r.display.y), Color{0, 0, 0, 0.6f}.packed());
    }
    switch (layer.kind) {
      case LayerKind::root:
      case LayerKind::cover: {
        // A television may cut off the picture's edges: content stays in the title-safe area,
        // while backgrounds and backdrops still cover the whole display.
        r.beginLayerArea({0, 0, r.display.x, r.display.y}, safeAreaOf(r.display));
        if (layer.kind == LayerKind::cover) {
          r.record({Role::cover, layer.id, layer.screen ? layer.screen->title() : "", {}, {0, 0, r.display.x, r.display.y}});
        }
        if (layer.screen) embed(layer.screen);
        break;
      }
      case LayerKind::sheet: {
        const Rect panel{160, 90, r.display.x - 320, r.display.y - 180};
        drawList->AddRectFilled(toIm({panel.x, panel.y}), toIm({panel.right(), panel.bottom()}),
                                Color::panel().packed(), 24);
        r.record({Role::sheet, layer.id, layer.screen ? layer.screen->title() : "", {}, panel});
        r.beginLayerArea(panel.inset(60), panel.inset(60));  // a background stays inside the rounded panel
        ImGui::SetCursorScreenPos(ImVec2(panel.x + 60, panel.y + 50));
        pushClip(panel);
        if (layer.screen) embed(layer.screen);
        popClip();
        break;
      }
      case LayerKind::alert:
      case LayerKind::dialog:
        r.drawAlert(layer);
        break;
    }
  }
  r.drawingTop = false;
  r.focusTarget = nullptr;
  r.refreshThisFrame = false;  // a refresh nobody on top could take is dropped, not kept for later
  ImGui::End();
  ImGui::Render();
  r.elements.swap(r.building);
  // A field that went away while being edited ends its edit (its keys would go nowhere).
  if (!r.editingField.empty() && !r.fields.count(r.editingField)) {
    ImGui::ClearActiveID();
    r.endEdit();
  }
  if (!r.startEditing.empty() && !r.fields.count(r.startEditing)) {
    r.startEditing.clear();
    if (r.editingField.empty()) {  // typed on a field that went before its edit began
      r.editInput.clear();
      r.stopEditing = false;
    }
  }

  // An activation or long press had its one frame to reach its widget (a press queued behind
  // arrows is taken from the queue below, for the next frame).
  r.pendingActivate.clear();
  r.pendingLongPress.clear();
  r.resolveFocus(focusTarget);
  Layer& top = r.layers.back();
  if (std::exchange(r.pressToPlace, false)) {
    const Focusable* pressed = r.itemAt(r.pressAt);
    r.pressedItem = pressed ? pressed->id : std::string();
  }
  if (r.mouseClicked) {
    r.mouseClicked = false;
    const Focusable* hit = r.itemAt(r.mouse);
    if (hit && (!hit->enabled || hit->id != r.pressedItem)) hit = nullptr;
    r.pressedItem.clear();
    // A click anywhere but on the field being edited ends the edit, keeping its text, as Back
    // does: the focus goes where the click put it, and what is typed next follows it there.
    const std::string& edited = r.editingField.empty() ? r.startEditing : r.editingField;
    if (!edited.empty() && (!hit || hit->id != edited) && !r.editEnding()) {
      r.stopEditing = true;
      r.wantFrame = true;
    }
    if (hit) {
      top.focusedId = hit->id;
      r.pendingActivate = hit->id;
      r.wantFrame = true;
    }
  }

  if (const Focusable* f = findFocusable(r.focusables, top.focusedId)) {
    if (!f->vScroll.empty()) top.columnFocus[f->vScroll] = f->id;
    if (f->screen) {
      if (auto it = r.visibleNow.find(f->screen); it != r.visibleNow.end()) top.focusedScreen = it->second;
      top.focusedRect = f->rect;
    }
  }

  // Appear / disappear.
  for (auto& [ptr, screen] : r.visibleBefore) {
    if (!r.visibleNow.count(ptr)) screen->onDisappear();
  }
  r.visibleBefore.swap(r.visibleNow);
  r.visibleNow.clear();
  r.seenBefore.swap(r.seenNow);
  r.seenNow.clear();
  r.longPressItems.swap(r.longPressItemsDrawing);

  // Presentation changes requested while drawing.
  auto changes = std::move(r.deferred);
  r.deferred.clear();
  const std::size_t layersBefore = r.layers.size();
  const std::string topBefore = r.layers.back().id;
  for (auto& change : changes) change();
  if (!changes.empty()) r.wantFrame = true;
  r.layersChanged = r.layers.size() != layersBefore || r.layers.back().id != topBefore;
  r.frameDrawn();

  // The scroll places of screens that went.
  for (auto it = r.scrollStates.begin(); it != r.scrollStates.end();) {
    if (it->first && it->second.screen.expired()) it = r.scrollStates.erase(it);
    else ++it;
  }
  // Forget animations and pictures nobody asked for lately.
  for (auto it = r.animations.begin(); it != r.animations.end();) {
    if (it->second.lastUsed + 2 < r.frameCount) it = r.animations.erase(it);
    else ++it;
  }
  for (auto it = r.viewStates.begin(); it != r.viewStates.end();) {
    if (it->second.lastUsed + 2 < r.frameCount) it = r.viewStates.erase(it);
    else ++it;
  }
  // Those on screen are all in: the pictures out of sight go now. Otherwise the frame that shows
  // the last of them on screen starts them.
  if (r.picturesLoadingOnScreen == 0) {
    for (const std::string& url : r.picturesOutOfSight) {
      auto it = r.imageCache.find(url);
      if (it == r.imageCache.end() || !it->second.waiting) continue;
      it->second.waiting = false;
      r.startImageLoad(url, it->second);
    }
  }
  r.picturesOutOfSight.clear();
  r.evictImages();
  r.forgetStaleImages();
}

}  // namespace tavek::ui
