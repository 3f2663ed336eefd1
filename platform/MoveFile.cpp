#include "platform/MoveFile.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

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

MoveOutcome CopyThenRemove(const fs::path& source, const fs::path& destination, const MoveProgress& progress,
                           const MoveOptions& options) {
  MoveOutcome out;
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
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
  fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  std::string tmpl = (folder / ("." + destination.filename().string() + ".partial-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    out.error = errno;
    ::close(in);
    return out;
  }
  fs::path partial(name.data());
  ::fchmod(fd, st.st_mode & 07777);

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
  if (::close(fd) != 0 && !stopped && !failed) {
    out.error = errno;
    failed = true;
  }
  if (stopped || failed) {
    ::unlink(partial.c_str());
    out.result = stopped ? MoveResult::Stopped : MoveResult::Failed;
    return out;
  }
  if (int e = Rename(partial, destination, options.replaceExisting); e != 0) {
    ::unlink(partial.c_str());
    return {MoveResult::Failed, e};
  }
  ::unlink(source.c_str());
  return {MoveResult::Moved, 0};
}

}  // namespace

MoveOutcome MoveFileWithProgress(const fs::path& source, const fs::path& destination, const MoveProgress& progress,
                                 const MoveOptions& options) {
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
