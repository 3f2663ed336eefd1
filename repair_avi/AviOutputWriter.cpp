/*
 * Output arrives by two routes: small writes collect in pending_, and input ranges that follow one
 * another grow as copyFrom_ and copyLen_. Both are handed to the RangeCopier at offset filePos_.
 * Each route flushes the other before adding its own bytes, which keeps the output in call order.
 * Flush waits for the copier and picks up its error, so Close calls it before dropping the copier
 * and closing the file.
 */
#include "repair_avi/AviOutputWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qv {

namespace {

// A gathered range is handed over once it holds this much, so that a stop is
// not held up by one long copy.
constexpr uint64_t kCopyBlock = uint64_t(32) << 20;

}  // namespace

bool AviOutputWriter::Create(const std::filesystem::path& path, uint64_t expected) {
  copier_.reset();
  pending_.clear();
  filePos_ = 0;
  copySource_ = nullptr;
  copyLen_ = 0;
  failed_ = !file_.Create(path);
  if (!failed_) copier_ = std::make_unique<RangeCopier>(file_.Fd());
  // The buffer is handed to the copier whole: the next one is made anew.
  bufferBytes_ = size_t(std::min<uint64_t>(capacity_, expected + 4096));
  return !failed_;
}

void AviOutputWriter::FlushBytes() {
  if (pending_.empty()) return;
  const uint64_t at = filePos_;
  // Advanced before the move below, which takes the vector's size with it.
  filePos_ += pending_.size();
  if (copier_) copier_->Write(at, std::move(pending_));
  else failed_ = true;
  // A moved-from vector has no promised contents; emptying it keeps Position() from counting these
  // bytes twice.
  pending_ = {};
}

void AviOutputWriter::FlushCopy() {
  if (copyLen_ == 0) return;
  if (copier_) copier_->Copy(*copySource_, copyFrom_, filePos_, copyLen_);
  else failed_ = true;
  filePos_ += copyLen_;
  copyLen_ = 0;
}

bool AviOutputWriter::Flush() {
  FlushBytes();
  FlushCopy();
  if (const int error = copier_ ? copier_->Finish() : 0) {
    file_.NoteError(error);
    failed_ = true;
  }
  return !failed_;
}

void AviOutputWriter::Discard() {
  pending_.clear();
  copyLen_ = 0;
  if (copier_) copier_->Cancel();
}

bool AviOutputWriter::Close() {
  if (!file_.IsOpen()) return !failed_;
  Flush();
  copier_.reset();
  if (!file_.Close()) failed_ = true;
  return !failed_;
}

void AviOutputWriter::Write(const void* data, size_t len) {
  if (len == 0) return;
  FlushCopy();
  if (pending_.size() + len > bufferBytes_) FlushBytes();
  // A piece larger than the buffer is still taken whole, in a reservation of its own size.
  if (pending_.capacity() < bufferBytes_) pending_.reserve(std::max(bufferBytes_, len));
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
  // A gathered range from 100 with length 50 is joined only by one from 150 of the same source
  // object.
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
