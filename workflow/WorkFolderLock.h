// This run's own work folder, taken by each front end at its start and
// given up at its end (platform/RunFolder.h): taking it removes what runs
// that are gone left in the work folder, giving it up removes this run's
// work files. Any number of runs, of the window and of the terminal program,
// work side by side, each in its own folder.
#pragma once

#include <string>

#include "platform/RunFolder.h"

namespace qv {

enum class WorkFolderAccess { Ready, Unavailable };

class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  ~WorkFolderLock();
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  // Unavailable: the work folder could not be made or is refused (not
  // private); Describe() says why and where.
  WorkFolderAccess Acquire();
  const WorkFolderStatus& Status() const { return status_; }
  std::string Describe() const { return status_.Describe(); }

 private:
  bool held_ = false;
  WorkFolderStatus status_;
};

}  // namespace qv
