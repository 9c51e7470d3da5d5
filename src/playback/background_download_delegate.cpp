/*
 * Fetches files over HTTP into a folder of the user's own, one worker thread per ident, with
 * bookkeeping that other threads can read. startDownload registers the ident and starts transfer,
 * which streams the body into a temporary file and feeds didWriteData; the end goes to
 * didFinishDownloading, which moves the file into place, or to didFail. maps_ is reached through
 * blocks on queue_, while tasks_ and running_ are guarded by tasksMutex_. Registration has to come
 * before the finish, because an ident without a registered name gets neither a file nor a notice.
 */
#include "playback/background_download_delegate.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/log.hpp"
#include "platform/text.hpp"

namespace tavek::playback {

namespace fs = std::filesystem;

// Keyed by ident but filled at different moments: tempFiles gets its entry once transfer has made
// its file, the others at registration. No lock guards them, so a new access has to go through
// queue_ as well.
struct BackgroundDownloadDelegate::Maps {
  std::map<std::string, std::string> downloads;  // ident -> file name
  std::map<std::string, float> progressValues;
  std::map<std::string, fs::path> tempFiles;
  std::map<std::string, std::chrono::system_clock::time_point> lastProgressUpdate;
};

namespace {

// Cuts a UTF-8 text to at most `limit` bytes without splitting a character.
std::string cutUtf8(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Bytes of the form 10xxxxxx continue a character, so the cut steps back to a first byte. With
  // limit 200 and a two-byte character at offsets 199 and 200, end goes from 200 to 199 and the
  // whole character is dropped.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The folder must be ours alone: a directory (not a link to somewhere else) owned by this user.
void preparePrivateFolder(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(fs::symlink_status(folder, error))) {
    // EEXIST is no failure: another thread or process may have made the folder since the look
    // above, and the checks below judge whatever stands there now.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw fs::filesystem_error("Could not create the Downloads folder", folder,
                                 std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  // lstat does not follow links, so a link to a directory shows as a link and fails S_ISDIR; stat
  // would report the target instead.
  if (::lstat(folder.c_str(), &info) != 0)
    throw fs::filesystem_error("Could not read the Downloads folder", folder, std::error_code(errno, std::generic_category()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
    throw fs::filesystem_error("The Downloads folder is not a private folder", folder,
                               std::make_error_code(std::errc::permission_denied));
}

// Renames when both paths are on one filesystem, and copies and deletes when they are not. Another
// rename error throws and leaves the source in place.
void moveFile(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (!error) return;
  if (error != std::errc::cross_device_link) throw fs::filesystem_error("Could not move the file", from, to, error);
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::remove(from);
}

}  // namespace

// Both kinds of separator count: "a/b\c.mkv" gives "c.mkv", while "../.." is reduced to ".." and
// gives none. The bytes are compared as unsigned, or those of UTF-8 letters could be negative and
// be dropped as control characters.
std::optional<std::string> safeDownloadFileName(const std::string& name) {
  std::string base = name;
  const std::size_t slash = base.find_last_of("/\\");
  if (slash != std::string::npos) base = base.substr(slash + 1);
  std::string clean;
  for (char c : base) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u != 0x7f) clean.push_back(c);
  }
  clean = cutUtf8(platform::trimmedWhitespace(clean), BackgroundDownloadDelegate::kMaxFileNameBytes);
  if (clean.empty() || clean == "." || clean == "..") return std::nullopt;
  return clean;
}

BackgroundDownloadDelegate& BackgroundDownloadDelegate::shared() {
  // Never deleted, so the destructor with its cancelling and joining does not run while the
  // program exits.
  static BackgroundDownloadDelegate* delegate = new BackgroundDownloadDelegate();  // kept for the whole run
  return *delegate;
}

BackgroundDownloadDelegate::BackgroundDownloadDelegate() : BackgroundDownloadDelegate(Options{}) {}

BackgroundDownloadDelegate::BackgroundDownloadDelegate(Options options)
    : options_(std::move(options)), maps_(std::make_unique<Maps>()) {
  if (!options_.clock) options_.clock = platform::Clock::system();
}

BackgroundDownloadDelegate::~BackgroundDownloadDelegate() {
  std::map<std::string, std::shared_ptr<platform::Task<void>>> tasks;
  {
    // The tasks are taken out under the lock but joined without it. A worker locks tasksMutex_ to
    // leave running_, so joining while holding it would deadlock.
    std::lock_guard lock(tasksMutex_);
    tasks.swap(tasks_);
  }
  for (auto& [ident, task] : tasks) task->cancel();
  tasks.clear();  // joins
  // Waits for the blocks queued earlier, which still reach maps_ through this object.
  queue_.sync([] {});
}

std::string BackgroundDownloadDelegate::sessionIdentifier(const std::string& fileIdent) {
  return kSessionPrefix + fileIdent;
}

std::string BackgroundDownloadDelegate::fileIdent(const std::string& sessionIdentifier) {
  const std::string prefix = kSessionPrefix;
  if (sessionIdentifier.rfind(prefix, 0) == 0) return sessionIdentifier.substr(prefix.size());
  return sessionIdentifier;
}

fs::path BackgroundDownloadDelegate::downloadsFolder() const {
  const fs::path temporary = options_.temporaryDirectory ? *options_.temporaryDirectory : fs::temp_directory_path();
  return temporary / kFolderName;
}

void BackgroundDownloadDelegate::registerDownload(const std::string& fileIdent, const std::string& fileName) {
  // A name that leaves nothing usable still gets a file, under a neutral name.
  const std::string name = safeDownloadFileName(fileName).value_or("download");
  // Read here and not in the block, so a busy queue does not shift the start of the first
  // one-second interval.
  const auto now = options_.clock->now();
  queue_.async([this, fileIdent, name, now] {
    maps_->downloads[fileIdent] = name;
    maps_->progressValues[fileIdent] = 0;
    maps_->lastProgressUpdate[fileIdent] = now;
  });
}

// This and the readers below wait their turn on the serial queue, so each sees the registrations,
// updates and clears queued before it and returns a copy.
float BackgroundDownloadDelegate::progress(const std::string& fileIdent) const {
  float value = 0;
  queue_.sync([&] {
    auto found = maps_->progressValues.find(fileIdent);
    if (found != maps_->progressValues.end()) value = found->second;
  });
  return value;
}

std::optional<fs::path> BackgroundDownloadDelegate::tempFile(const std::string& fileIdent) const {
  std::optional<fs::path> value;
  queue_.sync([&] {
    auto found = maps_->tempFiles.find(fileIdent);
    if (found != maps_->tempFiles.end()) value = found->second;
  });
  return value;
}

std::optional<std::string> BackgroundDownloadDelegate::fileName(const std::string& fileIdent) const {
  std::optional<std::string> value;
  queue_.sync([&] {
    auto found = maps_->downloads.find(fileIdent);
    if (found != maps_->downloads.end()) value = found->second;
  });
  return value;
}

std::optional<std::chrono::system_clock::time_point> BackgroundDownloadDelegate::lastProgressUpdate(
    const std::string& fileIdent) const {
  std::optional<std::chrono::system_clock::time_point> value;
  queue_.sync([&] {
    auto found = maps_->lastProgressUpdate.find(fileIdent);
    if (found != maps_->lastProgressUpdate.end()) value = found->second;
  });
  return value;
}

void BackgroundDownloadDelegate::clearDownload(const std::string& fileIdent) {
  queue_.async([this, fileIdent] {
    maps_->downloads.erase(fileIdent);
    maps_->progressValues.erase(fileIdent);
    maps_->lastProgressUpdate.erase(fileIdent);
    maps_->tempFiles.erase(fileIdent);
  });
}

void BackgroundDownloadDelegate::flush() const { queue_.sync([] {}); }

// A listener has to any_cast to exactly DownloadUserInfo, and each value to the type put in:
// std::string, bool or float. A string literal would be stored as const char* and not be found as
// a string.
void BackgroundDownloadDelegate::post(const std::string& name, DownloadUserInfo info) {
  platform::NotificationCenter::shared().post(name, std::any(std::move(info)));
}

void BackgroundDownloadDelegate::didFinishDownloading(const std::optional<std::string>& sessionIdentifier,
                                                      bool hasRequestURL, const fs::path& location) {
  if (!hasRequestURL) return;
  const std::string ident = fileIdent(sessionIdentifier.value_or(""));
  const std::optional<std::string> name = fileName(ident);
  if (!name) return;

  try {
    const fs::path folder = downloadsFolder();
    preparePrivateFolder(folder);
    // Registration already reduced the name to a base name; checked again here because the
    // destination must never leave the folder.
    if (safeDownloadFileName(*name) != *name) {
      throw fs::filesystem_error("The file name is not allowed", folder, std::make_error_code(std::errc::invalid_argument));
    }
    const fs::path destination = (folder / *name).lexically_normal();
    if (destination.parent_path() != folder.lexically_normal()) {
      throw fs::filesystem_error("The file name leaves the Downloads folder", folder,
                                 std::make_error_code(std::errc::invalid_argument));
    }
    // An earlier download of the same name is replaced. Both calls act on a link itself, so a link
    // under this name goes and its target stays.
    if (fs::exists(fs::symlink_status(destination))) fs::remove(destination);
    moveFile(location, destination);
    platform::logLine("File downloaded to: ", platform::console::File(destination.string()));
    // Cleared before the notice is posted, so a listener that asks for this ident finds it already
    // forgotten.
    clearDownload(ident);
    post(kCompletedNotification, {{"fileIdent", ident}, {"success", true}});
  } catch (const std::exception& error) {
    const std::string description = error.what();
    platform::logLine("Error saving file: ", platform::console::Error(error));
    post(kCompletedNotification, {{"fileIdent", ident}, {"success", false}, {"error", description}});
  }
}

void BackgroundDownloadDelegate::didWriteData(const std::optional<std::string>& sessionIdentifier, std::int64_t,
                                              std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite) {
  if (!sessionIdentifier) return;
  const std::string ident = fileIdent(*sessionIdentifier);
  // Without a known size there is no fraction to tell; a server that sends more than it announced
  // still reads as at most done.
  if (totalBytesExpectedToWrite <= 0 || totalBytesWritten < 0) return;
  // Divided as doubles, since large byte counts do not fit a float exactly. 50 of 200 bytes give
  // 0.25; 150 of 100 give 1.5, held at 1.
  const float fraction = static_cast<float>(std::min(1.0, static_cast<double>(totalBytesWritten) /
                                                              static_cast<double>(totalBytesExpectedToWrite)));
  queue_.async([this, ident, fraction] {
    maps_->progressValues[ident] = fraction;
    auto last = maps_->lastProgressUpdate.find(ident);
    if (last == maps_->lastProgressUpdate.end()) return;
    const auto now = options_.clock->now();
    // Measured from registration at first, then from the last notice. Registered at 0 s, a piece
    // at 0.4 s posts nothing, one at 1.2 s posts, one at 2.0 s does not. The last fraction may go
    // unposted; the completion notice marks the end.
    if (now - last->second < std::chrono::seconds(1)) return;
    last->second = now;
    post(kProgressNotification, {{"fileIdent", ident}, {"progress", fraction}});
  });
}

void BackgroundDownloadDelegate::didFinishEvents(const std::optional<std::string>&) {
  platform::logLine("Background session finished events");
}

void BackgroundDownloadDelegate::didFail(const std::optional<std::string>& sessionIdentifier, const std::string& error,
                                         const platform::console::Text& consoleError) {
  const std::string ident = fileIdent(sessionIdentifier.value_or(""));
  platform::logLine("Download failed: ", consoleError);
  clearDownload(ident);
  post(kCompletedNotification, {{"fileIdent", ident}, {"success", false}, {"error", error}});
}

bool BackgroundDownloadDelegate::startDownload(const std::string& fileIdent, const std::string& fileName,
                                               const platform::Url& url) {
  // Declared before the lock and so destroyed after its release: the old worker may still need
  // tasksMutex_ to end, and joining it under the lock could deadlock.
  std::shared_ptr<platform::Task<void>> previous;  // a finished transfer's thread, joined on return
  std::lock_guard lock(tasksMutex_);
  // tasks_ cannot answer this, because a finished task stays there until its ident is started
  // again.
  if (running_.count(fileIdent)) return false;
  running_.insert(fileIdent);
  // Queued before the worker exists, so its progress and its finish find the name.
  registerDownload(fileIdent, fileName);
  auto task = std::make_shared<platform::Task<void>>([this, fileIdent, url] {
    transfer(fileIdent, url);
    // The ident leaves running_ after transfer has returned, thus slightly after its completion
    // notice.
    std::lock_guard done(tasksMutex_);
    running_.erase(fileIdent);
  });
  auto& slot = tasks_[fileIdent];
  previous = std::move(slot);
  slot = std::move(task);
  return true;
}

// Asks the task to stop and returns without waiting; the ident counts as running until its worker
// ends.
void BackgroundDownloadDelegate::cancelDownload(const std::string& fileIdent) {
  std::lock_guard lock(tasksMutex_);
  auto found = tasks_.find(fileIdent);
  if (found != tasks_.end()) found->second->cancel();
}

bool BackgroundDownloadDelegate::isDownloading(const std::string& fileIdent) const {
  std::lock_guard lock(tasksMutex_);
  return running_.count(fileIdent) > 0;
}

void BackgroundDownloadDelegate::transfer(const std::string& ident, const platform::Url& url) {
  const std::string session = sessionIdentifier(ident);
  const fs::path temporary = options_.temporaryDirectory ? *options_.temporaryDirectory : fs::temp_directory_path();
  std::string pattern = (temporary / "tavek-download-XXXXXX").string();
  // mkstemp makes a new file and writes its real name over the X's in pattern. The file lies
  // beside the Downloads folder, so the later move is normally a plain rename.
  const int descriptor = ::mkstemp(pattern.data());
  if (descriptor < 0) {
    didFail(session, "Could not create a temporary file", platform::console::Text("Could not create a temporary file"));
    return;
  }
  // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
  // still has to be closed here.
  FILE* file = ::fdopen(descriptor, "wb");
  if (!file) {
    ::close(descriptor);
    ::unlink(pattern.c_str());
    didFail(session, "Could not create a temporary file", platform::console::Text("Could not create a temporary file"));
    return;
  }
  const fs::path location = pattern;
  queue_.async([this, ident, location] { maps_->tempFiles[ident] = location; });

  std::int64_t written = 0;
  bool writeFailed = false;
  platform::HttpRequest request;
  request.url = url.text();
  request.purpose = "a download";  // of a link a reply gave: no service's own address
  request.timeout = options_.transferTimeout;
  request.onBodyPiece = [&](std::string_view piece, std::int64_t expected) {
    // A short count means the write failed, for example on a full disk. The flag lets the handler
    // below name that cause instead of the client's own error.
    if (std::fwrite(piece.data(), 1, piece.size(), file) != piece.size()) {
      writeFailed = true;
      return false;
    }
    written += static_cast<std::int64_t>(piece.size());
    didWriteData(session, static_cast<std::int64_t>(piece.size()), written, expected);
    return true;
  };
  // The failure as the notification tells it, and as the console does.
  std::optional<std::string> failure;
  platform::console::Text consoleFailure;
  const auto writeFailure = [&] {
    failure = "Could not write the downloaded file";
    consoleFailure = platform::console::Text("Could not write the downloaded file");
  };
  try {
    auto http = options_.http ? options_.http : platform::defaultHttpClient();
    const platform::HttpResponse response = http->send(request);
    if (response.status < 200 || response.status > 299) {
      failure = "HTTP status " + std::to_string(response.status);
      consoleFailure = platform::console::Text("HTTP status ", response.status, " (", platform::console::Reply(response), ")");
    }
  } catch (const platform::HttpError& error) {
    if (writeFailed) {
      writeFailure();
    } else {
      failure = error.what();
      consoleFailure = platform::console::Error(error).text();
    }
  } catch (const std::exception& error) {
    failure = error.what();
    consoleFailure = platform::console::Error(error).text();
  }
  // fclose writes out what fwrite still buffered, so a full disk may show here first. It stands
  // first in the condition to run in either case, and a failure already found keeps its own text.
  // The file must be closed before the move, or its last bytes could be missing.
  if (std::fclose(file) != 0 && !failure) writeFailure();

  // The downloaded file is the downloader's to delete when it was not moved away; a failed
  // transfer's part is gone before anyone hears of the failure.
  std::error_code ignored;
  if (failure) {
    fs::remove(location, ignored);
    didFail(session, *failure, consoleFailure);
    return;
  }
  didFinishDownloading(session, true, location);
  // After a move nothing is left at this path and the call does nothing; it deletes the file when
  // the ident was unknown or the move failed.
  fs::remove(location, ignored);
}

}  // namespace tavek::playback
