#include "platform/MoveFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/PartialFiles.h"
#include "platform/Paths.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// Renames without replacing an existing destination.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: link fails when the name exists.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

int Rename(const fs::path& from, const fs::path& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  return RenameNoReplace(from, to);
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The hidden partial copies in `folder` (".NAME.partial-XXXXXX", of any
// name) that no process holds: their writer ended without removing them (a
// save killed with SIGKILL). A writer keeps its partial file locked for as
// long as it exists.
void RemoveStalePartials(const fs::path& folder) {
  static const std::string kMark = ".partial-";
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() < 2 + kMark.size() + 6 || entry[0] != '.' ||
        entry.compare(entry.size() - 6 - kMark.size(), kMark.size(), kMark) != 0)
      continue;
    const fs::path stale = folder / entry;
    int fd = ::open(stale.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(stale.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

// Creates the partial file for `destination`, locked, with `mode`. Retries
// when a cleaner of stale partials removed the new file before it was
// locked.
int CreatePartial(const fs::path& destination, mode_t mode, fs::path& partial) {
  fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  RemoveStalePartials(folder);
  std::string tmpl = (folder / ("." + destination.filename().string() + ".partial-XXXXXX")).string();
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) {
      ::fchmod(fd, mode & 07777);
      partial = name.data();
      return fd;
    }
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

MoveOutcome CopyThenRemove(const fs::path& source, const fs::path& destination, const MoveProgress& progress,
                           const MoveOptions& options) {
  MoveOutcome out;
  int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0) return {MoveResult::Failed, errno};
  struct stat st {};
  if (::fstat(in, &st) != 0) {
    out.error = errno;
    ::close(in);
    return out;
  }
  if (!options.replaceExisting && ::access(destination.c_str(), F_OK) == 0) {
    ::close(in);
    return {MoveResult::Failed, EEXIST};
  }
  fs::path partial;
  int fd = -1, registered = -1;
  {
    const PartialFileCreation creation;
    errno = EINTR;
    if (creation.allowed()) fd = CreatePartial(destination, st.st_mode, partial);
    if (fd >= 0) registered = RegisterPartialFile(partial);
  }
  if (fd < 0) {
    out.error = errno;
    ::close(in);
    return out;
  }

  const uint64_t total = uint64_t(st.st_size);
  uint64_t copied = 0;
  std::vector<char> buf(options.chunkSize ? options.chunkSize : (1 << 20));
  bool stopped = false;
  bool failed = false;
  if (progress && !progress(total, 0)) stopped = true;
  while (!stopped && !failed) {
    ssize_t r = ::read(in, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      out.error = errno;
      failed = true;
      break;
    }
    if (r == 0) break;
    if (!WriteAll(fd, buf.data(), size_t(r))) {
      out.error = errno;
      failed = true;
      break;
    }
    copied += uint64_t(r);
    if (progress && !progress(total, copied)) stopped = true;
  }
  ::close(in);
  if (!stopped && !failed && ::fsync(fd) != 0) {
    out.error = errno;
    failed = true;
  }
  // A stop asked for while the data went to the disk (which can take long)
  // still holds: the copy does not get its name.
  if (!stopped && !failed && progress && !progress(total, copied)) stopped = true;
  // The partial file stays open (and locked) until it has its final name,
  // so that no other run takes it for a stale one.
  int renameError = 0;
  if (!stopped && !failed) renameError = Rename(partial, destination, options.replaceExisting);
  if (stopped || failed || renameError != 0) {
    ::unlink(partial.c_str());
    ::close(fd);
    ForgetPartialFile(registered);
    if (renameError != 0) return {MoveResult::Failed, renameError};
    out.result = stopped ? MoveResult::Stopped : MoveResult::Failed;
    return out;
  }
  ::close(fd);
  ForgetPartialFile(registered);
  ::unlink(source.c_str());
  return {MoveResult::Moved, 0};
}

}  // namespace

MoveOutcome MoveFileWithProgress(const fs::path& source, const fs::path& destination, const MoveProgress& progress,
                                 const MoveOptions& options) {
  // Only a regular file is ever replaced: never a device node, a FIFO, a
  // folder or a symbolic link (as root, /dev/null stays the system's).
  if (ExistsAsNonRegular(destination)) return {MoveResult::Failed, EEXIST};
  if (!options.forceCopy) {
    int e = Rename(source, destination, options.replaceExisting);
    if (e == 0) {
      std::error_code ec;
      uint64_t size = fs::file_size(destination, ec);
      if (progress && !ec) progress(size, size);
      return {MoveResult::Moved, 0};
    }
    if (e != EXDEV) return {MoveResult::Failed, e};
  }
  return CopyThenRemove(source, destination, progress, options);
}

}  // namespace qv
