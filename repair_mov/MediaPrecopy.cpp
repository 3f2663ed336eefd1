#include "repair_mov/MediaPrecopy.h"

#include <algorithm>

#include "repair_mov/MediaDataScan.h"
#include "repair_mov/MediaWriter.h"

namespace qv {

MediaPrecopy::MediaPrecopy(const ScanSource& in, int outFd)
    : in_(in), copier_(outFd), nextTo_(MediaWriter::kHeaderBytes) {}

void MediaPrecopy::Follow(const MediaDataScan& scan) {
  const auto& chunks = scan.Chunks();
  for (; chunksDone_ < chunks.size(); ++chunksDone_) {
    const MediaDataScan::Chunk& c = chunks[chunksDone_];
    const auto& list = c.video ? scan.VideoSamples() : scan.AudioSamples();
    // Samples back to back in the input are one copy, as in the writer.
    for (uint32_t k = 0; k < c.count; ++k) {
      const CSample& s = list[c.first + k];
      if (s.offset == CSample::kSilence) {  // the writer writes the zeros
        Flush();
        nextTo_ += s.size;
        continue;
      }
      if (pending_.len == 0 || pending_.from + pending_.len != s.offset) {
        Flush();
        pending_ = {s.offset, nextTo_, 0};
      }
      pending_.len += s.size;
      nextTo_ += s.size;
    }
    // A copy of a bounded size at a time: a pause or a stop of the scan is
    // not held up by a long one.
    if (pending_.len >= MediaWriter::kLargestCopy) Flush();
  }
}

void MediaPrecopy::Flush() {
  if (pending_.len == 0) return;
  copier_.Copy(in_, pending_.from, pending_.to, pending_.len);
  Range* last = copied_.empty() ? nullptr : &copied_.back();
  if (last && last->from + last->len == pending_.from && last->to + last->len == pending_.to)
    last->len += pending_.len;
  else
    copied_.push_back(pending_);
  pending_.len = 0;
}

void MediaPrecopy::Finish() {
  Flush();
  // A failed write, or an input that gave fewer bytes than asked (zeros
  // went in their place), leaves no copy to rely on.
  valid_ = copier_.Finish() == 0 && copier_.ZeroFilled() == 0;
}

bool MediaPrecopy::InPlace(uint64_t from, uint64_t to, uint64_t len) const {
  if (!valid_) return false;
  // The last range that starts at or before `to`.
  auto it = std::upper_bound(copied_.begin(), copied_.end(), to,
                             [](uint64_t at, const Range& r) { return at < r.to; });
  if (it == copied_.begin()) return false;
  --it;
  return to + len <= it->to + it->len && from >= it->from && from - it->from == to - it->to;
}

}  // namespace qv
