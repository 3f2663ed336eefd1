/*
 * Wraps POSIX descriptors in two owners: a movable read-only input, and an output that keeps its
 * own write position and the first error noted. A descriptor of -1 marks a closed object, and
 * opening again closes the old descriptor first. Reads of both go through PreadAll, and Write goes
 * through WriteAt at the kept position. Positional calls leave the kernel's file offset alone, so
 * reads and writes at different offsets do not disturb each other.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/PartialFiles.h"

namespace qv {

InputFile::~InputFile() { Close(); }

InputFile::InputFile(InputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

bool InputFile::Open(const std::filesystem::path& path) {
  Close();
  // Without O_NONBLOCK the open of a FIFO waits for a writer before the
  // regular-file test below could refuse it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which may itself change errno. If fstat failed, the zeroed mode is no
    // directory and the result is EINVAL.
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  fd_ = fd;
  // The size is a snapshot from the open; later growth of the file does not show in Size().
  size_ = uint64_t(st.st_size);
  return true;
}

void InputFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

static int64_t PreadAll(int fd, uint64_t offset, void* buf, size_t len) {
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buf);
  while (done < len) {
    ssize_t n = ::pread(fd, out + done, len - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero means end of file, so the caller gets the short count: 100 bytes asked for 30 before
    // the end return 30.
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

int64_t InputFile::ReadAt(uint64_t offset, void* buf, size_t len) const {
  if (fd_ < 0) return -1;
  return PreadAll(fd_, offset, buf, len);
}

bool InputFile::ReadExactAt(uint64_t offset, void* buf, size_t len) const {
  return ReadAt(offset, buf, len) == int64_t(len);
}

OutputFile::~OutputFile() { Close(); }

bool OutputFile::Create(const std::filesystem::path& path) {
  Close();
  // Cleared after Close, so a failed close of the previous file is not charged to the new one.
  error_ = 0;
  const PartialFileCreation creation;
  fd_ = -1;
  if (creation.allowed()) {
    // Always a new file: whatever stands at the name (a file of a run that
    // was killed, a link planted there) is replaced, never written through.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    fd_ = ::open(path.c_str(), flags, 0644);
    // One retry, still with O_EXCL: if something takes the name again between the unlink and this
    // open, the call fails instead of opening it.
    if (fd_ < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd_ = ::open(path.c_str(), flags, 0644);
  } else {
    errno = EINTR;  // the process is ending
  }
  pos_ = 0;
  if (fd_ < 0) NoteError(errno);
  return fd_ >= 0;
}

bool OutputFile::OpenExisting(const std::filesystem::path& path) {
  Close();
  error_ = 0;
  fd_ = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  pos_ = 0;
  if (fd_ < 0) NoteError(errno);
  return fd_ >= 0;
}

bool OutputFile::Close() {
  if (fd_ < 0) return true;
  int rc = ::close(fd_);
  // Forgotten even when close fails, since Linux has usually released the number by then and a
  // second close could hit a file opened since.
  fd_ = -1;
  if (rc != 0) NoteError(errno);
  return rc == 0;
}

bool OutputFile::WriteAt(uint64_t offset, const void* buf, size_t len) {
  if (fd_ < 0) return false;
  const auto* in = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < len) {
    ssize_t n = ::pwrite(fd_, in + done, len - done, off_t(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      NoteError(errno);
      return false;
    }
    // A zero count sets no errno and would make the loop spin forever, so it is reported as a full
    // disk.
    if (n == 0) {
      NoteError(ENOSPC);
      return false;
    }
    done += size_t(n);
  }
  return true;
}

bool OutputFile::Write(const void* buf, size_t len) {
  // The position moves only after a complete write; a failure leaves it in place, though some of
  // the bytes may already be in the file.
  if (!WriteAt(pos_, buf, len)) return false;
  pos_ += len;
  return true;
}

int64_t OutputFile::ReadAt(uint64_t offset, void* buf, size_t len) const {
  if (fd_ < 0) return -1;
  return PreadAll(fd_, offset, buf, len);
}

uint64_t OutputFile::Size() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? uint64_t(st.st_size) : 0;
}

bool OutputFile::Truncate(uint64_t size) {
  if (fd_ < 0) return false;
  // The write position is not moved: after cutting a file to 10 bytes with the position at 50, the
  // next Write leaves a gap of zeros from 10 to 50 unless Seek is called.
  if (::ftruncate(fd_, off_t(size)) == 0) return true;
  NoteError(errno);
  return false;
}

bool IsNoSpaceError(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string LastErrorText() { return std::strerror(errno); }

}  // namespace qv
