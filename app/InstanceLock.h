// One running window per user: an exclusive lock on the file "GlobalMutexQDX"
// in $XDG_RUNTIME_DIR (else /tmp), held for the life of the process. The lock
// goes with the process, however it ends.
#pragma once

#include <filesystem>

namespace qv {

class CInstanceLock {
 public:
  enum class Result {
    Acquired,       // this is the only instance
    HeldElsewhere,  // another instance holds the lock
    Unavailable,    // no lock file could be made: run as if alone
  };

  CInstanceLock() = default;
  ~CInstanceLock();
  CInstanceLock(const CInstanceLock&) = delete;
  CInstanceLock& operator=(const CInstanceLock&) = delete;

  Result Acquire();

  // $XDG_RUNTIME_DIR/GlobalMutexQDX, or /tmp/GlobalMutexQDX.
  static std::filesystem::path LockPath();

 private:
  int fd_ = -1;
};

}  // namespace qv
