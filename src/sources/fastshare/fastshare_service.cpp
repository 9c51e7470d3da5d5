/*
 * Searches FastShare for a movie or an episode, turns the hits into stream records, and keeps one
 * account's credentials in the keychain. A search goes out only while a user name is stored. Its
 * hits are filtered through short-lived file models that read year, type and size from the file's
 * own fields, and the survivors carry their download address along. That address is exchanged for
 * a streaming link later, when a record is chosen. Log-in, log-out and the background sign-in at
 * start share a change counter and a mutex that order their keychain writes.
 */
#include "sources/fastshare/fastshare_service.hpp"

#include <sstream>

#include "platform/localization.hpp"
#include "platform/log.hpp"
#include "platform/text.hpp"
#include "sources/webshare/webshare_file_model.hpp"
#include "streams/title_words.hpp"

namespace tavek::fastshare {

namespace {

// Empty pieces are dropped, so "1280x720" gives two pieces but "x720" only one, and an empty text
// gives none.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::istringstream stream(text);
  std::string piece;
  while (std::getline(stream, piece, separator))
    if (!piece.empty()) pieces.push_back(piece);
  return pieces;
}

}  // namespace

// ---- FastShareFileModel --------------------------------------------------------------------

FastShareFileModel::FastShareFileModel(File file, streams::FileTypeCache& cache)
    : file_(std::move(file)), cache_(&cache) {}

// description() looks the result up under the same source and download address. Change the key in
// one place only and season and episode disappear from the descriptions.
streams::OmbexFileType FastShareFileModel::fileType() const {
  return streams::parseFileType(streams::StreamSource::fastshare, file_.filename, file_.downloadURL,
                                file_.fileExtension(), *cache_);
}

std::optional<std::int64_t> FastShareFileModel::year() const { return streams::parseYear(file_.filename); }

streams::StreamQuality FastShareFileModel::quality() const {
  // "1920x1080" splits into "1920" and "1080", and the second piece alone decides the quality. An
  // empty frame size, a capital "X" or a height that is no whole number falls through to the file
  // name.
  auto pieces = split(file_.resolution, 'x');
  if (pieces.size() == 2) {
    if (auto height = platform::wholeNumber(pieces[1])) return streams::streamQualityFromHeight(*height);
  }
  return streams::parseQuality(file_.filename);
}

std::int64_t FastShareFileModel::size() const { return platform::wholeNumber(file_.data.value).value_or(0); }

std::string FastShareFileModel::normalizedName() const {
  return streams::normalizedFileName(file_.filename, file_.fileExtension());
}

std::string FastShareFileModel::description() const {
  using platform::localized;
  std::string text = localized("file_size") + webshare::formatFileSize(size()) + ",  " +
                     platform::toUpper(file_.fileExtension());
  if (streams::mentionsDubbing(normalizedName())) text += ", " + localized("dubbed");
  // Only a cached classification is read here: describing never starts an analysis.
  if (auto cached = cache_->find(streams::StreamSource::fastshare, file_.downloadURL)) {
    auto season = cached->seasonNumber();
    auto episode = cached->episodeNumber();
    // Both numbers are needed; a file with only one of them gets neither in its text.
    if (season && episode)
      text += ", " + localized("season") + ": " + std::to_string(*season) + " " + localized("episode") + ": " +
              std::to_string(*episode);
  }
  if (auto fileYear = year(); fileYear && *fileYear > 0)
    text += ", " + localized("year") + ": " + std::to_string(*fileYear);
  return text;
}

// ---- FastShareService ----------------------------------------------------------------------

FastShareService::FastShareService() : FastShareService(Options{}) {}

// The client starts with the stored hash, so it does not have to wait for the background sign-in
// to have one.
FastShareService::FastShareService(Options options)
    : api_(loadKeychainString(userHashKey), std::move(options.api)) {
  if (!options.signInAgainAtStart) return;
  auto storedName = userName();
  if (!storedName) return;
  auto storedPassword = loadKeychainString(passwordKey);
  if (!storedPassword) return;
  // Nobody waits for this: a failure leaves the stored items as they are until the next start.
  signInAgain_ = std::make_unique<platform::Task<void>>([this, user = *storedName, pass = *storedPassword] {
    try {
      // Calls signIn() and not login(): login() first waits for this very task to end, which would
      // never happen from inside it.
      signIn(user, pass);
    } catch (...) {
    }
  });
}

FastShareService::~FastShareService() = default;

void FastShareService::waitForSignInAgain() { finishSignInAgain(false); }

// The mutex stays locked during the wait, so a second caller blocks until the sign-in has ended
// and then leaves through the flag.
void FastShareService::finishSignInAgain(bool cancel) {
  std::lock_guard lock(signInAgainMutex_);
  if (!signInAgain_ || signInAgainWaited_) return;
  if (cancel) signInAgain_->cancel();
  // Set before get(), so the task's result is asked for once even if get() throws.
  signInAgainWaited_ = true;
  signInAgain_->get();
}

std::string FastShareService::login(const std::string& username, const std::string& password) {
  finishSignInAgain(true);
  return signIn(username, password);
}

std::string FastShareService::signIn(const std::string& username, const std::string& password) {
  // With the count at 4, this log-in takes 5 and keeping the hash moves it to 6. A log-out after
  // that makes it 7, and the check before the keychain writes then throws.
  const std::uint64_t mine = ++accountChanges_;
  // The hash is kept only while nothing newer came, and keeping it counts as a change of its own.
  auto reply = api_.login(username, password, [&] {
    // A failed exchange overwrites its first argument with the current count, so it works on a
    // copy and leaves `mine` intact for the later check.
    std::uint64_t expected = mine;
    return accountChanges_.compare_exchange_strong(expected, mine + 1);
  });
  const std::string hash = reply.user.hash.value_or("");
  // Check and writes share one lock with logout(), which also raises the count under it, so a
  // log-out cannot slip in between them. A newer log-in raises the count without the lock, but its
  // own writes have to wait for it.
  std::lock_guard account(accountMutex_);
  if (accountChanges_ != mine + 1) throw platform::Cancelled();  // a log-out or a newer log-in won
  saveKeychainString(username, userNameKey);
  saveKeychainString(password, passwordKey);
  saveKeychainString(hash, userHashKey);
  return hash;
}

void FastShareService::logout() {
  // Must come before accountMutex_ is taken: the background sign-in locks that mutex to store its
  // account, so waiting for it while holding the lock could deadlock.
  finishSignInAgain(true);
  std::lock_guard account(accountMutex_);
  ++accountChanges_;  // first: a log-in in flight then keeps nothing
  saveKeychainString(std::nullopt, userHashKey);
  saveKeychainString(std::nullopt, passwordKey);
  // canSearch() and both searches go by this item alone; removing it is what closes them.
  saveKeychainString(std::nullopt, userNameKey);
  // Signed out means signed out for playback too, not only for the searches.
  api_.setUserHash(std::nullopt);
}

std::optional<std::string> FastShareService::userName() const { return loadKeychainString(userNameKey); }

std::optional<platform::Url> FastShareService::getDownloadLink(const streams::OmbexMovieStream& stream) {
  if (!stream.url) return std::nullopt;  // the host gave no usable address for the file
  auto url = platform::Url::parse(*stream.url);
  if (!url) {
    platform::logLine("FastShare: the file's address does not parse; no playable link");
    return std::nullopt;
  }
  try {
    return platform::Url::parse(api_.streamLink(url, stream.name));
  } catch (const APIError& error) {
    // Only an unusable address becomes "no link"; other API errors reach the caller. streamURL()
    // differs by throwing invalidURL where this method returns nothing.
    if (error.is<APIError::InvalidURL>()) return std::nullopt;  // streamLink said why
    throw;
  }
}

platform::Url FastShareService::streamURL(const std::optional<platform::Url>& url, const std::string& name) {
  auto link = platform::Url::parse(api_.streamLink(url, name));
  if (!link) throw APIError::invalidURL();
  return *link;
}

std::vector<streams::OmbexMovieStream> FastShareService::searchMovie(const std::string& title,
                                                                     const std::optional<std::string>& year) {
  if (!userName()) return {};
  std::string query = title;
  if (year) query += " " + *year;
  auto files = api_.search(query, false, 400);
  // The words come from the title alone. For "Dune" and "2021" the query is "Dune 2021" but the
  // word list is just "dune"; the year is matched separately through fileYear.
  const auto words = streams::withoutArticles(streams::splitAtBlanks(platform::toLower(title)));
  std::vector<streams::OmbexMovieStream> records;
  for (const auto& file : files) {
    const auto fileYear = year ? FastShareFileModel(file).year() : std::nullopt;
    if (!streams::matchesMovieSearch(file.filename, fileYear, year, words)) continue;
    records.push_back(streamRecord(file, streams::StreamType::movie()));
  }
  return records;
}

std::vector<streams::OmbexMovieStream> FastShareService::searchEpisode(const std::string& title, std::int64_t season,
                                                                       std::int64_t episode,
                                                                       const std::optional<std::string>&) {
  if (!userName()) return {};
  const std::string name = platform::normalizedTitle(title);
  // Without this, a title that normalizes to nothing would search for the bare episode tag, such
  // as "s02e05".
  if (streams::isBlank(name)) return {};
  const std::string query = name + " s" + streams::twoDigits(season) + "e" + streams::twoDigits(episode);
  auto files = api_.search(query, false, 400);
  const auto words = streams::withoutArticles(streams::splitAtBlanks(name));
  std::vector<streams::OmbexMovieStream> records;
  for (const auto& file : files) {
    // The word test comes first, so files with a different title are never classified or added to
    // the type cache.
    if (!streams::containsAllWords(file.filename, words)) continue;
    auto type = FastShareFileModel(file).fileType();
    if (!type.isEpisode() || type.seasonNumber() != season || type.episodeNumber() != episode) continue;
    // The file was classified just above through the shared cache, so the description built in
    // streamRecord() can name season and episode.
    records.push_back(streamRecord(file, streams::StreamType::makeEpisode(season, episode)));
  }
  return records;
}

// The type is the caller's, not the model's, and the quality is left unknown here. A file without
// a download link still becomes a record, for which getDownloadLink() returns nothing.
streams::OmbexMovieStream FastShareService::streamRecord(const File& file, const streams::StreamType& type) {
  FastShareFileModel model(file);
  auto link = file.downloadLink();
  return streams::OmbexMovieStream{file.id,
                                   file.filename,
                                   model.size(),
                                   streams::StreamSource::fastshare,
                                   streams::StreamQuality::unknown,
                                   type,
                                   platform::normalizedTitle(file.filename),
                                   model.description(),
                                   link ? std::optional<std::string>(link->text()) : std::nullopt,
                                   std::nullopt,
                                   std::nullopt};
}

}  // namespace tavek::fastshare
