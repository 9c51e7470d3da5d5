#pragma once
// Contributing a Webshare file to a title from the stream results screen: the file identifier is
// taken from a link, resolved to the file's address through Webshare, analysed by the backend,
// its undefined audio languages named in the editor sheet, and the stream facts saved through the
// legacy stream API and (when the backend knows the title) the backend's REST API; reward coins
// are counted only when every save succeeded. Also the screen's handling of the download
// notifications. Every outcome reaches the viewer as the screen's notice.
//
// One contribution object serves one results screen; it holds at most one run at a time.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backend/media_asset.hpp"
#include "backend/video_analysis.hpp"
#include "platform/notifications.hpp"
#include "playback/web_share_results_view.hpp"
#include "streams/stream_provider.hpp"

namespace tavek::backend {
class OmbexApiService;
}
namespace tavek::streams {
class MediaSearchAPI;
}
namespace tavek::webshare {
class WebShareService;
}

namespace tavek::playback {

using backend::AudioStream;
using backend::MediaAssetInfo;
using backend::VideoAnalysisResponse;

// What a contribution needs of the coordinator; read on the main thread when a run starts.
struct ContributionApp {
  std::function<std::shared_ptr<webshare::WebShareService>()> webshareService;
  std::function<std::shared_ptr<backend::OmbexApiService>()> ombexService;
  std::function<std::shared_ptr<streams::MediaSearchAPI>()> media;
  std::function<std::optional<std::string>()> tmdbUsername;
  std::function<std::string()> selectedLanguage;
  // Scores a saved contribution against the title's known streams and stores the coins
  // (the coordinator passes RewardsCoordinator::addRewards). Called on the main thread.
  std::function<void(const MediaAssetInfo&, const std::vector<OmbexMovieStream>&)> addRewards;
};

// The title facts of the screen a run saves for.
struct ContributionTitle {
  std::int64_t movieID = 0;
  std::optional<streams::TraktIds> traktIDs;
  streams::MediaEntryType type = streams::MediaEntryType::movie;
  std::optional<std::int64_t> seasonNumber;
  std::optional<std::int64_t> episodeNumber;
  std::vector<OmbexMovieStream> ombexResults;
};

// The stream record of a contributed file, as the legacy save sends it: `titleId` is the legacy
// title id, `ffprobeData` the whole analysis.
MediaAssetInfo contributedStreamRecord(const VideoAnalysisResponse& analysis, const std::vector<AudioStream>& audioStreams,
                                       std::int64_t legacyTitleId, const std::string& ident,
                                       const ContributionTitle& title, std::optional<std::int64_t> episodeID,
                                       const std::optional<std::string>& user);

// The title identifiers a run searches with: the screen's, with the CSFD id replaced by the typed
// one when that (trimmed) is a whole number; otherwise the screen's CSFD id stays.
std::optional<streams::TraktIds> titleIdentifiers(const std::optional<streams::TraktIds>& traktIDs,
                                                  const std::optional<std::string>& csfdID);

class WebshareContribution : public std::enable_shared_from_this<WebshareContribution> {
 public:
  static constexpr const char* kWebshareHost = "webshare.cz";
  static constexpr std::int64_t kAnalysisTimeout = 120;
  static constexpr const char* kSuccessNotice = "Webshare link added successfully with updated audio streams";
  static constexpr const char* kFailurePrefix = "Failed to process Webshare link: ";
  static constexpr const char* kBusyNotice = "A Webshare link is already being processed";
  static constexpr const char* kInvalidIdentNotice = "Failed to process Webshare link: invalid file identifier";

  static std::shared_ptr<WebshareContribution> make(ContributionApp app);

  // The actions of the results screen's seam: following the download notifications while the
  // screen shows, and the audio-language editor sheet. Download, mark as correct and the add-link
  // form's Add stay without an action, so they show "Unavailable on Light Mode".
  ContributionActions actions();

  // The file identifier in a Webshare file address ("…webshare.cz/#/file/<ident>/…"), else the
  // text itself; the text is trimmed and the host is found whatever its case.
  static std::string extractIdent(const std::string& text);
  // Only letters and digits reach Webshare.
  static bool isValidIdent(const std::string& ident);

  // Main thread. Starts one run: file address, analysis, then the editor (when a track's language
  // is undefined) or the save. Refused with a notice while another run is active or when the
  // identifier is not valid. The run takes its identifier, CSFD id and title facts now.
  bool processWebshareLink(WebShareResultsView& view, const std::string& ident, streams::StreamProvider provider,
                           const std::optional<std::string>& csfdID);
  // Main thread. Saves a file already analysed, with the screen's current identifier and CSFD id
  // (a run of its own; refused while another is active).
  bool saveWithUpdatedAudioStreams(WebShareResultsView& view, const VideoAnalysisResponse& analysis,
                                   const std::vector<AudioStream>& audioStreams);
  bool isRunning() const { return running_; }
  // The tracks waiting in the editor, while the editor waits.
  const std::optional<std::vector<AudioStream>>& audioStreamsToEdit() const { return audioStreamsToEdit_; }
  // The editor's answers (main thread).
  void editorSaved(WebShareResultsView& view, const std::vector<AudioStream>& audioStreams);
  void editorCancelled(WebShareResultsView& view);

  // Notification handlers (main thread).
  static void handleDownloadCompleted(WebShareResultsView& view, const platform::Notification& notification);
  static void handleDownloadProgress(WebShareResultsView& view, const platform::Notification& notification);
  static void exportSucceeded(WebShareResultsView& view);
  static void exportCancelled(WebShareResultsView& view);

  void appeared(WebShareResultsView& view);
  void disappeared(WebShareResultsView& view);
  void overlays(WebShareResultsView& view);

 private:
  struct Run;
  explicit WebshareContribution(ContributionApp app);
  std::shared_ptr<Run> newRun(WebShareResultsView& view, const std::string& ident, const std::optional<std::string>& csfdID);
  void start(std::shared_ptr<Run> run, std::function<void(Run&)> work);
  void analyse(Run& run, streams::StreamProvider provider);
  void save(Run& run);
  void finish(const std::shared_ptr<Run>& run);

  ContributionApp app_;
  bool running_ = false;
  std::shared_ptr<Run> waitingForEditor_;
  std::optional<std::vector<AudioStream>> audioStreamsToEdit_;
  platform::ObserverToken completedObserver_;
  platform::ObserverToken progressObserver_;
};

}  // namespace tavek::playback
