#pragma once
// The one queue of input that came before the frame that draws what the input before it changed.
// Keys, characters and the pointer come faster than frames on a busy box or under a quick typist:
// the Enter that ends an edit, then the first letter for the next field; the press that opens a
// sign-in, then the user name. Each such entry waits here, in the order it came, and acts only once
// a frame has drawn all that the entry before it brought (the edit ended and the focus moved on, the
// screen opened with its focus placed), so a burst ends where the same input one at a time ends.
// Input that comes when nothing waits acts at once, as a key at a person's pace always did.
#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "ui/core.hpp"
#include "ui/runtime.hpp"

namespace tavek::ui {

struct Input {
  enum class Kind { keyDown, keyUp, text, mouseMove, mouseButton };
  Kind kind = Kind::keyDown;
  // What a key does is decided when it acts: `remote` where no edit is open, `edit` in one. A key
  // with no `edit` does nothing in an edit, but for a Back, which ends it keeping the text.
  std::optional<RemoteKey> remote;
  std::optional<EditKey> edit;
  bool repeat = false;  // the platform's repeat of a held key
  bool down = false;    // a mouse button
  std::string text;     // characters typed
  // Where a pointer's move goes; for a mouse button, where the pointer was when it came, so that a
  // click acts where it was made whichever moves before it waited or were dropped.
  Vec2 position{};
  // When Tavek read it, by the runtime's clock: a hold is timed by when its keys were read, not by
  // when they act, and a long press due before an entry was read acts before it.
  double at = 0;

  bool isArrow() const {
    return kind == Kind::keyDown && remote &&
           (*remote == RemoteKey::up || *remote == RemoteKey::down || *remote == RemoteKey::left ||
            *remote == RemoteKey::right);
  }
};

class InputQueue {
 public:
  // No input past a bound takes another's place: it is dropped whole (a click with its moves and
  // release), and so is all that comes behind it but releases, until the queue has drained, since
  // what comes behind was aimed at what it would have done.
  // Arrows: at most this many pressed wait, and a held arrow's repeats pile up only while fewer
  // arrows than this wait in all, so it stops soon after it is let go; a repeat past it goes alone,
  // so the press after the release still acts, an arrow too.
  static constexpr std::size_t kMaxArrows = 8;
  // Other key presses (select, Back, refresh): past this many, a key is dropped (the runtime acts a
  // refresh at once). A click waits only while fewer presses than this wait, keys and clicks
  // together; keys count against it alone, so that a key behind a pile of clicks under the bound
  // is not lost.
  static constexpr std::size_t kMaxPresses = 40;
  // Other entries (a held key's repeats, the keys only an edit takes, a pointer's moves): past it a
  // repeat or a move goes alone.
  static constexpr std::size_t kMaxEntries = 256;
  // Characters typed, in all.
  static constexpr std::size_t kMaxTextBytes = 64 * 1024;

  bool empty() const { return entries_.empty(); }
  const Input& front() const { return entries_.front(); }
  Input pop();
  // Characters typed in a run make one entry, and a pointer's moves in a row one move. Returns false
  // where the entry was dropped by a bound, or behind what a bound dropped. A key's release is always
  // kept: a press whose release was dropped would hold the select down.
  bool push(Input input);
  // Whether `input` is the rest of a click dropped by the bound (a move while it is held, its
  // release): it goes with the click, whether or not anything waits by the time it comes.
  bool restOfDroppedClick(const Input& input);

 private:
  // Drops what was pushed, and all but releases behind it until the queue has drained.
  bool dropWithWhatFollows();
  std::deque<Input> entries_;
  std::size_t arrows_ = 0;         // arrows, a held one's repeats among them
  std::size_t pressedArrows_ = 0;  // arrows pressed, counted against kMaxArrows
  std::size_t keys_ = 0;    // key presses counted against kMaxPresses
  std::size_t clicks_ = 0;  // clicks' presses
  std::size_t textBytes_ = 0;
  bool droppingClick_ = false;  // a click's press was dropped: its moves and release go too
  bool droppingBehind_ = false;  // a press was dropped: what comes behind it goes too, until drained
};

}  // namespace tavek::ui
