/*
 * Takes a Webshare ident through video analysis to a saved stream record, and shows download
 * notices on the same screen. processWebshareLink starts a worker on analyse, which continues into
 * save or, when a track's language is undefined, ends so that finish can open the editor;
 * editorSaved then starts another worker for save. finish publishes the outcome on the main
 * thread. running_ admits one run at a time and stays set while the editor waits. A Run is used by
 * the worker and the main thread in turn, which is why it has no lock.
 */
#include "playback/contribution.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "backend/ombex_api_service.hpp"
#include "platform/coding.hpp"
#include "platform/concurrency.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "playback/audio_language_editor_view.hpp"
#include "playback/background_download_delegate.hpp"
#include "sources/webshare/webshare_service.hpp"
#include "streams/media_search_api.hpp"
#include "ui/presentation.hpp"

namespace tavek::playback {

namespace {

// Turns a missing service into an exception, so the steps below report it with the same notice as
// a failed call. The result refers to the caller's own pointer, which has to outlive its use.
template <class T>
const std::shared_ptr<T>& required(const std::shared_ptr<T>& service, const char* name) {
  if (!service) throw std::runtime_error(std::string("The ") + name + " service is not available");
  return service;
}

// "UND" and "und" count; an empty language does not, so it alone does not open the editor.
bool isUndefined(const AudioStream& track) { return platform::toLower(track.audioLanguage) == "und"; }

}  // namespace

// ---- the record ------------------------------------------------------------------------------

std::optional<streams::TraktIds> titleIdentifiers(const std::optional<streams::TraktIds>& traktIDs,
                                                  const std::optional<std::string>& csfdID) {
  // Without identifiers there is nothing to attach a number to, and the result is none even when a
  // number was typed. With them, " 123 " sets csfd to 123, while "0" changes nothing.
  std::optional<streams::TraktIds> ids = traktIDs;
  if (ids && csfdID) {
    // A typed text that is not a number (or nothing at all) keeps what the title already had.
    if (auto number = platform::wholeNumber(platform::trimmedWhitespace(*csfdID)); number && *number > 0) ids->csfd = number;
  }
  return ids;
}

MediaAssetInfo contributedStreamRecord(const VideoAnalysisResponse& analysis, const std::vector<AudioStream>& audioStreams,
                                       std::int64_t legacyTitleId, const std::string& ident,
                                       const ContributionTitle& title, std::optional<std::int64_t> episodeID,
                                       const std::optional<std::string>& user) {
  // Starts from the facts of the analysis and overwrites what the title, the viewer and the
  // account know better. titleId is the legacy service's number here; save exchanges it before the
  // remote call.
  MediaAssetInfo info = backend::mediaAssetFacts(analysis);
  info.titleId = legacyTitleId;
  info.providerId = streams::rawValue(streams::StreamProvider::webshare);
  info.sourceStreamId = ident;
  info.sourceMovieId = std::to_string(title.movieID);
  // The tracks as the viewer corrected them, not as the analysis found them.
  info.audioStreams = audioStreams;
  // Blank languages are left out while their tracks stay in audioStreams, so the two lists may
  // differ in length: "cs", "", "en" gives "cs", "en". Repeated languages stay repeated.
  info.audioLanguages.clear();
  for (const auto& track : audioStreams) {
    if (!platform::trimmedWhitespace(track.audioLanguage).empty()) info.audioLanguages.push_back(track.audioLanguage);
  }
  // The first track decides even when its language is blank; the analysis is asked only when there
  // are no tracks.
  info.audioLanguage = audioStreams.empty() ? analysis.firstAudioLanguage() : audioStreams.front().audioLanguage;
  // An episode number is kept for the episode type alone, whatever the caller passes, while season
  // and episode below are copied as they are.
  info.episodeID = title.type == streams::MediaEntryType::episode ? episodeID : std::nullopt;
  info.episode = title.episodeNumber;
  info.season = title.seasonNumber;
  info.password.reset();
  info.user = user;
  return info;
}

// ---- identifiers -----------------------------------------------------------------------------

std::string WebshareContribution::extractIdent(const std::string& text) {
  // Accepts a bare ident or a page address. Host, "/#/file/", "Ab12Cd" and "/film.mkv" in a row
  // give "Ab12Cd"; text without the host comes back trimmed, to be judged by isValidIdent.
  const std::string trimmed = platform::trimmedWhitespace(text);
  const std::string lower = platform::toLower(trimmed);
  const std::string marker = std::string(kWebshareHost) + "/#/file/";
  if (lower.find(kWebshareHost) == std::string::npos) return trimmed;
  // The host and the fixed path are ASCII, so a position in the lower-cased text is the same
  // position in the trimmed one.
  const std::size_t at = lower.find(marker);
  // Should lower-casing ever change the byte length, positions in the two texts would no longer
  // match, so the text is returned uncut.
  if (at == std::string::npos || lower.size() != trimmed.size()) return trimmed;
  const std::size_t start = at + marker.size();
  // With no further slash, find gives npos, the largest value, and min turns it into the end of
  // the text.
  const std::size_t end = std::min(trimmed.find('/', start), trimmed.size());
  // Nothing stands between the marker and the next slash or the end. The whole text goes back, and
  // its slashes make isValidIdent refuse it.
  if (end == start) return trimmed;
  return trimmed.substr(start, end - start);
}

bool WebshareContribution::isValidIdent(const std::string& ident) {
  // Plain ASCII ranges do not depend on the locale, as isalnum would. all_of is true for an empty
  // text, hence the separate check.
  return !ident.empty() && std::all_of(ident.begin(), ident.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

// ---- runs ------------------------------------------------------------------------------------

struct WebshareContribution::Run {
  // Weak, so that a run does not keep a closed screen alive; each use has to lock it and cope with
  // none.
  std::weak_ptr<WebShareResultsView> view;
  std::string ident;
  std::optional<std::string> csfdID;
  ContributionTitle title;
  std::shared_ptr<webshare::WebShareService> webshare;
  std::shared_ptr<backend::OmbexApiService> ombex;
  std::shared_ptr<streams::MediaSearchAPI> media;
  std::optional<std::string> user;
  std::string language;

  // From here on the fields are results: analyse or the caller fills analysis and tracks, and
  // finish reads needsEditor and saved to choose what happens next.
  std::optional<VideoAnalysisResponse> analysis;
  std::vector<AudioStream> tracks;
  bool needsEditor = false;
  std::optional<MediaAssetInfo> saved;  // the record as last sent, once every save succeeded

  // From the worker: the notice shows on the main thread, in the order posted.
  void notice(std::string text) const {
    // The block holds its own copies of the view pointer and the text, so it does not depend on
    // the Run still being there.
    platform::MainQueue::post([view = view, text = std::move(text)] {
      if (auto screen = view.lock()) screen->showMessage(text);
    });
  }
};

WebshareContribution::WebshareContribution(ContributionApp app) : app_(std::move(app)) {}

std::shared_ptr<WebshareContribution> WebshareContribution::make(ContributionApp app) {
  // start and actions call shared_from_this, which needs an object already held by a shared_ptr.
  return std::shared_ptr<WebshareContribution>(new WebshareContribution(std::move(app)));
}

std::shared_ptr<WebshareContribution::Run> WebshareContribution::newRun(WebShareResultsView& view,
                                                                        const std::string& ident,
                                                                        const std::optional<std::string>& csfdID) {
  // Copies what the worker will need while still on the screen's thread, so the worker does not
  // read the view. A supplier that is not set leaves its service null, which required reports when
  // the step is reached.
  auto run = std::make_shared<Run>();
  run->view = std::static_pointer_cast<WebShareResultsView>(view.shared_from_this());
  run->ident = ident;
  run->csfdID = csfdID;
  const auto& input = view.input();
  run->title = {input.movieID, input.traktIDs, input.type, input.seasonNumber, input.episodeNumber, input.ombexResults};
  if (app_.webshareService) run->webshare = app_.webshareService();
  if (app_.ombexService) run->ombex = app_.ombexService();
  if (app_.media) run->media = app_.media();
  if (app_.tmdbUsername) run->user = app_.tmdbUsername();
  run->language = app_.selectedLanguage ? app_.selectedLanguage() : "en";
  return run;
}

bool WebshareContribution::processWebshareLink(WebShareResultsView& view, const std::string& ident,
                                               streams::StreamProvider provider,
                                               const std::optional<std::string>& csfdID) {
  // Checked before the ident, so a second attempt cannot overwrite currentIdent and currentCSFDID
  // while a run is under way.
  if (running_) {
    view.showMessage(kBusyNotice);
    return false;
  }
  if (!isValidIdent(ident)) {
    view.showMessage(kInvalidIdentNotice);
    return false;
  }
  // Kept on the screen because saveWithUpdatedAudioStreams builds its run from these two values.
  view.currentIdent = ident;
  view.currentCSFDID = csfdID;
  running_ = true;
  // The bare this is sound because start holds a shared pointer to this object for as long as the
  // work runs.
  start(newRun(view, ident, csfdID), [this, provider](Run& run) { analyse(run, provider); });
  return true;
}

bool WebshareContribution::saveWithUpdatedAudioStreams(WebShareResultsView& view, const VideoAnalysisResponse& analysis,
                                                       const std::vector<AudioStream>& audioStreams) {
  if (running_) {
    view.showMessage(kBusyNotice);
    return false;
  }
  running_ = true;
  // Goes straight to save with the given analysis and tracks; the link is not fetched and the
  // video not analysed again.
  auto run = newRun(view, view.currentIdent, view.currentCSFDID);
  run->analysis = analysis;
  run->tracks = audioStreams;
  start(std::move(run), [this](Run& r) { save(r); });
  return true;
}

void WebshareContribution::start(std::shared_ptr<Run> run, std::function<void(Run&)> work) {
  // A run goes to its end even when the screen closes meanwhile (a save that went through stays
  // saved); the task keeps itself and this object until it has published.
  auto self = shared_from_this();
  // The task's closure holds slot and slot holds the task, a deliberate cycle that keeps the task
  // alive without an owner. The reset on the main thread breaks it; there the task can be joined,
  // which it could not be from its own thread.
  auto slot = std::make_shared<std::shared_ptr<platform::Task<void>>>();
  *slot = std::make_shared<platform::Task<void>>([self, run, work = std::move(work), slot] {
    try {
      work(*run);
    } catch (const platform::Cancelled&) {
    } catch (const std::exception& error) {
      run->notice(std::string(kFailurePrefix) + error.what());
    }
    // Reached after success, cancellation and a reported error alike, so finish gets to release
    // running_. The notices posted earlier are shown first.
    platform::MainQueue::post([self, run, slot] {
      self->finish(run);
      slot->reset();
    });
  });
}

void WebshareContribution::analyse(Run& run, streams::StreamProvider provider) {
  run.notice("Processing Webshare link...");
  std::optional<platform::Url> url;
  try {
    // Another provider leaves url empty and ends in the notice below.
    if (provider == streams::StreamProvider::webshare) url = required(run.webshare, "Webshare")->fileLink(run.ident);
  } catch (const platform::Cancelled&) {
    // Cancellation passes through to start, which ends the run without a notice; the broader
    // handler after it could otherwise report it as a failure.
    throw;
  } catch (const std::exception& error) {
    run.notice(std::string(kFailurePrefix) + error.what());
    return;
  }
  if (!url) {
    run.notice("Failed to get Webshare download URL");
    return;
  }
  // A free account's link is a slow mirror the analysis cannot use.
  if (url->text().find("free.") != std::string::npos) {
    run.notice("Failed to get Webshare login");
    return;
  }
  run.notice("Analyzing video...");
  VideoAnalysisResponse analysis;
  try {
    analysis = required(run.ombex, "backend")->analyzeVideo(url->text(), kAnalysisTimeout);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    run.notice(std::string(kFailurePrefix) + error.what());
    return;
  }
  // Read before the next line moves the analysis away.
  run.tracks = analysis.audiosStream();
  run.analysis = std::move(analysis);
  platform::logDebug("Video analysed: ", run.tracks.size(), " audio tracks");
  if (std::any_of(run.tracks.begin(), run.tracks.end(), isUndefined)) {
    run.needsEditor = true;  // the main thread opens the editor when this step ends
    return;
  }
  // Still on the same worker, as nothing is left for the viewer to decide.
  save(run);
}

void WebshareContribution::save(Run& run) {
  if (run.ident.empty() || !run.analysis) {
    run.notice("Error: Could not continue processing");
    return;
  }
  const bool isMovie = run.title.type == streams::MediaEntryType::movie;
  // The services use different words for a series: "tv" for this lookup, "tvShow" for the legacy
  // search below. Whatever is not a movie counts as a series.
  const std::string typeText = isMovie ? "movie" : "tv";
  run.notice("Reading metadata...");
  const std::optional<streams::TraktIds> ids = titleIdentifiers(run.title.traktIDs, run.csfdID);

  // The backend's own title: without it there is no remote save, which is no failure.
  std::optional<backend::ExternalIdSearchResult> backendTitle;
  try {
    backendTitle = required(run.ombex, "backend")->titleByExternalId(std::to_string(run.title.movieID), typeText);
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception&) {
  }
  std::optional<std::int64_t> episodeID;
  if (!isMovie && backendTitle) {
    try {
      // run.ombex needs no check here: backendTitle is set only after required has accepted it. A
      // failed lookup leaves the record without an episode number and does not stop the save.
      const auto seasons = run.ombex->seasons(backendTitle->id, run.language);
      if (auto episode = seasons.episode(run.title.episodeNumber, run.title.seasonNumber)) episodeID = episode->id;
    } catch (const platform::Cancelled&) {
      throw;
    } catch (const std::exception&) {
    }
  }
  if (isMovie) run.notice("Reading movie metadata...");

  streams::MediaSearchResponse legacyTitle;
  try {
    legacyTitle = required(run.media, "legacy stream")->searchMedia(ids, backendTitle, isMovie ? "movie" : "tvShow");
    // A reply that says it failed names no title.
    if (!legacyTitle.success) throw std::runtime_error(legacyTitle.error.value_or("The title was not found"));
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception& error) {
    // Without the legacy title there is no titleId for the record, so the run ends before either
    // save.
    run.notice(std::string(kFailurePrefix) + error.what());
    return;
  }

  MediaAssetInfo record =
      contributedStreamRecord(*run.analysis, run.tracks, legacyTitle.id, run.ident, run.title, episodeID, run.user);
  // A failed local save is remembered and the remote one is still tried. If both fail, the remote
  // error replaces the local one and is the one shown; if either fails, saved stays empty and
  // finish gives no reward.
  std::exception_ptr saveError;
  run.notice("Local storage saving...");
  try {
    const auto reply = run.media->saveStream(record);
    // A reply can arrive and still report failure; throwing puts it on the same path as a failed
    // call.
    if (!reply.success) throw std::runtime_error(reply.error.value_or("The stream was not saved"));
    // The reply's texts (its message, its action) are the service's: the line names the saved
    // stream's number only.
    if (reply.streamId) {
      platform::logLine("Local stream saved (stream ", *reply.streamId, ")");
    } else {
      platform::logLine("Local stream saved");
    }
  } catch (const platform::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    saveError = std::current_exception();
  }
  if (backendTitle) {
    run.notice("Remote storage saving...");
    // The same record goes to the backend under the backend's own title number and without the
    // probe data. This changed form is also what saved holds afterwards; with no backend title it
    // keeps the legacy number.
    record.titleId = backendTitle->id;
    record.ffprobeData.reset();
    try {
      const auto reply = run.ombex->saveStream(record);
      platform::logLine("Remote stream saved (stream ", reply.id, ")");
    } catch (const platform::Cancelled&) {
      throw;
    } catch (const std::exception&) {
      saveError = std::current_exception();
    }
  }
  if (saveError) {
    try {
      std::rethrow_exception(saveError);
    } catch (const std::exception& error) {
      run.notice(std::string(kFailurePrefix) + error.what());
    }
    return;
  }
  run.saved = std::move(record);
}

void WebshareContribution::finish(const std::shared_ptr<Run>& run) {
  auto view = run->view.lock();
  // If the screen has closed, nobody can answer the editor: the run falls through with nothing
  // saved, and running_ is released.
  if (run->needsEditor && view) {
    // running_ stays true on this path, so a new link gets the busy notice until editorSaved or
    // editorCancelled takes over.
    waitingForEditor_ = run;
    audioStreamsToEdit_ = run->tracks;
    view->showingAudioLanguageEditor = true;
    return;  // the run goes on when the editor answers
  }
  if (run->saved) {
    // The reward does not depend on the screen, which may have closed while the save went through.
    if (app_.addRewards) app_.addRewards(*run->saved, run->title.ombexResults);
    if (view) view->showMessage(kSuccessNotice);
  }
  running_ = false;
}

void WebshareContribution::editorSaved(WebShareResultsView& view, const std::vector<AudioStream>& audioStreams) {
  view.showingAudioLanguageEditor = false;
  // No waiting run means it was already answered, so a second callback only closes the sheet.
  if (!waitingForEditor_) return;
  auto run = std::move(waitingForEditor_);
  waitingForEditor_.reset();
  // The editor may hand back the very list it was given (audioStreamsToEdit_): copy it first.
  run->needsEditor = false;
  run->tracks = audioStreams;
  audioStreamsToEdit_.reset();
  // running_ is still set from the first part of this run, and finish releases it after the save.
  start(std::move(run), [this](Run& r) { save(r); });
}

void WebshareContribution::editorCancelled(WebShareResultsView& view) {
  view.showingAudioLanguageEditor = false;
  if (!waitingForEditor_) return;
  waitingForEditor_.reset();
  audioStreamsToEdit_.reset();
  // No worker is active while the editor waits, so finish will not run and the flag has to be
  // released here.
  running_ = false;
}

// ---- the screen's seam -----------------------------------------------------------------------

void WebshareContribution::handleDownloadCompleted(WebShareResultsView& view, const platform::Notification& notification) {
  // The pointer form of any_cast gives null for another type instead of throwing, so a
  // notification of an unexpected shape is ignored. The types must match what
  // BackgroundDownloadDelegate puts in: std::string, bool and float.
  const auto* info = std::any_cast<DownloadUserInfo>(&notification.object);
  if (!info) return;
  auto field = [info](const char* key) -> const std::any* {
    auto found = info->find(key);
    return found == info->end() ? nullptr : &found->second;
  };
  const std::any* identValue = field("fileIdent");
  const std::string* ident = identValue ? std::any_cast<std::string>(identValue) : nullptr;
  if (!ident) return;
  const std::any* successValue = field("success");
  const bool* success = successValue ? std::any_cast<bool>(successValue) : nullptr;
  if (!success) return;
  // The marks go on success and on failure alike; erasing an ident that is not there does nothing.
  view.downloadingFiles.erase(*ident);
  view.downloadProgress.erase(*ident);
  if (*success) {
    view.showMessage("File downloaded to Downloads folder");
    return;
  }
  const std::any* errorValue = field("error");
  const std::string* error = errorValue ? std::any_cast<std::string>(errorValue) : nullptr;
  view.showMessage(error ? "Download failed: " + *error : std::string("Download failed"));
}

void WebshareContribution::handleDownloadProgress(WebShareResultsView& view, const platform::Notification& notification) {
  const auto* info = std::any_cast<DownloadUserInfo>(&notification.object);
  if (!info) return;
  auto identAt = info->find("fileIdent");
  auto progressAt = info->find("progress");
  if (identAt == info->end() || progressAt == info->end()) return;
  const auto* ident = std::any_cast<std::string>(&identAt->second);
  const auto* progress = std::any_cast<float>(&progressAt->second);
  // clamp would let NaN through, since its comparisons are false for NaN; other values are brought
  // into 0 to 1, so 1.3 becomes 1.
  if (!ident || !progress || std::isnan(*progress)) return;
  view.downloadProgress[*ident] = std::clamp(*progress, 0.0f, 1.0f);
}

void WebshareContribution::exportSucceeded(WebShareResultsView& view) { view.showMessage("File saved to Files app"); }

void WebshareContribution::exportCancelled(WebShareResultsView& view) { view.showMessage("Export cancelled"); }

void WebshareContribution::appeared(WebShareResultsView& view) {
  // Weak, so the registrations do not keep the screen alive. Delivery on the main queue matters
  // because the handlers change the screen's fields directly, while the delegate posts from its
  // own threads.
  std::weak_ptr<WebShareResultsView> weak = std::static_pointer_cast<WebShareResultsView>(view.shared_from_this());
  auto& center = platform::NotificationCenter::shared();
  // A new registration replaces the one of an earlier appearance.
  completedObserver_ = platform::ObserverToken(center.addObserver(
      BackgroundDownloadDelegate::kCompletedNotification,
      [weak](const platform::Notification& n) {
        if (auto screen = weak.lock()) handleDownloadCompleted(*screen, n);
      },
      platform::Delivery::mainQueue));
  progressObserver_ = platform::ObserverToken(center.addObserver(
      BackgroundDownloadDelegate::kProgressNotification,
      [weak](const platform::Notification& n) {
        if (auto screen = weak.lock()) handleDownloadProgress(*screen, n);
      },
      platform::Delivery::mainQueue));
}

void WebshareContribution::disappeared(WebShareResultsView&) {
  completedObserver_ = platform::ObserverToken();
  progressObserver_ = platform::ObserverToken();
}

void WebshareContribution::overlays(WebShareResultsView& view) {
  std::weak_ptr<WebshareContribution> weakSelf = weak_from_this();
  std::weak_ptr<WebShareResultsView> weakView =
      std::static_pointer_cast<WebShareResultsView>(view.shared_from_this());
  // The view's flag decides whether the sheet shows; finish sets it and the two editor callbacks
  // clear it. The tracks are copied into the closure, so they outlast the reset of
  // audioStreamsToEdit_.
  ui::sheet(
      "audio-language-editor", view.showingAudioLanguageEditor,
      [weakSelf, weakView, tracks = audioStreamsToEdit_.value_or(std::vector<AudioStream>{})]() -> ui::ScreenPtr {
        return AudioLanguageEditorView::make(
            tracks,
            [weakSelf, weakView](const std::vector<AudioStream>& edited) {
              auto self = weakSelf.lock();
              auto screen = weakView.lock();
              if (self && screen) self->editorSaved(*screen, edited);
            },
            [weakSelf, weakView] {
              auto self = weakSelf.lock();
              auto screen = weakView.lock();
              if (self && screen) self->editorCancelled(*screen);
            });
      },
      // Back closes the sheet like Cancel.
      [weakSelf, weakView] {
        auto self = weakSelf.lock();
        auto screen = weakView.lock();
        // After Save or Cancel the waiting run is already gone, so a dismissal that follows does
        // not cancel a save in progress.
        if (self && screen && self->waitingForEditor_) self->editorCancelled(*screen);
      });
}

ContributionActions WebshareContribution::actions() {
  // The actions keep this object alive for the screen's life; the screen is passed in each call.
  auto self = shared_from_this();
  ContributionActions actions;
  actions.appeared = [self](WebShareResultsView& view) { self->appeared(view); };
  actions.disappeared = [self](WebShareResultsView& view) { self->disappeared(view); };
  actions.overlays = [self](WebShareResultsView& view) { self->overlays(view); };
  return actions;
}

}  // namespace tavek::playback
