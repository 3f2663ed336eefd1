// A read window over the damaged file: the scan asks for the bytes at a
// position many times in a row, and the window serves them from memory,
// refilling itself with one read when a position falls outside it (small
// after a jump, growing up to the capacity while the reader walks on).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ScanSource.h"

namespace qv {

class MediaWindow {
 public:
  // Extra zero bytes kept after the data, so a reader handed a short span at
  // the end of the file still has a full-size buffer behind it.
  static constexpr size_t kPad = 64;

  MediaWindow(const ScanSource& file, size_t capacity);

  // Bytes at `pos`: returns a pointer with at least `want` (<= kPad) bytes of
  // buffer behind it, and sets `got` to how many of them are file bytes
  // (fewer near the end of the file; the rest are zeros). `got` is 0 past the
  // end or on a read error.
  const uint8_t* At(uint64_t pos, size_t want, size_t& got);

  // File bytes the buffer holds from `pos` on (0 when it does not hold
  // `pos`): after At(pos, ...) they may be read from its pointer.
  size_t Held(uint64_t pos) const { return pos >= start_ && pos < start_ + len_ ? size_t(start_ + len_ - pos) : 0; }

  uint64_t FileSize() const { return fileSize_; }

  // The file's bytes [pos, pos + len) when the buffer holds all of them,
  // else null.
  const uint8_t* Holding(uint64_t pos, size_t len) const {
    return len > 0 && Held(pos) >= len ? buf_.data() + (pos - start_) : nullptr;
  }

 private:
  const ScanSource& file_;
  uint64_t fileSize_;
  std::vector<uint8_t> buf_;
  size_t capacity_;
  // Bytes of the last read: from kFirstRead after a jump, doubling up to the
  // capacity while the reader walks on.
  static constexpr size_t kFirstRead = 4 * 1024;
  size_t readSize_ = kFirstRead;
  // How far past the window a position still continues the walk: about
  // where copying the bytes in between costs as much as another read.
  static constexpr uint64_t kNearBytes = 16 * 1024;
  // End of the stretch the system was asked to read ahead.
  static constexpr uint64_t kAheadBytes = 32u << 20;
  uint64_t aheadTo_ = 0;
  uint64_t start_ = 0;
  size_t len_ = 0;
};

// The file as the scan's other readers see it (the sound in the gaps, a
// long SEI unit, the media-data box): bytes one of the windows holds are
// taken from it without a system call, the rest read from the file. A
// recording of tiny pictures has a gap of sound after nearly every one of
// them, a read of its own each otherwise.
class WindowedSource final : public ScanSource {
 public:
  WindowedSource(const ScanSource& file, const MediaWindow& first, const MediaWindow& second)
      : file_(file), windows_{&first, &second} {}
  uint64_t Size() const override { return file_.Size(); }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override;
  int Fd() const override { return file_.Fd(); }

 private:
  const ScanSource& file_;
  const MediaWindow* windows_[2];
};

}  // namespace qv
