#pragma once
// One running Tavek per configuration folder: two processes sharing a defaults store would each
// write back their own copy of it, and the last writer would silently undo the other's changes.
// The lock is flock() on a file in the folder, so it ends with the process that holds it: a lock
// file left behind by a process that died blocks nothing.
#include <string>

namespace tavek::platform {

class InstanceLock {
 public:
  // Tries to take the lock on `path` (a file in an existing folder, created 0600 when missing).
  explicit InstanceLock(const std::string& path);
  ~InstanceLock();  // releases it
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Another process (or another InstanceLock of this one) holds the lock.
  bool heldElsewhere() const { return heldElsewhere_; }
  // Why the lock could not be taken, when neither of the above ("" otherwise).
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  bool heldElsewhere_ = false;
  std::string error_;
};

}  // namespace tavek::platform
