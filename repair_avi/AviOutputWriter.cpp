#include "repair_avi/AviOutputWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {

// A gathered range is copied once it holds this much, so that a stop is not
// held up by one long copy.
constexpr uint64_t kCopyBlock = uint64_t(32) << 20;

}  // namespace

bool AviOutputWriter::Create(const std::filesystem::path& path, uint64_t expected) {
  pending_.clear();
  pending_.reserve(size_t(std::min<uint64_t>(capacity_, expected + 4096)));
  filePos_ = 0;
  copySource_ = nullptr;
  copyLen_ = 0;
  kernelCopy_ = true;
  failed_ = !file_.Create(path);
  return !failed_;
}

void AviOutputWriter::FlushBytes() {
  if (pending_.empty()) return;
  if (!file_.WriteAt(filePos_, pending_.data(), pending_.size())) failed_ = true;
  filePos_ += pending_.size();
  pending_.clear();
}

void AviOutputWriter::FlushCopy() {
  if (copyLen_ == 0) return;
  const ScanSource& source = *copySource_;
  uint64_t from = copyFrom_, left = copyLen_;
  copyLen_ = 0;
  while (kernelCopy_ && source.Fd() >= 0 && left > 0 && !failed_) {
    off_t in = off_t(from), out = off_t(filePos_);
    const ssize_t n = ::copy_file_range(source.Fd(), &in, file_.Fd(), &out, size_t(std::min<uint64_t>(left, 1u << 30)), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && IsNoSpaceError(errno)) {
      file_.NoteError(errno);
      failed_ = true;
    }
    // Another file system, a system without the call, a read error: the rest
    // goes through the buffer. 0 is the end of the input.
    if (n < 0) kernelCopy_ = false;
    if (n <= 0) break;
    from += uint64_t(n);
    filePos_ += uint64_t(n);
    left -= uint64_t(n);
  }
  while (left > 0 && !failed_) {
    // pending_ is empty while a range is gathered: its room is the buffer.
    pending_.resize(size_t(std::min<uint64_t>(left, std::max<size_t>(capacity_, 4096))));
    const int64_t got = source.ReadAt(from, pending_.data(), pending_.size());
    const size_t n = got > 0 ? size_t(got) : 0;
    std::memset(pending_.data() + n, 0, pending_.size() - n);
    from += pending_.size();
    left -= pending_.size();
    FlushBytes();
  }
  pending_.clear();
  filePos_ += left;  // not written after a failure: the counted size stays
}

bool AviOutputWriter::Flush() {
  FlushBytes();
  FlushCopy();
  return !failed_;
}

bool AviOutputWriter::Close() {
  if (!file_.IsOpen()) return !failed_;
  Flush();
  if (!file_.Close()) failed_ = true;
  return !failed_;
}

void AviOutputWriter::Write(const void* data, size_t len) {
  if (len == 0) return;
  FlushCopy();
  if (pending_.size() + len > capacity_) {
    FlushBytes();
    if (len >= capacity_ / 2) {  // large piece: no copy through the buffer
      if (!file_.WriteAt(filePos_, data, len)) failed_ = true;
      filePos_ += len;
      return;
    }
  }
  const auto* p = static_cast<const uint8_t*>(data);
  pending_.insert(pending_.end(), p, p + len);
}

void AviOutputWriter::WriteZeros(uint64_t len) {
  static const uint8_t kZeros[4096] = {};
  while (len > 0) {
    size_t n = size_t(std::min<uint64_t>(len, sizeof kZeros));
    Write(kZeros, n);
    len -= n;
  }
}

void AviOutputWriter::Copy(const ScanSource& source, uint64_t from, uint64_t len) {
  if (len == 0) return;
  if (copyLen_ > 0 && (copySource_ != &source || copyFrom_ + copyLen_ != from)) FlushCopy();
  FlushBytes();
  if (copyLen_ == 0) {
    copySource_ = &source;
    copyFrom_ = from;
  }
  copyLen_ += len;
  if (copyLen_ >= kCopyBlock) FlushCopy();
}

}  // namespace qv
