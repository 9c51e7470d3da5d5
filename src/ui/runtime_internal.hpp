#pragma once
// Internals shared by the ui/*.cpp files; screens never include this.
#include <imgui.h>

#include <any>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <unordered_set>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/concurrency.hpp"
#include "ui/focus_rules.hpp"
#include "ui/image.hpp"
#include "ui/input_queue.hpp"
#include "ui/presentation.hpp"
#include "ui/runtime.hpp"
#include "ui/widgets.hpp"

namespace tavek::ui {

// The text as `font` draws it: composed to NFC, without the marks and joiners the font lacks
// after a letter. Returns `content` itself when nothing changes, else a view of `storage`.
std::string_view drawableText(std::string_view content, ImFont* font, std::string& storage);

inline ImVec2 toIm(Vec2 v) { return {v.x, v.y}; }
inline Vec2 fromIm(ImVec2 v) { return {v.x, v.y}; }

struct Layer {
  LayerKind kind = LayerKind::root;
  std::string id;                // registration key: owner pointer + caller's id
  ScreenPtr screen;              // root, cover and sheet content
  std::weak_ptr<Screen> owner;   // the screen that presented it (none for the root)
  bool hasOwner = false;
  PresentationBinding binding;
  std::function<ScreenPtr()> content;  // rebuilds the screen when the presented item changes
  std::string presentedKey;
  std::function<void()> onDismiss;
  AlertSpec alert;               // alert and dialog content, refreshed every frame by the owner
  bool ownFlag = false;          // context menus own their flag
  std::string focusedId;
  std::string requestedFocus;
  // While the layer has no focused item, the focus goes into this screen (one just pushed, one
  // popped back to, one a closing cover uncovers), to its preferred or first item as soon as it
  // has one, rather than onto whatever else the layer shows (the tab bar above a tab's stack).
  std::weak_ptr<Screen> focusScreen;
  // The screen the focused item was drawn in, and where, the last frame the layer was on top.
  std::weak_ptr<Screen> focusedScreen;
  Rect focusedRect;
  // The item that lost the focus by going or by being disabled (a screen rebuilt, a control that
  // something else turned off; a control busy with its own task keeps it: ItemOptions::busy), and
  // the one the focus went to meanwhile: while the viewer leaves the focus there, it goes back to
  // the lost item as soon as that is shown and enabled again.
  std::string lostFocus;
  std::string lostFocusStandIn;
  // The item focused last in each vertical scroll region (a column), by the region's id: a move
  // into the column from beside it comes back there.
  std::map<std::string, std::string> columnFocus;
  std::uint64_t lastRefreshed = 0;
};

struct Animation {
  float from = 0;
  float to = 0;
  float value = 0;
  double start = 0;
  float duration = 0;
  std::uint64_t lastUsed = 0;
};

struct ScrollState {
  float offset = 0;
  float target = 0;
  float from = 0;
  double start = 0;
  std::uint64_t lastUsed = 0;
};

struct HStackState {
  float spacing = 16;
  bool first = true;
};

// `rect` cut to `clip`, as a clip rectangle is cut by the one around it (never negative).
Rect clipTo(const Rect& rect, const Rect& clip);

struct ScrollFrame {
  std::string id;
  Axis axis;
  Rect viewport;
  // What the clips around the area let show, within the area around it (all of them, for the
  // outermost area): they stand still as the area glides, and move as the area around it glides.
  Rect outerClip;
  std::size_t clipDepth = 0;  // where the clips its content pushes begin in Impl::pushedClips
  Vec2 contentOrigin;  // where content begins when the offset is zero
  float margin = 60;
  ScrollState* state = nullptr;
  float contentExtent = 0;
  ImVec2 savedMaxPos;
  float savedIndent = 0;  // the window's line start, restored when the region ends
  bool containsFocus = false;
  Rect focusedRect;
  std::size_t firstFocusable = 0;  // the first of the frame's focusables drawn inside the area
  std::vector<HStackState> savedHStacks;
  // What a vertical area shows whole or not at all: the lines of its texts (pitch: the line
  // height) and its rows and controls (pitch 0: one piece), in display points.
  struct Line {
    float top = 0;
    float bottom = 0;
    float pitch = 0;
  };
  std::vector<Line> lines;
  int firstCommand = 0;  // the first draw command of the area's content
};

struct ImageEntry {
  enum class State { loading, ready, failed } state = State::loading;
  std::uintptr_t texture = 0;
  int width = 0;
  int height = 0;
  std::size_t bytes = 0;
  std::uint64_t lastDrawn = 0;
  double lastDrawnAt = 0;  // runtime clock
  // Device pixels: the largest size the picture has been drawn at, and the size the texture was
  // scaled to cover. A texture that was scaled down is loaded again when drawn larger.
  Vec2 wanted;
  Vec2 loadedFor;
  Vec2 source;                               // the picture's own size in pixels
  bool fromCache = false;                    // read from a cache rather than the network
  bool reduced = false;                      // the texture is smaller than the picture
  bool reloading = false;                    // a larger copy is on its way; the texture stays
  std::shared_ptr<std::atomic<bool>> live;   // false once evicted: the result is dropped
  std::shared_ptr<std::stop_source> stop;    // cancels a fetch under way
  // A failed picture is asked again when drawn after a back-off that doubles with each failure
  // in a row (runtime clock).
  double failedAt = 0;
  int failures = 0;
  // Drawn only out of sight while pictures on screen were loading: not asked for yet (image()).
  bool waiting = false;
};

// What a view keeps between frames (see viewState()).
struct ViewState {
  std::any value;
  std::uint64_t lastUsed = 0;
};

// A few background workers read and decode pictures. Each job belongs to the frame that asked
// for it: the newest frame's go first (the cards the viewer just scrolled to), and one frame's in
// the order they were asked, which is the order drawn (a screenful that appears at once loads from
// the top, the pictures on screen before those below it). A download holds no worker: it runs
// beside the others (ImageSource::startLoad) and hands its decoding back to a worker, ahead of
// every waiting load; each load has its own stop token, so that a picture nobody draws any more
// stops its transfer.
class ImageWorkers {
 public:
  using Job = std::function<void()>;
  explicit ImageWorkers(int count);
  static int defaultCount();  // the runtime's
  ~ImageWorkers();  // stops the workers; jobs not started are dropped
  // `frame`: the number of the frame that asked for the job.
  void submit(Job job, std::uint64_t frame);
  // Hands jobs to these workers from any thread (the end of a download) for as long as they run,
  // ahead of the loads waiting; once they stopped, a job handed over is dropped.
  std::function<void(Job)> submitter();

 private:
  struct Inbox {
    std::mutex mutex;
    ImageWorkers* workers = nullptr;
  };
  std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::uint64_t, Job>> jobs_;  // (frame, job), in the order submitted
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

struct FontFace {
  ImFont* font = nullptr;
  float size = 0;
  bool bold = false;
};

// The rasterised fonts: one atlas (shared with the ImGui context, which does not own it) and the
// faces in it.
struct FontSet {
  ImFontAtlas atlas;
  std::vector<FontFace> faces;
  float scale = 1;  // device pixels a point: the glyphs of a face of `size` points are `size * scale` high
};

struct Runtime::Impl {
  RuntimeOptions options;
  ImGuiContext* context = nullptr;
  std::shared_ptr<FontSet> fonts;  // outlives the context
  std::vector<FontFace> faces;
  Vec2 display{kDisplayWidth, kDisplayHeight};
  Vec2 framebufferScale{1, 1};

  // Layers, bottom first.
  std::vector<Layer> layers;
  std::vector<std::function<void()>> deferred;  // presentation changes, applied after the frame

  // Drawing state of the current frame.
  bool inFrame = false;
  int drawingLayer = 0;
  bool drawingTop = false;
  std::vector<Screen*> screenStack;
  Screen* focusTarget = nullptr;  // the top layer's focusScreen, while a frame is drawn
  bool drawingTabs = false;       // the tab bar's tabs are being drawn
  std::vector<std::shared_ptr<Screen>> screenOwners;
  std::vector<NavigationStack*> navStack;
  std::vector<std::string> idScope;
  std::vector<ScrollFrame> scrolls;
  std::vector<Rect> pushedClips;  // those ui::pushClip holds, innermost last
  std::vector<std::string> cellIds;
  std::vector<HStackState> hstacks;
  std::vector<Rect> regions;       // the area widgets lay out in (layer, sheet panel, scroll)
  Rect layerBounds;                // what the drawing layer covers (the backgrounds fill it)
  std::set<std::string> fields;    // text fields drawn this frame
  std::set<std::string> busyFields;  // ... and those of them busy (they open no edit)
  std::vector<Element> building;
  std::vector<Element> elements;
  std::vector<Focusable> focusables;
  std::vector<FocusEntry> focusEntries;
  std::map<Screen*, ScreenPtr> visibleBefore;
  std::map<Screen*, ScreenPtr> visibleNow;

  // Last item.
  std::string lastItemId;
  Rect lastItemRect;
  bool lastItemFocused = false;
  bool lastItemLongPressed = false;

  // Input (input_queue.cpp).
  // Input that came before the frame that draws what the input before it changed, in order.
  InputQueue waiting;
  // Frames drawn since input last acted or anything of it was still to act (a press, a click, an
  // edit being fed), and whether the frame drawn last asked for no other (no change still to show):
  // the next input acts on what the viewer sees.
  int framesSinceInput = 1;
  bool lastFrameQuiet = true;
  // Frames in a row that ended asking for another with nothing else to act on. From kUnquietScreen
  // on, the screen changes in every frame: input there waits kFramesOnAnUnquietScreen frames.
  int unquietFrames = 0;
  static constexpr int kUnquietScreen = 10;
  static constexpr int kFramesOnAnUnquietScreen = 3;  // ... but one for an arrow
  bool lastInputMoved = false;  // the input that acted last was an arrow
  bool focusMoved = false;      // an arrow moved the focus as this frame ended
  static constexpr double kLongPressSeconds = 0.5;
  // Takes input as it comes: it acts now, or waits in `waiting`.
  void takeInput(Input in);
  // Whether nothing of the input that acted so far is still to act or to be drawn.
  bool settled() const;
  bool nothingToAct() const;
  bool pressToAct() const;  // a key or click that acted and has still to reach what it acts on
  // Whether `in` may act now (the queue ahead of it being empty).
  bool mayAct(const Input& in) const;
  void act(const Input& in);
  void editingKey(const Input& in);
  bool remoteKey(RemoteKey key, bool repeat, double at);  // whether it changed anything
  bool keyReleased(const Input& in);
  void typed(const std::string& text);
  // At a frame's end: what waits acts, as far as the frame showed all that came before it.
  void frameDrawn();
  // The select held is due to be a long press at `time` (it went down half a second before).
  bool longPressDueBy(double time) const;
  void fireLongPress();
  // An arrow that acted and waits to move the focus, at the end of the next frame (resolveFocus).
  std::optional<RemoteKey> pendingMove;
  // Moves the focus by pendingMove from the top layer's focused item, as the last frame drew it.
  void moveFocus();
  std::string pendingActivate;
  std::string pendingLongPress;
  bool pendingBack = false;
  bool pendingRefresh = false;
  bool refreshThisFrame = false;  // taken by the first refreshable() of the top layer
  bool selectHeld = false;
  bool longPressFired = false;
  bool selectActedOnDown = false;  // the held select already pressed its item: its release does nothing
  double selectDownAt = 0;
  // Items of the top layer that do something on a long press (they read lastItemLongPressed() or
  // carry a context menu), in the frame drawn last and in the one being drawn. A select on any
  // other item presses it at once instead of waiting for the release to tell a press from a hold.
  std::unordered_set<std::string> longPressItems, longPressItemsDrawing;
  void offersLongPress() {
    if (drawingTop && !lastItemId.empty()) longPressItemsDrawing.insert(lastItemId);
  }
  std::string editingField;      // full id of the field being edited
  std::string startEditing;      // full id of the field to activate next frame
  bool editActive = false;       // ImGui has taken the field
  std::uint64_t editStartFrame = 0;
  bool stopEditing = false;       // Back ended the edit: it ends once what came before it is in
  // An edit is open, or about to open, and takes keys and characters.
  bool editing() const;
  // The edit takes no more keys: Back, or an Enter still to reach the field, ends it.
  bool editEnding() const;
  bool endingKeyFed = false;  // this frame gave the field an Enter: the field ends its edit as it is drawn
  // What the viewer gave the field being edited, in the order given: a key, or characters. ImGui
  // 1.86 sees only whether a key is down in each frame and has no queue of its own, so the frames
  // feed it one entry at a time (see Runtime::frame).
  struct EditInput {
    EditKey key = EditKey::enter;
    std::string text;  // characters, where not empty (then no key)
  };
  std::deque<EditInput> editInput;
  std::vector<int> releaseKeys;  // key slots pressed in the last frame, let go in the next
  // The key held down for the edit: since when, and when its last repeat came.
  struct HeldEditKey {
    EditKey key;
    double since, last;
  };
  std::optional<HeldEditKey> heldEditKey;
  void queueEditKey(EditKey key, bool repeat, double at);
  // The edit is over (ended or gone): what was still to reach the field goes with it.
  void endEdit() {
    editingField.clear();
    editActive = false;
    stopEditing = false;
    editInput.clear();
    heldEditKey.reset();
  }
  Vec2 mouse{-1, -1};
  // Where the window last said the pointer is, though that move may wait or be dropped: a mouse
  // button carries it, so that a click acts where it was made.
  Vec2 pointer{-1, -1};
  bool mouseDown = false;
  bool mouseClicked = false;
  // Where the button went down, and the item the viewer saw there: a click presses an item only
  // where it both went down and came up on it (a drag from one item to another presses neither).
  Vec2 pressAt{-1, -1};
  bool pressToPlace = false;
  std::string pressedItem;

  // Time and redraw.
  double lastFrameTime = -1;
  std::uint64_t frameCount = 0;
  // What was drawn is stale: a change (a press acted, the focus moved, an edit ended) that the next
  // frame shows, and that input waiting behind it waits for.
  bool wantFrame = true;
  // Another frame that changes nothing input acts on: an animation's step, a picture arriving, work
  // posted from outside, the window's own needs.
  bool drawAgain = false;
  bool layersChanged = false;  // the last frame presented or dismissed a layer after drawing
  std::map<std::string, Animation> animations;
  // Where each screen's scroll areas stand, kept while the screen lives (a covered screen is
  // found as it was left) and only for that screen: ids repeat between screens ("nav1/page" is
  // the first page of every cover), and a page opened over another must not open where the
  // one below was scrolled to.
  struct ScreenScrolls {
    std::weak_ptr<Screen> screen;  // expired: the screen went (its address may be used again)
    std::map<std::string, ScrollState> states;
  };
  std::map<const Screen*, ScreenScrolls> scrollStates;
  ScrollState& scrollState(const std::string& id);
  std::map<std::string, ViewState> viewStates;
  std::vector<double> wakeTimes;
  // Wake-ups of spinners for their next step.
  std::vector<double> spinnerWakes;
  std::set<std::string> seenBefore;
  std::set<std::string> seenNow;

  // Pictures. Textures of pictures not drawn lately go when the budget is full, the large ones
  // (backdrops of screens that were closed) first; a large one not drawn for a few frames or half
  // a second goes even below the budget, and any one not drawn for a while (the cards of a tab
  // the viewer left) goes too. Those go also when nothing else draws: the loop wakes for them.
  std::map<std::string, ImageEntry> imageCache;
  std::size_t imageBytes = 0;
  std::size_t imageBudget = 48u * 1024u * 1024u;
  std::size_t largeImageBytes = 2u * 1024u * 1024u;
  std::uint64_t largeImageFrames = 30;
  double largeImageSeconds = 0.5;
  double undrawnImageSeconds = 10;
  // A load whose picture was not drawn for this many frames (its card scrolled far away, its
  // screen closed) is dropped: before a worker starts it, or with its download stopped.
  std::uint64_t queuedImageFrames = 2;
  double failedImageBackoff = 10;
  std::size_t freedSinceTrim = 0;  // bytes of textures freed since memory was last given back
  bool layerClosed = false;        // a layer went since memory was last given back
  std::unique_ptr<ImageWorkers> imageWorkers;
  // Pictures whose bytes are in and that are being decoded, or wait decoded for the main thread:
  // each is on screen a millisecond or two later (picturesArriving()).
  std::shared_ptr<std::atomic<int>> picturesDecoding = std::make_shared<std::atomic<int>>(0);
  // Pictures drawn on screen in this frame that are still loading, and those drawn out of sight
  // that wait for them.
  int picturesLoadingOnScreen = 0;
  std::vector<std::string> picturesOutOfSight;

  double now() const;
  Layer* topLayer() { return layers.empty() ? nullptr : &layers.back(); }
  Layer& currentLayer() { return layers[static_cast<std::size_t>(drawingLayer)]; }
  std::string scoped(std::string_view id) const;
  void record(Element element);
  // Registers a focusable of the drawing layer; returns whether it has the focus.
  bool registerFocusable(const std::string& id, const Rect& rect, bool enabled, bool preferred);
  // What the clips pushed from `depth` on let show: all of the plane where none was.
  Rect pushedClipsFrom(std::size_t depth) const;
  // After the top layer was drawn: its focus where the focus rules put it (the item requested,
  // the one given back, a stand-in for one that went) and the first queued arrow applied.
  void resolveFocus(const ScreenPtr& focusTarget);
  // An opaque background drawn over `area` of the drawing layer: the items the layer drew there
  // before it are hidden (the tab bar under a page pushed over a tab). They no longer take the
  // focus (a move, the layer's default item, a pointer), and a focus resting on one goes into
  // the screen that covers it.
  void coverDrawnItems(const Rect& area);
  // Those backgrounds in the frame being drawn, each with how many of the frame's focusables lie
  // under it: an item it covers in part takes no click there.
  struct Cover {
    Rect area;
    std::size_t over = 0;
  };
  std::vector<Cover> covers;
  // The item of the top layer the viewer sees at `at` in the frame drawn last: the one drawn last
  // there, where neither its regions clip it nor a background drawn after it covers it. None on
  // blank space.
  const Focusable* itemAt(Vec2 at) const;
  // The items of the top layer hidden so in the frame drawn last and in the one being drawn: a
  // hidden item does not take a layer's empty focus as it is drawn (its preferred tab would, and
  // the frame it asks for would find the focus empty again, and ask for another, for ever).
  std::set<std::string> hiddenBefore, hiddenNow;
  bool consumeActivation(const std::string& id);
  bool consumeLongPress(const std::string& id);
  const FontFace& face(float size, bool bold) const;
  // Runs what was posted to the main queue; a failing task is logged and wants another frame.
  // Returns how many ran (at least one when one failed).
  int drainMainQueue();
  void defer(std::function<void()> change) { deferred.push_back(std::move(change)); wantFrame = true; }
  void removeLayersFrom(std::size_t index, bool runBindings);
  std::size_t findLayer(const std::string& id) const;
  void drawAlert(Layer& layer);
  // Lays out what follows inside `area` of a layer covering `bounds`: the cursor goes to its
  // top left corner, and new lines start at its left edge rather than the window's.
  void beginLayerArea(const Rect& bounds, const Rect& area);
  // The entry for `url`, loading it when new; `drawn` is the size in points it is drawn at.
  // A picture drawn out of sight (`onScreen` false: a card beyond the edge of its row) is asked
  // for at the end of a frame that has no picture on screen loading, so that the screenful the
  // viewer looks at does not share the network and the CPU with those further on.
  ImageEntry* image(const std::string& url, Vec2 drawn, bool onScreen = true);
  void startImageLoad(const std::string& url, ImageEntry& entry);
  void finishImage(ImageEntry& entry, const DecodedImage& decoded, bool reduced);
  void evictImages();
  void forgetStaleImages();
  void dropImage(std::map<std::string, ImageEntry>::iterator it);
  // Hands freed heap back to the system once enough was freed (on a worker: it takes a while).
  void returnFreedMemory();
  void putImage(const std::string& key, const DecodedImage& image);
};

Runtime::Impl& rt();  // the runtime drawing the current frame (asserts one is)
Runtime::Impl* currentRuntime();

}  // namespace tavek::ui
