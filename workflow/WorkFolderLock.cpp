#include "workflow/WorkFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/Folders.h"
#include "platform/PartialFiles.h"
#include "platform/Paths.h"

namespace qv {
namespace fs = std::filesystem;

std::vector<fs::path> WorkFolderLock::WorkFiles(const fs::path& folder) {
  return {folder / "Repaired.mov", folder / "Repaired.avi", folder / "index", folder / "$tmp$.bmp"};
}

WorkFolderAccess WorkFolderLock::Acquire(const std::vector<fs::path>& keep) {
  folder_ = WorkFolder();
  std::error_code ec;
  if (!fs::is_directory(folder_, ec)) {
    fs::create_directories(folder_, ec);
    error_ = ec ? ec.value() : ENOTDIR;
    return WorkFolderAccess::Unavailable;
  }
  fd_ = ::open((folder_ / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    error_ = errno;
    return WorkFolderAccess::Unavailable;
  }
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    error_ = errno;
    ::close(fd_);
    fd_ = -1;
    return error_ == EWOULDBLOCK ? WorkFolderAccess::Busy : WorkFolderAccess::Unavailable;
  }
  for (const fs::path& f : WorkFiles(folder_)) {
    bool kept = false;
    for (const fs::path& k : keep) kept = kept || SameFile(f, k);
    if (kept) continue;
    fs::remove(f, ec);  // left by a run that was killed
    registered_.push_back(RegisterPartialFile(f));
  }
  return WorkFolderAccess::Ready;
}

WorkFolderLock::~WorkFolderLock() {
  for (int h : registered_) ForgetPartialFile(h);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv
