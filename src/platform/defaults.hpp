#pragma once
// The defaults store: one JSON object in $XDG_CONFIG_HOME/tavek/defaults.json, written
// atomically (temp file, fsync, rename) with mode 0600. Thread-safe.
#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <string>

#include "platform/atomic_file.hpp"

namespace tavek::platform {

class DefaultsStore {
 public:
  // Loads the file if present; a damaged file is moved aside (".corrupt-<time>") with one line.
  explicit DefaultsStore(std::string path);
  ~DefaultsStore();                           // writes pending changes
  DefaultsStore(const DefaultsStore&) = delete;
  DefaultsStore& operator=(const DefaultsStore&) = delete;
  static DefaultsStore& shared();             // $XDG_CONFIG_HOME/tavek/defaults.json
  // Tests point the shared store at a file of their own.
  static void resetSharedForTesting(const std::string& path);

  std::optional<nlohmann::json> value(const std::string& key) const;
  std::optional<std::string> string(const std::string& key) const;   // only when a string
  std::optional<double> number(const std::string& key) const;        // only when a number
  std::optional<bool> boolean(const std::string& key) const;
  void set(const std::string& key, nlohmann::json value);             // marks dirty
  void remove(const std::string& key);
  // Writes pending changes; returns false (and prints one line) when the write failed.
  bool synchronize();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  bool dirty_ = false;
};

}  // namespace tavek::platform
