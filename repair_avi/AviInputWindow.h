// The AVI engine's view of the damaged file: a 333,333-byte window that can be
// moved to any scan position, served from a larger read buffer so that moving
// the window within data already read costs nothing. The bytes come from a
// byte source (the file opened read-only, or bytes in memory) and are never
// written back.
//
// Every pointer handed out is valid for kHistory bytes before the window's
// start and up to kSlack bytes past the window's end; bytes past the end of
// the input read as zeros. A damaged size field can therefore never make a
// reader leave the buffer, and the buffer never grows with the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ScanSource.h"

namespace qv {

class AviInputWindow {
 public:
  static constexpr uint64_t kWindow = 333333;  // the window's length
  static constexpr uint64_t kHistory = 8;      // readable bytes before the window's start
  static constexpr uint64_t kSlack = 256;      // readable bytes past the window's end

  // `bufferSize` is the size of one read from the file (at least the window).
  explicit AviInputWindow(size_t bufferSize = size_t(4) << 20);

  // Reads from `source`, which the caller keeps alive until Close().
  void Open(const ScanSource& source);
  void Close();
  uint64_t Size() const { return size_; }

  // Moves the window so that it starts at `pos` (a refill).
  void SetBase(uint64_t pos);
  uint64_t Base() const { return base_; }
  // The window's end: base + kWindow, or the input's end when nearer.
  uint64_t End() const { return base_ + kWindow < size_ ? base_ + kWindow : size_; }

  // The byte at input position pos, which must lie in
  // [Base() - kHistory, Base() + kWindow + kSlack). Writable so that header
  // corrections can be made in the window itself (never in the file).
  uint8_t* At(uint64_t pos);

  // Four bytes at any input position (zeros past the end), without moving
  // the window.
  void Peek4(uint64_t pos, uint8_t out[4]);

  // Bytes read from the file so far (for benchmarks).
  uint64_t BytesRead() const { return bytesRead_; }

 private:
  bool Covers(uint64_t lo, uint64_t hi) const { return lo >= bufPos_ && hi <= bufPos_ + bufLen_; }
  void Load(uint64_t from);
  void EnsureWindow();

  const ScanSource* source_ = nullptr;
  std::vector<uint8_t> buf_;
  size_t readSize_;
  size_t readLen_ = 0;  // one read for this file
  uint64_t size_ = 0;
  uint64_t base_ = 0;
  uint64_t bufPos_ = 0;   // input position of buf_[0]
  uint64_t bufLen_ = 0;   // input bytes held from bufPos_ (the rest of buf_ is zero)
  bool loaded_ = false;
  uint64_t bytesRead_ = 0;
};

}  // namespace qv
