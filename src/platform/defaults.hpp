#pragma once
// The defaults store: one JSON object in $XDG_CONFIG_HOME/tavek/defaults.json, written
// atomically (temp file, fsync, rename) with mode 0600. Thread-safe.
//
// The store never writes what it could not read back: a write whose file would pass the size
// limit or the parse limits of the next start is refused (one console line) and the file on
// disk stays as it was. The same limit holds at start: a file whose values the store could not
// write back is moved aside. A file that is there but cannot be read (no permission, a loop of
// links) is left alone: one line, and nothing is written over it in this run. A file that is a
// link stays one: its target is replaced, when it is a regular file (a link to a device, a FIFO,
// a socket or a folder is read as empty and never written through). A write that fails for the
// same reason as the last one says nothing more.
//
// A change costs its caller time in proportion to the value changed, not to the store: values
// are shared with the writer, which encodes the changed ones and writes the file on its own
// thread (synchronizeLater()); large values can also be made there (setDeferred()). flush() or
// the destructor writes what is pending.
#include <nlohmann/json.hpp>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.hpp"

namespace tavek::platform {

class DefaultsStore {
 public:
  // The largest file the store reads or writes: a file that is larger at start, or whose values
  // would take more once written back, is moved aside; a write that would pass it is refused.
  static constexpr std::size_t kMaxFileBytes = 64u << 20;

  // When the file is read: before the constructor returns, or on a thread of the store's own
  // (every read and change of a value waits for it; a write has nothing to wait for, since no
  // change can come before the file is read).
  enum class Read { now, inBackground };
  // Loads the file if present; a damaged or too large file is moved aside (".corrupt-<time>")
  // with one line. A background read starts once `beforeRead` (if any) returns: tests hold it.
  // What the background read throws (out of memory) reaches every later read or change of a
  // value, as the constructor's own read would have thrown it.
  explicit DefaultsStore(std::string path, Read read = Read::now, std::function<void()> beforeRead = {});
  ~DefaultsStore();                           // stops the read (stopReading()), writes pending changes
  DefaultsStore(const DefaultsStore&) = delete;
  DefaultsStore& operator=(const DefaultsStore&) = delete;
  // $XDG_CONFIG_HOME/tavek/defaults.json, read in the background from the first call on: a large
  // file does not hold up the caller (the window loop, which must see a lost display at once).
  static DefaultsStore& shared();
  // Tests point the shared store at a file of their own, read the way the program reads it
  // (`beforeRead` as for the constructor); it has been read when this returns.
  static void resetSharedForTesting(const std::string& path, std::function<void()> beforeRead = {});

  std::optional<nlohmann::json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;   // only when a string
  std::optional<double> number(const std::string& key) const;        // only when a number
  std::optional<bool> boolean(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);             // marks dirty
  void remove(const std::string& key);
  // Sets a value that `produce` makes when it is first needed: by a read of the key, or by the
  // next write, which runs it off the store's lock (on the writer thread for synchronizeLater()).
  // `produce` must not use the store. A producer that throws leaves the value as it was (one
  // console line). Returns the key's new revision.
  std::uint64_t setDeferred(const std::string& key, std::function<nlohmann::json()> produce);
  // Counts the changes of one key in this run (set, setDeferred, remove): equal numbers mean
  // the same value. 0 for a key never changed.
  std::uint64_t revision(const std::string& key) const;

  // Writes pending changes and waits for the write: for background threads and the end of the
  // run (the UI thread uses synchronizeLater()). Returns true when the file holds every change
  // made before the call; false (and one line, unless the last write failed the same way) when
  // the write failed or was refused for passing the budget, or (the line was at start) when the
  // file is left alone.
  bool synchronize();
  // The same on the store's own writer thread; calls made while a write is under way are
  // coalesced into one later write. Returns at once.
  void synchronizeLater();
  // Waits for the writer thread and writes whatever is still pending; the same result as
  // synchronize().
  bool flush();

  // Whether the file would stay within the budget with `key` set to `value` (the other values
  // as they are now).
  bool wouldFit(const std::string& key, const nlohmann::json& value) const;
  // The value as the file on disk holds it now, read afresh (nothing is moved aside): none when
  // the file lacks the key or cannot be read.
  std::optional<nlohmann::json> valueOnDisk(const std::string& key) const;

  const std::string& path() const { return path_; }
  // Whether the file has been read.
  bool isLoaded() const { return loaded_.load(std::memory_order_acquire); }
  // Runs `then` once the file has been read: at once when it has, else on the reading thread
  // (never after stopReading(): what it would tell may be gone by then).
  void whenLoaded(std::function<void()> then);
  // The end of the run: a read still under way has nothing to save, so it is stopped (within a
  // chunk of the file or a part of the parse) and its thread joined. A stopped read keeps
  // nothing, tells nobody, and the store then writes nothing over the file it did not read.
  // A read that was over is kept, and so are the changes made since.
  void stopReading();

 private:
  // One value, shared with a write under way: a change replaces the pointer, never the value.
  struct Entry {
    Entry() = default;
    explicit Entry(std::shared_ptr<const nlohmann::json> made) : value(std::move(made)) {}
    std::shared_ptr<const nlohmann::json> value;
    // The value's bytes in the file (0: not known yet), and for a large value the text itself,
    // so that a write encodes only what changed since the last one.
    std::size_t bytes = 0;
    std::shared_ptr<const std::string> text;
  };
  using Entries = std::map<std::string, Entry>;
  struct Deferred {
    std::uint64_t revision = 0;
    std::function<nlohmann::json()> produce;
  };
  // `leaveFile`: the file was not read (stopped, or unreadable) and nothing may be written over it.
  static Entries load(const std::string& path, const std::atomic<bool>* stop, bool& leaveFile);
  // Reads the file in the store's mode.
  void startReading(std::function<void()> beforeRead);
  // Fills in `entry`'s size (and text when large); false when the value could not be read back.
  static bool encode(const std::string& key, Entry& entry);
  void install(const std::string& key, nlohmann::json value) const;  // under mutex_
  std::uint64_t bump(const std::string& key);  // under mutex_
  void produceNow(const std::string& key) const;  // under mutex_
  // A value of another type than the reader asked for reads as absent, with one line per value.
  void skipWrongType(const std::string& key, console::Words expected) const;  // under mutex_
  // Runs the producers pending now and installs what they made unless the key changed meanwhile.
  void resolveDeferred();
  // One write of the values as they are; `complete` says whether it held every change (no value
  // was still being made).
  bool writeOnce(bool& complete);
  void writerLoop();
  void stopWriter();
  // mutex_, once the file has been read.
  std::unique_lock<std::mutex> lockLoaded() const;
  // Joins the reading thread (when its read is over, unless `onlyWhenDone` is false).
  void joinReader(bool onlyWhenDone);

  std::string path_;
  Read read_;
  mutable std::mutex mutex_;
  bool leaveFile_ = false;       // under mutex_: writes are refused
  std::exception_ptr readError_;  // under mutex_: what the background read threw
  // Mutable: a read of a key whose value is still deferred makes the value.
  mutable Entries values_;
  mutable std::map<std::string, Deferred> deferred_;
  mutable std::set<std::string> wrongTypeReported_;  // keys whose wrong-typed value was reported
  std::map<std::string, std::uint64_t> revisions_;
  std::uint64_t nextRevision_ = 0;
  std::uint64_t changes_ = 0;  // counts changes, so that a write knows whether it caught the last one
  std::uint64_t written_ = 0;  // changes_ as of the last successful write

  std::mutex writeMutex_;  // one write at a time, in order
  std::string reportedWriteFailure_;  // under writeMutex_: said, and not since got through

  std::mutex writerMutex_;
  std::condition_variable writerWake_;
  bool writeRequested_ = false;
  bool writerStopping_ = false;
  std::thread writer_;

  std::atomic<bool> loaded_{true};
  mutable std::mutex loadMutex_;
  mutable std::condition_variable loadedSignal_;
  std::vector<std::function<void()>> whenLoaded_;
  std::atomic<bool> stopReading_{false};
  std::mutex readerJoinMutex_;
  std::thread reader_;  // last: it uses the rest
};

}  // namespace tavek::platform
