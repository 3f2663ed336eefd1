// What a quick look at a damaged file's first bytes uses: the first bytes of
// a source as a source of their own, and a job context that passes the
// job's stop on and keeps its display to itself.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/JobContext.h"
#include "platform/ScanSource.h"

namespace qv {

// The first `limit` bytes of a source.
class PrefixSource final : public ScanSource {
 public:
  PrefixSource(const ScanSource& inner, uint64_t limit) : inner_(inner), size_(std::min(limit, inner.Size())) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    if (offset >= size_) return 0;
    return inner_.ReadAt(offset, buf, size_t(std::min<uint64_t>(len, size_ - offset)));
  }
  int Fd() const override { return inner_.Fd(); }

 private:
  const ScanSource& inner_;
  uint64_t size_;
};

// Passes the job's check point on and keeps its display to itself.
class StopOnly final : public JobContext {
 public:
  explicit StopOnly(JobContext& job) : job_(job) {}
  bool Stopped() override { return job_.Stopped(); }

 private:
  JobContext& job_;
};

}  // namespace qv
