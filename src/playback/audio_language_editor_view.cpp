/*
 * Lets the user give a language to audio tracks whose language is undefined. The view holds the
 * streams it was given and an edited copy of them, matched by index: the first list decides which
 * rows exist and can be changed, the second holds the choices. A pressed row opens a dialog, the
 * chosen entry writes its code into the copy, and saving passes the whole copy to the callback.
 * Both lists must have the same length, and the read and write paths copy the originals again when
 * they find a mismatch.
 */
#include "playback/audio_language_editor_view.hpp"

#include <string>
#include <utility>

#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "ui/presentation.hpp"
#include "ui/resources.hpp"
#include "ui/widgets.hpp"

namespace tavek::playback {

namespace {

using platform::logDebug;

// Used for the row's value and for the dialog's entries, so a choice reads the same in both
// places: name "English" with code "en" gives "English (en)".
std::string optionLabel(const LanguageCode& language) {
  return platform::localized("%@ (%@)", {language.name, language.code});
}

void traceTracks(const std::vector<AudioStream>& tracks, platform::console::Words lead, bool quoted) {
  // Leaves before the loop so that no language is resolved when nothing would be logged.
  if (!platform::debugLogging()) return;
  for (std::size_t i = 0; i < tracks.size(); ++i) {
    // The track's language is the analysis reply's text: the trace names the code it stands for.
    const auto code = LanguageCode::consoleCode(LanguageCode::resolved(tracks[i].audioLanguage).code);
    logDebug(lead, i, ": track ", tracks[i].trackIndex, ", language: ", platform::console::Part::when(quoted, "'"), code,
             platform::console::Part::when(quoted, "'"));
  }
}

}  // namespace

// `editedLanguages_` is copied from the member, because the parameter has already been moved from.
// Members are initialised in the order of their declaration, so `audioStreams_` has to be declared
// before it.
AudioLanguageEditorView::AudioLanguageEditorView(std::vector<AudioStream> audioStreams,
                                                 std::function<void(const std::vector<AudioStream>&)> onSave,
                                                 std::function<void()> onCancel)
    : audioStreams_(std::move(audioStreams)),
      onSave_(std::move(onSave)),
      onCancel_(std::move(onCancel)),
      editedLanguages_(audioStreams_) {
  logDebug("🎬 AudioLanguageEditorView init:");
  logDebug("   📥 audioStreams count: ", audioStreams_.size());
  logDebug("   📝 editedLanguages will be initialized with count: ", editedLanguages_.size());
  traceTracks(audioStreams_, "   📼 Original stream ", true);
}

ui::ScreenPtr AudioLanguageEditorView::make(std::vector<AudioStream> audioStreams,
                                            std::function<void(const std::vector<AudioStream>&)> onSave,
                                            std::function<void()> onCancel) {
  return std::make_shared<ui::NavigationStack>(
      std::make_shared<AudioLanguageEditorView>(std::move(audioStreams), std::move(onSave), std::move(onCancel)));
}

std::string AudioLanguageEditorView::title() const { return platform::localized("Edit Audio Languages"); }

// Ignores case, so "UND" counts as well. row() passes the original stream, not the edited one, so
// a track stays editable after a language is chosen and the choice can be changed again before
// saving.
bool AudioLanguageEditorView::isEditable(const AudioStream& stream) {
  return platform::toLower(stream.audioLanguage) == "und";
}

void AudioLanguageEditorView::onAppear() {
  logDebug("👀 AudioLanguageEditorView onAppear:");
  logDebug("   📥 audioStreams count: ", audioStreams_.size());
  logDebug("   📝 editedLanguages count: ", editedLanguages_.size());
  // Changes nothing when the lists already match, so choices made earlier survive if the screen
  // appears again.
  forceUpdateEditedLanguages();
}

// Despite the name, it copies only when the lengths differ or the edited list is empty. When it
// does copy, all choices made so far are lost, so it must not be used as a general refresh.
void AudioLanguageEditorView::forceUpdateEditedLanguages() {
  if (editedLanguages_.size() == audioStreams_.size() && !editedLanguages_.empty()) return;
  logDebug("   🔧 Force updating editedLanguages");
  editedLanguages_ = audioStreams_;
  logDebug("   ✅ Force updated! editedLanguages count: ", editedLanguages_.size());
  traceTracks(editedLanguages_, "   📼 Stream ", false);
}

// Resolves the edited code into a full entry for display and does not change the stored code. A
// mismatch in length is repaired before the index is checked, so the repaired list is the one that
// gets read.
LanguageCode AudioLanguageEditorView::language(std::size_t index) {
  logDebug("📖 languageBinding GET for index ", index, ":");
  logDebug("   📝 editedLanguages count: ", editedLanguages_.size());
  logDebug("   📥 audioStreams count: ", audioStreams_.size());
  if (editedLanguages_.size() != audioStreams_.size()) {
    logDebug("   🚨 Proactive fix: editedLanguages count mismatch!");
    forceUpdateEditedLanguages();
  }
  if (index < editedLanguages_.size()) {
    LanguageCode result = LanguageCode::resolved(editedLanguages_[index].audioLanguage);
    if (platform::debugLogging())
      logDebug("   ✅ GET success: ", LanguageCode::consoleCode(result.code), " -> ", LanguageCode::consoleName(result.name));
    return result;
  }
  logDebug("   ❌ GET GUARD FAILED: index ", index, " >= editedLanguages.count ", editedLanguages_.size());
  // Gives the row something to show for an index out of range. front() needs the list of codes to
  // have at least one entry.
  return LanguageCode::allCodes().front();
}

// Only the code goes into the stream; the name is used just for the log line.
void AudioLanguageEditorView::setLanguage(std::size_t index, const LanguageCode& language) {
  if (platform::debugLogging())
    logDebug("📝 languageBinding SET for index ", index, ": ", LanguageCode::consoleName(language.name), " (",
             LanguageCode::consoleCode(language.code), ")");
  updateAudioLanguage(index, language.code);
}

void AudioLanguageEditorView::updateAudioLanguage(std::size_t index, const std::string& code) {
  logDebug("🔄 updateAudioLanguage called:");
  logDebug("   📊 Index: ", index);
  if (platform::debugLogging()) logDebug("   🎯 New value: ", LanguageCode::consoleCode(code));
  logDebug("   📝 editedLanguages count: ", editedLanguages_.size());
  logDebug("   📥 audioStreams count: ", audioStreams_.size());
  if (index < editedLanguages_.size()) {
    logDebug("✅ Guard passed, updating...");
    // Only the language changes. The track index, the channel layout and the other fields stay as
    // copied from the original stream.
    editedLanguages_[index].audioLanguage = code;
    if (platform::debugLogging())
      logDebug("✅ Updated! New value: ", LanguageCode::consoleCode(editedLanguages_[index].audioLanguage));
    return;
  }
  logDebug("❌ GUARD FAILED: index ", index, " >= editedLanguages.count ", editedLanguages_.size());
  logDebug("🚨 Emergency fix: Re-initializing editedLanguages from audioStreams");
  forceUpdateEditedLanguages();
  // The write is dropped either way: the picker shows the re-read value.
  if (index >= editedLanguages_.size()) logDebug("❌ Even emergency fix failed!");
}

// Hands over every track in its original order, including those that were not changed, so the
// receiver must not take the list for a set of differences. The check matters because calling an
// empty std::function throws. Leaving the screen is up to the callback.
void AudioLanguageEditorView::save() {
  if (onSave_) onSave_(editedLanguages_);
}

void AudioLanguageEditorView::cancel() {
  if (onCancel_) onCancel_();
}

// Draws the controls and acts on their presses in the same pass. The rest of the function uses the
// members after cancel() or save() returns, so the callbacks must not destroy the view while they
// run.
void AudioLanguageEditorView::body() {
  ui::fillBackground(ui::adaptiveBackground());
  ui::beginHStack(24);
  if (ui::button("cancel", platform::localized("Cancel"))) cancel();
  if (ui::button("save", platform::localized("Save"))) save();
  ui::endHStack();
  ui::vspace(24);

  ui::beginScroll("tracks", ui::Axis::vertical);
  ui::text(platform::localized("Audio Languages"),
           ui::TextOptions(ui::TextStyle::headline).colored(ui::Color::secondary()));
  ui::vspace(8);
  // Counts over the original streams, which is why row() can index them without a check.
  for (std::size_t i = 0; i < audioStreams_.size(); ++i) row(i);
  ui::vspace(16);
  ui::text(platform::localized("Only 'und' (undefined) languages can be changed. Select from standard language codes."),
           ui::TextOptions(ui::TextStyle::footnote).colored(ui::Color::secondary()));
  ui::endScroll();
  // Comes after the rows, so a press handled in row() opens the dialog in the same pass, and after
  // the end of the scroll area, so the dialog is not laid out inside it.
  picker();
}

void AudioLanguageEditorView::row(std::size_t index) {
  const AudioStream& stream = audioStreams_[index];
  // Each row uses the item name "language"; the scope with the row's index keeps them apart. The
  // index is used instead of the track number, which comes from the data and might repeat.
  ui::IdScope scope("track/" + std::to_string(index));
  ui::vspace(4);
  // The cast makes the argument match the "%lld" in the localised text.
  ui::text(platform::localized("Track %lld: %@", {static_cast<long long>(stream.trackIndex), stream.audioChannelLayout}),
           ui::TextOptions(ui::TextStyle::subheadline).colored(ui::Color::secondary()));
  ui::vspace(8);
  const std::string label = platform::localized("Language");
  const std::string shown = optionLabel(language(index));
  ui::ItemOptions options;
  // A track with a known language is still drawn, but disabled and in the secondary colour.
  options.enabled = isEditable(stream);
  options.label = label;
  options.value = shown;
  options.preferredFocus = index == 0;
  const bool pressed = ui::focusable(
      "language", {900, 64},
      [&](const ui::ItemContext& context) {
        const ui::RowLook look = ui::rowLook(context.focusProgress, ui::Color::wash(0.08f));
        ui::drawRect(context.rect, look.background, 10);
        const ui::Color ink = context.enabled ? look.primary : look.secondary;
        ui::drawText({context.rect.x + 20, context.rect.y + 14}, label, ui::TextStyle::body, ink);
        // The measured width aligns the value to the right with a margin of 20: with the right
        // edge at 1000 and a width of 100, it starts at 880.
        const float valueWidth = ui::measureText(shown, ui::TextStyle::body).x;
        ui::drawText({context.rect.right() - 20 - valueWidth, context.rect.y + 14}, shown, ui::TextStyle::body,
                     look.secondary);
      },
      options);
  // Tests `enabled` as well, so a press reported for a disabled row cannot open the dialog. The
  // index is stored along with the flag because picker() needs both.
  if (pressed && options.enabled) {
    pickerIndex_ = index;
    showingPicker_ = true;
  }
  ui::vspace(4);
}

void AudioLanguageEditorView::picker() {
  if (!showingPicker_ || !pickerIndex_) return;
  const std::size_t index = *pickerIndex_;
  ui::AlertSpec menu{platform::localized("Language"), {}, {}, {}};
  for (const auto& entry : LanguageCode::allCodes()) {
    // The action may run after this function has returned, so it holds its own copies of the index
    // and the entry. It also holds `this`, so the view must outlive the dialog.
    menu.buttons.push_back({optionLabel(entry), ui::AlertButton::Kind::normal,
                            [this, index, entry] { setLanguage(index, entry); }});
  }
  // Has no action, so cancelling leaves the track's language as it was.
  menu.buttons.push_back({platform::localized("Cancel"), ui::AlertButton::Kind::cancel, {}});
  ui::confirmationDialog("language-picker", showingPicker_, std::move(menu));
}

}  // namespace tavek::playback
