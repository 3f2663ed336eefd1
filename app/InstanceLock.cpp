/*
 * Takes a non-blocking flock and keeps the descriptor open, because the lock lasts only as long as
 * that; the file itself stays in place afterwards.
 */
#include "app/InstanceLock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace qv {

std::filesystem::path CInstanceLock::LockPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path folder = (runtime && *runtime) ? runtime : "/tmp";
  return folder / "GlobalMutexQDX";
}

CInstanceLock::Result CInstanceLock::Acquire() {
  if (fd_ >= 0) return Result::Acquired;
  // O_NOFOLLOW: in a shared /tmp the name must not lead somewhere else.
  int fd = ::open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Unavailable;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved before close, which may change errno; EWOULDBLOCK is the one error that means another
    // holder.
    int err = errno;
    ::close(fd);
    return err == EWOULDBLOCK ? Result::HeldElsewhere : Result::Unavailable;
  }
  fd_ = fd;
  return Result::Acquired;
}

CInstanceLock::~CInstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace qv
