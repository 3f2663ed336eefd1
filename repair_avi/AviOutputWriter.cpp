#include "repair_avi/AviOutputWriter.h"

#include <algorithm>
#include <cstring>

namespace qv {

bool AviOutputWriter::Create(const std::filesystem::path& path) {
  pending_.clear();
  pending_.reserve(capacity_);
  filePos_ = 0;
  failed_ = !file_.Create(path);
  return !failed_;
}

bool AviOutputWriter::Flush() {
  if (!pending_.empty()) {
    if (!file_.WriteAt(filePos_, pending_.data(), pending_.size())) failed_ = true;
    filePos_ += pending_.size();
    pending_.clear();
  }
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
  if (pending_.size() + len > capacity_) {
    Flush();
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

}  // namespace qv
