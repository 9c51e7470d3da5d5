#pragma once
// Downloads of files to the "Downloads" folder of the temporary directory, each known by a file
// ident chosen by whoever starts it. The bookkeeping (name, progress, time of the last progress
// notice per ident) lives on one serial queue. Progress and completion are told to the rest of
// the system through the notification centre:
//   "FileDownloadProgress"  {"fileIdent": string, "progress": float in 0...1}, at most once a second
//   "FileDownloadCompleted" {"fileIdent": string, "success": bool[, "error": string]}
// The notification's object is a DownloadUserInfo. A transfer runs on its own worker thread over
// the platform HTTP client and calls the same callbacks a platform download session would.
#include <any>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "platform/concurrency.hpp"
#include "platform/http.hpp"
#include "platform/notifications.hpp"
#include "platform/url.hpp"

namespace tavek::playback {

using DownloadUserInfo = std::map<std::string, std::any>;

// A download file name reduced to a safe base name: the part after the last separator, without
// control characters, trimmed, at most kMaxFileNameBytes; none when nothing usable is left
// ("", ".", "..").
std::optional<std::string> safeDownloadFileName(const std::string& name);

class BackgroundDownloadDelegate {
 public:
  static constexpr const char* kSessionPrefix = "com.dravik.tavek.backgroundDownload.";
  static constexpr const char* kProgressNotification = "FileDownloadProgress";
  static constexpr const char* kCompletedNotification = "FileDownloadCompleted";
  static constexpr const char* kFolderName = "Downloads";
  static constexpr std::size_t kMaxFileNameBytes = 200;

  struct Options {
    std::shared_ptr<platform::Clock> clock;         // the system clock when empty
    std::optional<std::filesystem::path> temporaryDirectory;  // the system's when empty
    std::shared_ptr<platform::HttpClient> http;     // the default client when empty
    std::chrono::milliseconds transferTimeout = std::chrono::hours(6);
  };

  static BackgroundDownloadDelegate& shared();
  BackgroundDownloadDelegate();
  explicit BackgroundDownloadDelegate(Options options);
  ~BackgroundDownloadDelegate();  // cancels running transfers
  BackgroundDownloadDelegate(const BackgroundDownloadDelegate&) = delete;
  BackgroundDownloadDelegate& operator=(const BackgroundDownloadDelegate&) = delete;

  // The session identifier of an ident's download, and the ident back from one (only a leading
  // prefix is removed).
  static std::string sessionIdentifier(const std::string& fileIdent);
  static std::string fileIdent(const std::string& sessionIdentifier);

  // Queued: remembers the (sanitised) name, progress 0 and now as the last progress time.
  void registerDownload(const std::string& fileIdent, const std::string& fileName);
  // The last progress (0 when none is known), read synchronously on the queue.
  float progress(const std::string& fileIdent) const;
  std::optional<std::filesystem::path> tempFile(const std::string& fileIdent) const;
  std::optional<std::string> fileName(const std::string& fileIdent) const;
  std::optional<std::chrono::system_clock::time_point> lastProgressUpdate(const std::string& fileIdent) const;
  // Queued: forgets the ident's name, progress, time and temporary file.
  void clearDownload(const std::string& fileIdent);
  // Waits until everything queued before has run.
  void flush() const;

  // The download callbacks. `sessionIdentifier` is the session's configuration identifier.
  // Finish: moves the downloaded file into the folder under its registered name and posts the
  // completion; an unregistered ident (or a task without a request address) is ignored.
  void didFinishDownloading(const std::optional<std::string>& sessionIdentifier, bool hasRequestURL,
                            const std::filesystem::path& location);
  // Progress: stores the fraction each time; posts it at most once a second for a registered ident.
  void didWriteData(const std::optional<std::string>& sessionIdentifier, std::int64_t bytesWritten,
                    std::int64_t totalBytesWritten, std::int64_t totalBytesExpectedToWrite);
  void didFinishEvents(const std::optional<std::string>& sessionIdentifier);
  // A transfer that failed before a file arrived: posts the failed completion and forgets the ident.
  // `error` for the notification, `consoleError` the same in the console's words.
  void didFail(const std::optional<std::string>& sessionIdentifier, const std::string& error,
               const platform::console::Text& consoleError);

  // Registers the ident and fetches the address on a worker thread; false (and nothing started)
  // while a download of the same ident runs.
  bool startDownload(const std::string& fileIdent, const std::string& fileName, const platform::Url& url);
  void cancelDownload(const std::string& fileIdent);
  bool isDownloading(const std::string& fileIdent) const;

  std::filesystem::path downloadsFolder() const;

 private:
  struct Maps;
  void transfer(const std::string& fileIdent, const platform::Url& url);
  void post(const std::string& name, DownloadUserInfo info);

  Options options_;
  std::unique_ptr<Maps> maps_;  // touched on queue_ only
  mutable platform::SerialQueue queue_;
  mutable std::mutex tasksMutex_;
  std::map<std::string, std::shared_ptr<platform::Task<void>>> tasks_;
  std::set<std::string> running_;
};

}  // namespace tavek::playback
