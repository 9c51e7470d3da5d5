/*
 * Checks the table of language codes and the editor that lets a user name the language of audio
 * tracks marked as undefined. Most editor tests show the view in a UI harness, find its controls
 * by their visible text and record what the save and cancel callbacks receive. Edits stay in the
 * view's own list until saving hands the whole list back.
 */
#include "playback/audio_language_editor_view.hpp"

#include <gtest/gtest.h>

#include "platform/localization.hpp"
#include "ui/harness.hpp"
#include "ui/presentation.hpp"

namespace tavek::playback {
namespace {

// Tracks made here differ only in language, index and layout.
AudioStream track(std::string language, std::int64_t index, std::string layout = "stereo") {
  return AudioStream{"aac", 2, std::move(language), std::move(layout), "aac", 128000, index};
}

TEST(LanguageCodeTest, TableLookupIgnoresCaseAndFallsBackToUndefined) {
  // The editor test below takes the first entry as "und", so the order of the table matters as
  // well as its size.
  const auto& table = LanguageCode::allCodes();
  ASSERT_EQ(table.size(), 33u);
  EXPECT_EQ(table.front().code, "und");
  EXPECT_EQ(table.back().code, "vie");
  struct Case {
    const char* code;
    std::optional<std::string> found;
    // The name after falling back: "ces" is not treated as another spelling of "cze", so find
    // gives nothing and resolved gives Undefined.
    const char* resolvedName;
  } cases[] = {{"cze", "cze", "Czech"}, {"CZE", "cze", "Czech"}, {"Eng", "eng", "English"},
               {"ces", std::nullopt, "Undefined"}, {"", std::nullopt, "Undefined"}, {"und", "und", "Undefined"}};
  for (const auto& c : cases) {
    auto found = LanguageCode::find(c.code);
    EXPECT_EQ(found ? std::optional<std::string>(found->code) : std::nullopt, c.found) << c.code;
    EXPECT_EQ(LanguageCode::resolved(c.code).name, c.resolvedName) << c.code;
  }
  // Equality looks at the code alone; the name is only for display.
  EXPECT_EQ((LanguageCode{"cze", "Czech"}), (LanguageCode{"cze", "Tschechisch"}));
  EXPECT_NE((LanguageCode{"cze", "Czech"}), (LanguageCode{"slo", "Czech"}));
}

class AudioLanguageEditorTest : public ::testing::Test {
 protected:
  // Controls are looked up by their English labels, so the language has to be fixed before a view
  // is built.
  void SetUp() override { platform::setUiLanguage("en"); }
  void TearDown() override { platform::setUiLanguage(""); }

  // The callbacks write into this fixture, so the view must not call them after the test has
  // ended. Settling comes last, so that the elements are ready to be read.
  std::shared_ptr<AudioLanguageEditorView> show(std::vector<AudioStream> tracks) {
    editor = std::make_shared<AudioLanguageEditorView>(
        std::move(tracks), [this](const std::vector<AudioStream>& edited) { saved.push_back(edited); },
        [this] { ++cancels; });
    h.setRoot(std::make_shared<ui::NavigationStack>(editor));
    h.settle();
    return editor;
  }
  // Returns copies taken at the time of the call, so call it again after an edit. Disabled pickers
  // are included, as they can still take the focus.
  std::vector<ui::Element> pickers() const {
    std::vector<ui::Element> found;
    for (const auto& e : h.elements())
      if (e.label == "Language" && e.focusable) found.push_back(e);
    return found;
  }

  ui::Harness h;
  std::shared_ptr<AudioLanguageEditorView> editor;
  std::vector<std::vector<AudioStream>> saved;
  int cancels = 0;
};

TEST_F(AudioLanguageEditorTest, OnlyUndefinedTracksCanBeChanged) {
  show({track("und", 0), track("UnD", 1), track("", 2), track("eng", 3, "5.1"), track("CZE", 4), track("undefined", 5)});
  EXPECT_TRUE(h.shows("Edit Audio Languages"));
  EXPECT_TRUE(h.shows("Track 3: 5.1"));
  const auto rows = pickers();
  ASSERT_EQ(rows.size(), 6u);
  // Only "und" in any letter case can be edited. An empty or unknown code is also shown as
  // Undefined, yet stays locked.
  const bool editable[] = {true, true, false, false, false, false};
  const char* shown[] = {"Undefined (und)", "Undefined (und)", "Undefined (und)", "English (eng)", "Czech (cze)",
                         "Undefined (und)"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].enabled, editable[i]) << i;
    EXPECT_EQ(rows[i].value, shown[i]) << i;
  }
}

TEST_F(AudioLanguageEditorTest, PickingWritesTheLowerCaseCodeAndSaveHandsBackEveryTrack) {
  const std::vector<AudioStream> input = {track("UND", 0), track("eng", 1)};
  show(input);
  // Both tracks have a picker with this label; the focus lands on the first, which is the editable
  // one.
  ASSERT_TRUE(h.focusOn("Language"));
  h.select();  // the picker opens
  ASSERT_TRUE(h.focusOn("Czech (cze)"));
  h.select();
  EXPECT_EQ(pickers()[0].value, "Czech (cze)");
  EXPECT_TRUE(pickers()[0].enabled);  // editability follows the input track, not the edit

  // Choosing "und" again writes it back in lower case.
  editor->setLanguage(0, LanguageCode::allCodes().front());
  EXPECT_EQ(editor->editedLanguages()[0].audioLanguage, "und");
  editor->setLanguage(0, *LanguageCode::find("slo"));

  ASSERT_TRUE(h.focusOn("Save"));
  h.select();
  ASSERT_EQ(saved.size(), 1u);
  // Starts from the input, so the comparison also shows that the second track comes back
  // unchanged.
  std::vector<AudioStream> expected = input;
  expected[0].audioLanguage = "slo";
  EXPECT_EQ(saved[0], expected);
  EXPECT_EQ(cancels, 0);

  ASSERT_TRUE(h.focusOn("Cancel"));
  h.select();
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(saved.size(), 1u);
}

TEST_F(AudioLanguageEditorTest, EmptyInputAndOutOfRangeWrites) {
  show({});
  EXPECT_TRUE(h.shows("Audio Languages"));
  EXPECT_TRUE(h.shows("Only 'und' (undefined) languages can be changed. Select from standard language codes."));
  EXPECT_TRUE(pickers().empty());
  // Saving with no tracks still calls back, once, with an empty list.
  editor->save();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].empty());

  // Never shown and given no callbacks: only its list of languages is used here.
  auto two = std::make_shared<AudioLanguageEditorView>(std::vector<AudioStream>{track("und", 0), track("und", 1)},
                                                       nullptr, nullptr);
  two->setLanguage(5, *LanguageCode::find("eng"));  // dropped
  // Reading past the end gives "und" instead of failing.
  EXPECT_EQ(two->language(5).code, "und");
  two->setLanguage(1, *LanguageCode::find("eng"));
  EXPECT_EQ(two->editedLanguages()[1].audioLanguage, "eng");
  two->forceUpdateEditedLanguages();  // same length: the edit stays
  EXPECT_EQ(two->language(1).code, "eng");
}

}  // namespace
}  // namespace tavek::playback
