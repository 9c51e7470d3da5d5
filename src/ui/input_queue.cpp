// Remote, keyboard and pointer input: where each key waits and why, and what it does when it acts.
#include "ui/input_queue.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <utility>

#include "ui/runtime_internal.hpp"

namespace tavek::ui {

namespace {

bool isClick(const Input& input) { return input.kind == Input::Kind::mouseButton && input.down; }

// A key press that counts against the bound of presses: a held key's repeats and the keys only an
// edit takes (which do nothing elsewhere) count only against the bound of entries, so that a select
// held through a stall, or Home pressed on a list, does not crowd out the Back behind it.
bool isCountedKey(const Input& input) {
  return input.kind == Input::Kind::keyDown && !input.isArrow() && !input.repeat && input.remote.has_value();
}

bool isRelease(const Input& input) {
  return input.kind == Input::Kind::keyUp || (input.kind == Input::Kind::mouseButton && !input.down);
}

bool isMove(const Input& input) { return input.kind == Input::Kind::mouseMove; }

// The move the window sends before a button, telling where the button was pressed.
bool isMoveTo(const Input& input, Vec2 position) { return isMove(input) && input.position == position; }

}  // namespace

Input InputQueue::pop() {
  Input input = std::move(entries_.front());
  entries_.pop_front();
  if (input.isArrow()) {
    --arrows_;
    if (!input.repeat) --pressedArrows_;
  } else if (isCountedKey(input)) --keys_;
  else if (isClick(input)) --clicks_;
  textBytes_ -= input.text.size();
  if (entries_.empty()) droppingBehind_ = false;
  return input;
}

bool InputQueue::push(Input input) {
  if (droppingBehind_ && !isRelease(input)) {
    droppingClick_ = droppingClick_ || isClick(input);
    return false;
  }
  if (input.kind == Input::Kind::text) {
    // Text is bounded by its bytes, not by entries: the releases between typed letters keep them apart.
    if (textBytes_ + input.text.size() > kMaxTextBytes) return dropWithWhatFollows();
    textBytes_ += input.text.size();
    if (!entries_.empty() && entries_.back().kind == Input::Kind::text) {
      entries_.back().text += input.text;
      return true;
    }
    entries_.push_back(std::move(input));
    return true;
  }
  if (isMove(input) && !entries_.empty() && isMove(entries_.back())) {
    entries_.back().position = input.position;
    return true;
  }
  if (input.isArrow()) {
    // A held arrow's repeat goes alone: the viewer lets go once the focus is where it should be,
    // and the press after the release is aimed at where the kept repeats lead. So repeats leave
    // the arrows pressed their own room.
    if (input.repeat && arrows_ >= kMaxArrows) return false;
    if (!input.repeat && pressedArrows_ >= kMaxArrows) return dropWithWhatFollows();
    ++arrows_;
    if (!input.repeat) ++pressedArrows_;
  } else if (isCountedKey(input)) {
    if (keys_ >= kMaxPresses) {
      // (A refresh past the bound acts at once: nothing behind it misses what it does.)
      return input.remote == RemoteKey::refresh ? false : dropWithWhatFollows();
    }
    ++keys_;
  } else if (isClick(input)) {
    if (keys_ + clicks_ >= kMaxPresses) {
      if (!entries_.empty() && isMoveTo(entries_.back(), input.position)) entries_.pop_back();
      droppingClick_ = true;
      return dropWithWhatFollows();
    }
    ++clicks_;
  } else if (input.kind != Input::Kind::keyUp && input.kind != Input::Kind::mouseButton &&
             entries_.size() >= kMaxEntries) {
    // A held key's repeat and a pointer's move go alone: a click carries where it was made, and the
    // viewer lets a held key go once it has done enough. A Home or a Delete moves the caret or the
    // text that the typing behind it was aimed at.
    return input.repeat || isMove(input) ? false : dropWithWhatFollows();
  }
  entries_.push_back(std::move(input));
  return true;
}

bool InputQueue::dropWithWhatFollows() {
  // (With nothing waiting, the queue has drained already: what comes next acts as it comes.)
  droppingBehind_ = !entries_.empty();
  return false;
}

bool InputQueue::restOfDroppedClick(const Input& input) {
  if (!droppingClick_) return false;
  if (input.kind == Input::Kind::mouseMove) return true;
  if (input.kind != Input::Kind::mouseButton) return false;
  droppingClick_ = false;
  return !input.down;  // (a press with no release before it is a click of its own)
}

// ---- arrival -----------------------------------------------------------------------------------

void Runtime::keyDown(RemoteKey key, bool repeat) {
  // A remote's keys mean in an edit what their names say (select is the edit's Enter).
  std::optional<EditKey> edit;
  if (key == RemoteKey::left) edit = EditKey::left;
  if (key == RemoteKey::right) edit = EditKey::right;
  if (key == RemoteKey::select && !repeat) edit = EditKey::enter;
  this->key(key, edit, repeat);
}

namespace {

Input inputOf(Input::Kind kind) {
  Input input;
  input.kind = kind;
  return input;
}

}  // namespace

void Runtime::key(std::optional<RemoteKey> remote, std::optional<EditKey> edit, bool repeat) {
  Input input = inputOf(Input::Kind::keyDown);
  input.remote = remote;
  input.edit = edit;
  input.repeat = repeat;
  impl_->takeInput(std::move(input));
}

void Runtime::keyUp(RemoteKey key) {
  Input input = inputOf(Input::Kind::keyUp);
  input.remote = key;
  impl_->takeInput(std::move(input));
}

void Runtime::editKey(EditKey key, bool repeat) { this->key(std::nullopt, key, repeat); }

void Runtime::backspace(bool repeat) { key(RemoteKey::back, EditKey::backspace, repeat); }

void Runtime::textInput(std::string_view utf8) {
  if (utf8.empty()) return;
  Input input = inputOf(Input::Kind::text);
  input.text = std::string(utf8);
  impl_->takeInput(std::move(input));
}

void Runtime::mouseMove(Vec2 position) {
  impl_->pointer = position;
  Input input = inputOf(Input::Kind::mouseMove);
  input.position = position;
  impl_->takeInput(std::move(input));
}

void Runtime::mouseButton(bool down) {
  Input input = inputOf(Input::Kind::mouseButton);
  input.down = down;
  input.position = impl_->pointer;
  impl_->takeInput(std::move(input));
}

// An edit about to open (characters typed on a field) takes the keys behind them, as it will once open.
bool Runtime::isEditingText() const { return impl_->editing(); }

bool Runtime::Impl::editing() const { return (!editingField.empty() || !startEditing.empty()) && !editEnding(); }

bool Runtime::Impl::editEnding() const {
  if (editingField.empty() && startEditing.empty()) return false;
  if (stopEditing || endingKeyFed) return true;
  return std::any_of(editInput.begin(), editInput.end(), [](const EditInput& e) {
    return e.text.empty() && (e.key == EditKey::enter || e.key == EditKey::escape);
  });
}

void Runtime::Impl::takeInput(Input in) {
  in.at = now();
  if (waiting.restOfDroppedClick(in)) return;
  if (waiting.empty()) {
    // A long press due before this input came acts before it, though no frame came between.
    if (longPressDueBy(in.at) && settled()) fireLongPress();
    if (mayAct(in)) {
      act(in);
      return;
    }
  }
  wantFrame = true;
  // (A refresh past the bound, or behind what it dropped, acts at once, as it did before keys waited.)
  if (!waiting.push(in) && in.remote == RemoteKey::refresh && !in.repeat && !editing()) pendingRefresh = true;
}

// ---- when it acts ------------------------------------------------------------------------------

// Nothing of the input that acted so far is still to be drawn: a frame drew it, and the frame drawn
// last asked for no other. A screen that changes in every frame (ten frames in a row) never asks
// for none: there, three frames after all that came before acted are as settled as it gets.
bool Runtime::Impl::settled() const {
  if (!nothingToAct() || framesSinceInput < 1) return false;
  // (An arrow's move is drawn by the one frame after it: a held arrow goes on a row a frame.)
  return lastFrameQuiet ||
         (unquietFrames >= kUnquietScreen && (lastInputMoved || framesSinceInput >= kFramesOnAnUnquietScreen));
}

bool Runtime::Impl::nothingToAct() const {
  return !pressToAct() && startEditing.empty() && editInput.empty() && !stopEditing &&
         (editingField.empty() || editActive);
}

bool Runtime::Impl::pressToAct() const {
  return pendingMove || !pendingActivate.empty() || !pendingLongPress.empty() || pendingBack || pendingRefresh ||
         mouseClicked || !deferred.empty();
}

bool Runtime::Impl::mayAct(const Input& in) const {
  if (settled()) return true;
  // Keys and characters for an edit that is open (or opening) and not ending go to it in order,
  // the field taking them one a frame, unless a press or a click before them is still to act.
  if ((in.kind == Input::Kind::keyDown || in.kind == Input::Kind::text) && editing() && !pressToAct()) return true;
  // A release that does nothing.
  if (in.kind == Input::Kind::keyUp) return in.remote != RemoteKey::select || !selectHeld || selectActedOnDown;
  return false;
}

bool Runtime::Impl::longPressDueBy(double time) const {
  return selectHeld && !longPressFired && time - selectDownAt >= kLongPressSeconds;
}

void Runtime::Impl::fireLongPress() {
  longPressFired = true;
  pendingLongPress = layers.back().focusedId;
  wantFrame = true;
  framesSinceInput = 0;
  lastInputMoved = false;
}

// At the end of a frame: what waits acts, in order, as far as the frame showed all that the input
// before it brought. A long press falls in its place among the entries, by time.
void Runtime::Impl::frameDrawn() {
  lastFrameQuiet = !wantFrame;
  // (Only frames that had nothing else to do count: an edit fed a key a frame is no change that never ends.)
  const bool nothingElse = nothingToAct();
  if (lastFrameQuiet) unquietFrames = 0;
  else if (nothingElse) ++unquietFrames;
  // (A move made as this frame ended is drawn by the next.)
  framesSinceInput = nothingElse && !std::exchange(focusMoved, false) ? framesSinceInput + 1 : 0;
  while (true) {
    if (longPressDueBy(waiting.empty() ? now() : waiting.front().at) && settled()) fireLongPress();
    if (waiting.empty() || !mayAct(waiting.front())) break;
    const Input next = waiting.pop();
    act(next);
    // An arrow moves now, from the item this frame drew focused: the next frame would draw the
    // same and move it at its end.
    if (!pendingMove) continue;
    const Focusable* current = findFocusable(focusables, layers.back().focusedId);
    if (current && current->enabled) {
      moveFocus();
      focusMoved = false;  // the next frame draws it
    }
  }
}

// What the input does, now. Whatever it changes is drawn by the next frame: input behind it waits
// for that frame (framesSinceInput).
void Runtime::Impl::act(const Input& in) {
  bool changes = true;
  switch (in.kind) {
    case Input::Kind::keyDown:
      if (editing()) editingKey(in);
      else changes = in.remote && remoteKey(*in.remote, in.repeat, in.at);
      break;
    case Input::Kind::keyUp:
      changes = keyReleased(in);
      break;
    case Input::Kind::text:
      typed(in.text);
      break;
    // Where the pointer is, and whether its button is down, shows nothing: a click acts where it is
    // let go, at the end of the next frame.
    case Input::Kind::mouseMove:
      mouse = in.position;
      changes = false;
      wantFrame = true;
      break;
    case Input::Kind::mouseButton:
      mouse = in.position;
      changes = mouseDown && !in.down;
      if (changes) mouseClicked = true;
      // (A press whose release never came is no part of the next click.)
      if (in.down) {
        pressAt = in.position;
        pressToPlace = true;
      }
      mouseDown = in.down;
      wantFrame = true;
      break;
  }
  if (changes) {
    wantFrame = true;
    framesSinceInput = 0;
    lastInputMoved = pendingMove.has_value();
  }
}

void Runtime::Impl::editingKey(const Input& in) {
  if (in.edit) queueEditKey(*in.edit, in.repeat, in.at);
  else if (in.remote == RemoteKey::back) stopEditing = true;  // ends the edit, keeping the text
}

bool Runtime::Impl::remoteKey(RemoteKey key, bool repeat, double at) {
  switch (key) {
    case RemoteKey::select: {
      if (repeat || selectHeld) return false;
      selectHeld = true;
      longPressFired = false;
      selectActedOnDown = false;
      selectDownAt = at;
      // An item that does nothing on a long press is pressed the moment the key goes down: the
      // viewer's hold is no reason to wait. One with a long press waits for the release, or for
      // half a second (nextDeadline), and asks for no frame meanwhile: the release right behind it
      // is not kept waiting for the pacing of a frame drawn for nothing.
      const std::string& focused = layers.back().focusedId;
      if (!focused.empty() && !longPressItems.count(focused)) {
        selectActedOnDown = true;
        longPressFired = true;  // nor does holding it on make it a long press
        pendingActivate = focused;
        return true;
      }
      return false;
    }
    case RemoteKey::back:
      if (repeat) return false;
      pendingBack = true;
      return true;
    case RemoteKey::refresh:
      if (repeat) return false;
      pendingRefresh = true;
      return true;
    default:
      pendingMove = key;
      return true;
  }
}

bool Runtime::Impl::keyReleased(const Input& in) {
  if (in.remote != RemoteKey::select || !selectHeld) return false;
  selectHeld = false;
  if (selectActedOnDown || longPressFired) return false;
  // Held half a second, it is a long press, though no frame came meanwhile to say so (a busy box).
  const bool longPress = in.at - selectDownAt >= kLongPressSeconds;
  (longPress ? pendingLongPress : pendingActivate) = layers.back().focusedId;
  return true;
}

void Runtime::Impl::typed(const std::string& text) {
  if (!editing()) {
    // Typing on a focused field starts editing it; a busy one opens no edit.
    const std::string& focused = layers.back().focusedId;
    if (focused.empty() || !fields.count(focused) || busyFields.count(focused)) return;
    startEditing = focused;
  }
  if (!editInput.empty() && !editInput.back().text.empty()) editInput.back().text.append(text);
  else editInput.push_back({EditKey::enter, text});
}

void Runtime::Impl::queueEditKey(EditKey key, bool repeat, double at) {
  // A held key's repeats keep the pace they always had: the field used to see the key down from
  // its press to its last repeat, and ImGui let a repeat through only where its own typematic
  // rate (io.KeyRepeatDelay, io.KeyRepeatRate) had a step between the two repeats' times. That
  // pace is kept here, since each press now reaches the field as a press of its own.
  if (repeat && heldEditKey && heldEditKey->key == key) {
    const double from = heldEditKey->last - heldEditKey->since, to = at - heldEditKey->since;
    heldEditKey->last = at;
    const ImGuiIO& io = context->IO;  // this runtime's, whichever is current
    if (to <= io.KeyRepeatDelay ||
        ImGui::CalcTypematicRepeatAmount(static_cast<float>(from), static_cast<float>(to), io.KeyRepeatDelay,
                                         io.KeyRepeatRate) <= 0)
      return;
  } else {
    heldEditKey = HeldEditKey{key, at, at};
  }
  editInput.push_back({key, {}});
}

}  // namespace tavek::ui
