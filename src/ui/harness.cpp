/*
 * Drives a Runtime by hand on a simulated clock, so that a test decides when time passes and when
 * a frame is drawn. Input goes to the runtime as key and text events, and settle() then draws
 * until the runtime asks for no more frames. The readers look through the elements that the last
 * frame left, so they tell nothing new until another frame has run. Only waitUntil() also looks at
 * real time, as background work does not follow the simulated clock.
 */
#include "ui/harness.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/concurrency.hpp"
#include "ui/runtime_internal.hpp"

namespace tavek::ui {

std::string MapImageSource::fetch(const std::string& url) {
  auto it = pictures.find(url);
  if (it == pictures.end()) throw ImageError("no picture at " + url);
  return it->second;
}

// A url listed in cachedUrls but absent from `pictures` throws ImageError here instead of
// returning nullopt.
std::optional<std::string> MapImageSource::cached(const std::string& url) {
  for (const auto& u : cachedUrls) {
    if (u == url) return fetch(url);
  }
  return std::nullopt;
}

Harness::Harness(HarnessOptions options) {
  platform::MainQueue::markMainThread();
  RuntimeOptions runtimeOptions;
  runtimeOptions.width = options.width;
  runtimeOptions.height = options.height;
  runtimeOptions.images = std::move(options.images);
  runtimeOptions.textures = std::move(options.textures);
  // The lambda keeps `this`, so the harness must stay at one address for as long as the runtime
  // lives.
  runtimeOptions.clock = [this]() { return clock_; };
  runtime_ = std::make_unique<Runtime>(std::move(runtimeOptions));
}

Harness::~Harness() {
  // The runtime goes first, so that anything its teardown posts to the queue is drained below as
  // well.
  runtime_.reset();
  // Results posted by background work of this test must not reach the next one.
  platform::MainQueue::drain();
}

void Harness::setRoot(ScreenPtr root) {
  runtime_->setRoot(std::move(root));
  settle();
}

void Harness::show(std::function<void()> body, std::string title) {
  setRoot(std::make_shared<FunctionScreen>(std::move(title), std::move(body)));
}

void Harness::frame() {
  clock_ += 1.0 / 60.0;
  runtime_->frame();
}

// Draws at least one frame, even with maxFrames 0. A result equal to maxFrames can mean that
// something is still animating.
int Harness::settle(int maxFrames) {
  int frames = 0;
  do {
    frame();
    ++frames;
  } while (runtime_->needsFrame() && frames < maxFrames);
  return frames;
}

void Harness::advance(double seconds) {
  clock_ += seconds;
  settle();
}

int Harness::runFor(double seconds) {
  constexpr double step = 1.0 / 60.0;
  const double until = clock_ + seconds;
  int frames = 0;
  // The 1e-9 keeps rounding in the summed steps from losing the last one. A remainder shorter than
  // a step is dropped: 0.04 s makes two steps, and the clock moves about 0.033 s.
  while (clock_ + step <= until + 1e-9) {
    clock_ += step;
    const auto deadline = runtime_->nextDeadline();
    if (runtime_->needsFrame() || (deadline && *deadline <= clock_)) {
      runtime_->frame();
      ++frames;
    }
  }
  return frames;
}

bool Harness::waitUntil(const std::function<bool()>& done, double timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (true) {
    // The low cap brings an endless animation back to the checks after 20 frames. `done` is asked
    // before the deadline, so it is tried at least once even with a zero timeout.
    settle(20);
    if (done()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void Harness::press(RemoteKey key) {
  runtime_->keyDown(key);
  // This frame runs while the key is still down; without it, down and up would reach the runtime
  // with no frame between them.
  frame();
  runtime_->keyUp(key);
  settle();
}

void Harness::longPress(RemoteKey key, double seconds) {
  runtime_->keyDown(key);
  const double until = clock_ + seconds;
  while (clock_ < until) frame();
  runtime_->keyUp(key);
  settle();
}

void Harness::typeIntoFocused(std::string_view text) {
  if (!runtime_->isEditingText()) press(RemoteKey::select);
  if (!runtime_->isEditingText()) throw std::logic_error("the focused element is not a text field");
  settle();
  runtime_->textInput(text);
  settle();
  press(RemoteKey::select);
}

const std::vector<Element>& Harness::elements() const { return runtime_->elements(); }

std::vector<std::string> Harness::texts() const {
  std::vector<std::string> out;
  for (const auto& e : elements()) {
    if (e.role == Role::text) out.push_back(e.label);
  }
  return out;
}

bool Harness::shows(std::string_view label) const { return find(label).has_value(); }

bool Harness::showsOnTop(std::string_view label) const {
  const int top = static_cast<int>(runtime_->layers().size()) - 1;
  for (const auto& e : elements()) {
    if (e.label == label && e.layer == top) return true;
  }
  return false;
}

std::optional<Element> Harness::find(std::string_view label) const {
  for (const auto& e : elements()) {
    if (e.label == label) return e;
  }
  return std::nullopt;
}

std::optional<Element> Harness::find(Role role, std::string_view label) const {
  for (const auto& e : elements()) {
    if (e.role == role && e.label == label) return e;
  }
  return std::nullopt;
}

std::vector<Element> Harness::all(Role role) const {
  std::vector<Element> out;
  for (const auto& e : elements()) {
    if (e.role == role) out.push_back(e);
  }
  return out;
}

std::optional<Element> Harness::focused() const {
  for (const auto& e : elements()) {
    if (e.focused) return e;
  }
  return std::nullopt;
}

std::string Harness::focusedLabel() const {
  auto e = focused();
  return e ? e->label : std::string();
}

LayerInfo Harness::topLayer() const { return runtime_->layers().back(); }

bool Harness::focusOn(std::string_view label) {
  const int top = static_cast<int>(runtime_->layers().size()) - 1;
  for (const auto& e : elements()) {
    if (e.focusable && e.layer == top && e.label == label) {
      // Sets the focus directly in the layer, past the arrow rules, so an element that no arrow
      // reaches can be focused too.
      runtime_->impl().layers.back().focusedId = e.id;
      runtime_->requestFrame();
      settle();
      return true;
    }
  }
  return false;
}

}  // namespace tavek::ui
