/*
 * Add hands each piece of work to a single worker thread, which takes the pieces in order and runs
 * Do with the mutex released; without that thread Add runs Do itself. Do writes bytes from memory,
 * or copies a range with CopyFileRange and fills what the input lacked with zeros. The first
 * failed write stays in error_ and makes later pieces do nothing, so Finish, called after the last
 * piece, can report it.
 */
#include "platform/RangeCopier.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Threads.h"

namespace qv {

namespace {

// Work given beyond the piece being done: the caller waits rather than run
// further ahead (a pause or a stop is then not held up for long).
constexpr size_t kQueued = 2;
constexpr size_t kBufferBytes = size_t(4) << 20;

bool PwriteAll(int fd, const uint8_t* p, size_t n, uint64_t at) {
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, p, n, off_t(at));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A write of 0 bytes sets no errno, yet the callers read it to learn why the write failed.
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    n -= size_t(w);
    at += uint64_t(w);
  }
  return true;
}

}  // namespace

int64_t CopyFileRange(const ScanSource& in, uint64_t from, int outFd, uint64_t to, uint64_t len,
                      std::vector<uint8_t>& buffer, bool& kernelCopy) {
  uint64_t done = 0;
  while (kernelCopy && in.Fd() >= 0 && done < len) {
    off_t inOff = off_t(from + done), outOff = off_t(to + done);
    const ssize_t n =
        ::copy_file_range(in.Fd(), &inOff, outFd, &outOff, size_t(std::min<uint64_t>(len - done, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    // These concern the output, so writing through the buffer would not get round them.
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) return -1;
    // Another file system, a system without the call, a read error: the rest
    // goes through the buffer. 0 is the end of the input.
    if (n < 0) kernelCopy = false;
    // After a 0 kernelCopy stays set, so the next range tries the system call again.
    if (n <= 0) break;
    done += uint64_t(n);
  }
  // Goes on from done, after what the system already copied. With a 4 MiB buffer, 10 MiB left take
  // steps of 4, 4 and 2 MiB.
  while (done < len) {
    if (buffer.empty()) buffer.resize(kBufferBytes);
    const size_t step = size_t(std::min<uint64_t>(len - done, buffer.size()));
    const int64_t r = in.ReadAt(from + done, buffer.data(), step);
    if (r <= 0) break;
    if (!PwriteAll(outFd, buffer.data(), size_t(r), to + done)) return -1;
    done += uint64_t(r);
  }
  return int64_t(done);
}

RangeCopier::RangeCopier(int outFd) : outFd_(outFd) {
  if (std::thread::hardware_concurrency() > 1) thread_ = StartWorkerThread([this] { Loop(); });
}

RangeCopier::~RangeCopier() {
  // Empties the queue first, so that join waits at most for the piece being done.
  Cancel();
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
}

void RangeCopier::Do(Work& w) {
  if (error_ != 0) return;  // the file is failed already
  if (!w.in) {
    if (!PwriteAll(outFd_, w.bytes.data(), w.bytes.size(), w.to)) error_ = errno;
    return;
  }
  const int64_t got = CopyFileRange(*w.in, w.from, outFd_, w.to, w.len, buffer_, kernelCopy_);
  if (got < 0) {
    error_ = errno;
    return;
  }
  // What the input could not give is zeros.
  zeroFilled_ += w.len - uint64_t(got);
  static const uint8_t kZeros[4096] = {};
  // For len 10000 and got 1000 this writes 4096, 4096 and 808 zeros.
  for (uint64_t at = uint64_t(got); at < w.len && error_ == 0;) {
    const size_t n = size_t(std::min<uint64_t>(w.len - at, sizeof kZeros));
    if (!PwriteAll(outFd_, kZeros, n, w.to + at)) error_ = errno;
    at += n;
  }
}

void RangeCopier::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
    if (queue_.empty()) return;
    Work w = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so Finish and Cancel never see a piece in work as done.
    busy_ = true;
    lock.unlock();
    Do(w);
    lock.lock();
    busy_ = false;
    changed_.notify_all();
  }
}

void RangeCopier::Add(Work w) {
  if (!thread_.joinable()) {
    Do(w);
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  // Blocks the caller while two pieces wait besides the one being done.
  changed_.wait(lock, [this] { return queue_.size() < kQueued; });
  queue_.push_back(std::move(w));
  changed_.notify_all();
}

void RangeCopier::Copy(const ScanSource& in, uint64_t from, uint64_t to, uint64_t len) {
  if (len == 0) return;
  Work w;
  w.in = &in;
  w.from = from;
  w.to = to;
  w.len = len;
  Add(std::move(w));
}

void RangeCopier::Write(uint64_t to, std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  Work w;
  w.to = to;
  w.bytes = std::move(bytes);
  Add(std::move(w));
}

int RangeCopier::Finish() {
  std::unique_lock<std::mutex> lock(mutex_);
  // Passes at once without a thread, as Add then leaves nothing queued.
  changed_.wait(lock, [this] { return queue_.empty() && !busy_; });
  return error_;
}

void RangeCopier::Cancel() {
  std::unique_lock<std::mutex> lock(mutex_);
  queue_.clear();
  changed_.wait(lock, [this] { return !busy_; });
}

}  // namespace qv
