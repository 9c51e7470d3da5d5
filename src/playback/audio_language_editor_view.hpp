#pragma once
// The sheet where a viewer names the language of a contributed file's audio tracks: one row per
// track with a language picker over LanguageCode::allCodes(). Only a track the analysis left
// undefined ("und", any case) can be changed. Save hands back every track in input order; Cancel
// hands back nothing. The editor never closes itself: its presenter does, in those callbacks.
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "backend/media_asset.hpp"
#include "playback/language_code.hpp"
#include "ui/core.hpp"

namespace tavek::playback {

using backend::AudioStream;

class AudioLanguageEditorView : public ui::Screen {
 public:
  AudioLanguageEditorView(std::vector<AudioStream> audioStreams,
                          std::function<void(const std::vector<AudioStream>&)> onSave, std::function<void()> onCancel);
  // The editor in a navigation stack that shows its title, as a sheet holds it.
  static ui::ScreenPtr make(std::vector<AudioStream> audioStreams,
                            std::function<void(const std::vector<AudioStream>&)> onSave,
                            std::function<void()> onCancel);

  void body() override;
  std::string title() const override;
  void onAppear() override;

  const std::vector<AudioStream>& audioStreams() const { return audioStreams_; }
  const std::vector<AudioStream>& editedLanguages() const { return editedLanguages_; }
  // Whether the row of this input track may be changed (decided by the input, not the edits).
  static bool isEditable(const AudioStream& stream);

  // The two directions of a row's picker binding.
  LanguageCode language(std::size_t index);
  void setLanguage(std::size_t index, const LanguageCode& language);
  void updateAudioLanguage(std::size_t index, const std::string& code);
  // Refills the working copy from the input when it is empty or of another length.
  void forceUpdateEditedLanguages();

  void save();
  void cancel();

 private:
  void row(std::size_t index);
  void picker();

  std::vector<AudioStream> audioStreams_;
  std::function<void(const std::vector<AudioStream>&)> onSave_;
  std::function<void()> onCancel_;
  std::vector<AudioStream> editedLanguages_;
  bool showingPicker_ = false;
  std::optional<std::size_t> pickerIndex_;
};

}  // namespace tavek::playback
