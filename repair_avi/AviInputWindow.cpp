#include "repair_avi/AviInputWindow.h"

#include <algorithm>
#include <cstring>

namespace qv {

AviInputWindow::AviInputWindow(size_t bufferSize)
    : readSize_(std::max<size_t>(bufferSize, size_t(kWindow + kHistory + kSlack))) {}

void AviInputWindow::Open(const ScanSource& source) {
  Close();
  source_ = &source;
  size_ = source.Size();
  // One read (never more than the file), plus room for a whole window and
  // its slack past the data read, kept zero, so that a window near the end of
  // the data never leaves buf_.
  readLen_ = size_t(std::min<uint64_t>(readSize_, std::max<uint64_t>(size_, kWindow + kHistory + kSlack)));
  buf_.assign(readLen_ + kWindow + kSlack + kHistory, 0);
}

void AviInputWindow::Close() {
  source_ = nullptr;
  buf_.clear();
  buf_.shrink_to_fit();
  size_ = base_ = bufPos_ = bufLen_ = 0;
  loaded_ = false;
}

void AviInputWindow::Load(uint64_t from) {
  bufPos_ = from;
  uint64_t want = from < size_ ? std::min<uint64_t>(readLen_, size_ - from) : 0;
  int64_t got = want ? source_->ReadAt(from, buf_.data(), size_t(want)) : 0;
  if (got < 0) got = 0;
  // A failed or short read (the file shrank, an I/O error) reads as zeros,
  // so the scan moves on at full speed instead of retrying forever.
  if (uint64_t(got) < want) std::memset(buf_.data() + got, 0, size_t(want - uint64_t(got)));
  bufLen_ = want;
  bytesRead_ += uint64_t(got);
  size_t tail = buf_.size() - size_t(want);
  std::memset(buf_.data() + want, 0, std::min<size_t>(tail, kWindow + kSlack + kHistory));
  loaded_ = true;
}

void AviInputWindow::EnsureWindow() {
  uint64_t lo = base_ >= kHistory ? base_ - kHistory : 0;
  uint64_t hi = std::max(lo, std::min(base_ + kWindow + kSlack, size_));
  if (!loaded_ || !Covers(lo, hi)) Load(lo);
}

void AviInputWindow::SetBase(uint64_t pos) {
  base_ = pos;
  EnsureWindow();
}

uint8_t* AviInputWindow::At(uint64_t pos) {
  EnsureWindow();
  return buf_.data() + (pos - bufPos_);
}

void AviInputWindow::Peek4(uint64_t pos, uint8_t out[4]) {
  std::memset(out, 0, 4);
  if (pos >= size_) return;
  if (loaded_ && Covers(pos, std::min(pos + 4, size_))) {
    std::memcpy(out, buf_.data() + (pos - bufPos_), 4);
    return;
  }
  size_t n = size_t(std::min<uint64_t>(4, size_ - pos));
  if (source_->ReadAt(pos, out, n) < 0) std::memset(out, 0, 4);
}

}  // namespace qv
