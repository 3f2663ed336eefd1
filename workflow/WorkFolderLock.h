// One run of the work folder at a time: the work files have fixed names. The
// lock is a file in the work folder, held (flock) for the life of the
// object. Whoever holds it owns the work files: files a run that ended
// abruptly left there are removed when the lock is taken, and they are
// remembered for removal should the process be ended at once.
#pragma once

#include <filesystem>
#include <vector>

namespace qv {

enum class WorkFolderAccess { Ready, Busy, Unavailable };

class WorkFolderLock {
 public:
  WorkFolderLock() = default;
  ~WorkFolderLock();
  WorkFolderLock(const WorkFolderLock&) = delete;
  WorkFolderLock& operator=(const WorkFolderLock&) = delete;

  // Creates the work folder when missing and takes the lock. Busy: another
  // process holds it. Unavailable: the folder or the lock file could not be
  // made (Error() tells why, Folder() where). A left work file that is one
  // of `keep` (a file the user chose, to be refused by the job) stays.
  WorkFolderAccess Acquire(const std::vector<std::filesystem::path>& keep = {});
  int Error() const { return error_; }
  const std::filesystem::path& Folder() const { return folder_; }

  // The names of the work files in the work folder.
  static std::vector<std::filesystem::path> WorkFiles(const std::filesystem::path& folder);

 private:
  int fd_ = -1;
  int error_ = 0;
  std::filesystem::path folder_;
  std::vector<int> registered_;
};

}  // namespace qv
