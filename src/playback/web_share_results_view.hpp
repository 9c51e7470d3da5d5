#pragma once
// The stream results screen: the files found for one movie or episode, one row each. Pressing a
// row asks the presenting detail screen's model for the file's link and hands it to the first
// installed player (Infuse, VLC, IINA); the presenter hears about it (its watch statistic)
// only once a player got the link. A long press presents the row's menu (mark as correct,
// download); the bar's plus symbol opens the add-by-link form. Every outcome the viewer should
// know of shows for three seconds in the message bubble.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "playback/players.hpp"
#include "playback/web_share_searchable.hpp"
#include "platform/url.hpp"
#include "streams/legacy_records.hpp"
#include "streams/ombex_movie_stream.hpp"
#include "streams/trakt_ids.hpp"
#include "ui/core.hpp"
#include "ui/presentation.hpp"

namespace tavek::playback {

using streams::OmbexMovieStream;

// One found file: the host's logo, the cleaned-up name (one line), the description (wrapping),
// a play symbol, and a thin download-progress strip that keeps its height when idle.
struct FileRowView {
  OmbexMovieStream file;
  bool isDownloading = false;
  float downloadProgress = 0;
  std::function<void()> onDownload;
  std::function<void()> onMarkAsCorrect;
  bool isBusy = false;  // its link is being looked up: a spinner stands in for the play symbol

  static constexpr float logoSize = 60;
  static constexpr float verticalInset = 8;
  static constexpr float stripHeight = 3;

  // The row's own menu: "mark_as_correct" (Webshare files only), "Download", "Cancel".
  std::vector<ui::AlertButton> menuEntries() const;
  float height(float width) const;
  void draw(const ui::Rect& rect, float focusProgress) const;
};

// The message bubble: the text verbatim, centred over `area`, on the adaptive background.
void messageOverlay(const std::string& message, const ui::Rect& area);

class WebShareResultsView;

// The contribution flows (download, mark as correct, add by link) plug in here; an empty action
// shows "Unavailable on Light Mode".
struct ContributionActions {
  std::function<void(WebShareResultsView&, const OmbexMovieStream&)> download;
  std::function<void(WebShareResultsView&, const OmbexMovieStream&)> markAsCorrect;
  std::function<void(WebShareResultsView&, const std::string& urlText, const std::string& csfdID)> addLink;
  // The screen came on screen / went off screen (the download notifications are followed then).
  std::function<void(WebShareResultsView&)> appeared;
  std::function<void(WebShareResultsView&)> disappeared;
  // Drawn over the screen each frame (the audio-language editor sheet, say).
  std::function<void(WebShareResultsView&)> overlays;
};

struct WebShareResultsInput {
  std::string movieTitle;
  std::int64_t movieID = 0;
  std::optional<streams::TraktIds> traktIDs;
  std::vector<OmbexMovieStream> results;       // listed in this order
  std::vector<OmbexMovieStream> ombexResults;  // kept for the contribution flows, not listed
  std::shared_ptr<WebShareSearchable> viewModel;  // the wrapper of the detail view model
  std::optional<std::int64_t> seasonNumber;
  std::optional<std::int64_t> episodeNumber;
  streams::MediaEntryType type = streams::MediaEntryType::movie;
  std::function<void(const OmbexMovieStream&)> onSelectStream;
};

class WebShareResultsView : public ui::Screen {
 public:
  static constexpr const char* unavailableNotice = "Unavailable on Light Mode";
  static constexpr double messageSeconds = 3.0;

  WebShareResultsView(WebShareResultsInput input, Players players = Players::system(),
                      ContributionActions contribution = {});
  // The screen in a navigation stack that shows its title, as the detail screens present it.
  static ui::ScreenPtr make(WebShareResultsInput input, Players players = Players::system(),
                            ContributionActions contribution = {});

  void body() override;
  std::string title() const override { return input_.movieTitle; }
  // The add-by-link control: the blue "plus.circle.fill" symbol at the bar's leading edge.
  std::vector<ui::BarItem> leadingBarItems() override;
  void onAppear() override;
  void onDisappear() override;

  const WebShareResultsInput& input() const { return input_; }

  // State the contribution flows work on.
  std::set<std::string> downloadingFiles;
  std::map<std::string, float> downloadProgress;
  bool showingAudioLanguageEditor = false;
  std::string currentIdent;
  std::optional<std::string> currentCSFDID;

  // Shows a notice in the bubble for three seconds from now (a new one restarts the time).
  void showMessage(std::string message);
  const std::optional<std::string>& downloadMessage() const { return downloadMessage_; }
  // The press of a row; ignored while an earlier lookup runs.
  void choose(const OmbexMovieStream& file);
  bool isLookingUp() const { return lookingUp_; }

  // What tells rows apart: two sources may use the same id, and one source may list two files
  // under one id with different hashes.
  static std::string rowKey(const OmbexMovieStream& file);

 private:
  enum class HandOff { started, noPlayer, failed };
  static HandOff handOff(const Players& players, const platform::Url& link, std::int64_t movieID);
  void finishLookup(const std::optional<std::string>& notice);
  // The press of the row `key` (a repeated file's copies have keys of their own).
  void chooseRow(const OmbexMovieStream& file, const std::string& key);
  void drawList(const ui::Rect& area);
  void presentForm();
  void download(const OmbexMovieStream& file);
  void markAsCorrect(const OmbexMovieStream& file);

  WebShareResultsInput input_;
  Players players_;
  ContributionActions contribution_;

  std::optional<std::string> downloadMessage_;
  std::optional<double> messageShownAt_;
  bool lookingUp_ = false;
  std::optional<std::string> lookingUpRow_;  // the key of the pressed row, repeat suffix included
  bool showingAddAlert_ = false;
  std::string urlText_;
  std::string csfdID_;
};

// True when the text holds anything but white space and line breaks.
bool hasVisibleText(const std::string& text);

}  // namespace tavek::playback
