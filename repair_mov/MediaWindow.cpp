#include "repair_mov/MediaWindow.h"

#include <fcntl.h>

#include <algorithm>
#include <cstring>

namespace qv {

MediaWindow::MediaWindow(const ScanSource& file, size_t capacity)
    : file_(file), fileSize_(file.Size()), capacity_(std::max<size_t>(capacity, 4096)) {
  buf_.assign(capacity_ + kPad, 0);
}

const uint8_t* MediaWindow::At(uint64_t pos, size_t want, size_t& got) {
  want = std::min(want, kPad);
  got = 0;
  static const uint8_t kZeros[kPad] = {};
  if (pos >= fileSize_) return kZeros;
  const uint64_t end = std::min<uint64_t>(pos + want, fileSize_);
  if (!(pos >= start_ && end <= start_ + len_ && len_ > 0)) {
    // A position just past the window continues a walk through the bytes:
    // the next read is larger. A jump (to the next picture of a recording
    // with large pictures) reads little, as only a unit's first bytes are
    // looked at there. What counts as a jump does not grow with the reads:
    // a walk from picture to picture would otherwise, after a few small
    // pictures, read every byte of the large ones it passes.
    const bool onward = len_ > 0 && pos >= start_ && pos < start_ + len_ + kNearBytes;
    readSize_ = onward ? std::min(readSize_ * 2, capacity_) : std::min(kFirstRead, capacity_);
    const size_t n = size_t(std::min<uint64_t>(readSize_, fileSize_ - pos));
    // The walk only looks at the first bytes of each unit, which on a disk
    // would be one small read per picture: the system is asked to read the
    // stretch ahead in large sequential reads in the background.
    if (file_.Fd() >= 0 && pos + kAheadBytes / 2 > aheadTo_) {
      const uint64_t from = std::max(pos, aheadTo_);
      ::posix_fadvise(file_.Fd(), off_t(from), off_t(kAheadBytes), POSIX_FADV_WILLNEED);
      aheadTo_ = from + kAheadBytes;
    }
    const int64_t r = file_.ReadAt(pos, buf_.data(), n);
    start_ = pos;
    len_ = r > 0 ? size_t(r) : 0;
    std::memset(buf_.data() + len_, 0, kPad);
    if (len_ == 0) return kZeros;
  }
  const size_t off = size_t(pos - start_);
  got = size_t(std::min<uint64_t>(want, start_ + len_ - pos));
  return buf_.data() + off;
}

int64_t WindowedSource::ReadAt(uint64_t offset, void* buf, size_t len) const {
  for (const MediaWindow* w : windows_)
    if (const uint8_t* held = w->Holding(offset, len)) {
      std::memcpy(buf, held, len);
      return int64_t(len);
    }
  return file_.ReadAt(offset, buf, len);
}

}  // namespace qv
