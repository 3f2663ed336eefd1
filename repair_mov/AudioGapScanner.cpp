#include "repair_mov/AudioGapScanner.h"

#include "container/Kinds.h"
#include "platform/File.h"
#include "platform/JobContext.h"

namespace qv {

namespace {

// Bytes between two frames of a gap that may belong to a track the reference
// does not describe: a camera's small data chunks (timecode, data tracks of a
// few bytes) that a reference cut with other tools has lost. A longer
// stretch that starts no frame is damage.
constexpr uint64_t kUntoldChunkBytes = 64;
// More than any AAC frame holds (768 bytes per channel).
constexpr uint64_t kLongestFrameBytes = 8 * 1024;
// Writers that start every chunk on a page of this size fill the space
// after a chunk with zero bytes.
constexpr uint64_t kChunkPage = 4096;

}  // namespace

bool AudioGapScanner::IsPadding(uint64_t from, uint64_t to) const {
  // Zero bytes from the end of a chunk to the next page: shorter than a
  // page, so that a longer stretch of zeros (damage) is never taken for it.
  if (from >= to || to % kChunkPage != 0 || to - from >= kChunkPage) return false;
  uint8_t bytes[kChunkPage];
  const size_t n = size_t(to - from);
  if (file_.ReadAt(from, bytes, n) != int64_t(n)) return false;
  for (size_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

uint64_t AudioGapScanner::PaddingEnd(uint64_t from, uint64_t to) const {
  const uint64_t page = (from / kChunkPage + 1) * kChunkPage;
  return page <= to && IsPadding(from, page) ? page : from;
}

AudioGapScanner::AudioGapScanner(const ScanSource& file, const std::string& audioKind,
                                 const std::vector<uint8_t>& aacConfig, const RangeNeighbours& neighbours,
                                 JobContext& job, uint32_t pcmFrameBytes)
    : file_(file),
      audioKind_(audioKind),
      aacConfig_(aacConfig),
      neighbours_(neighbours),
      job_(job),
      pcmFrameBytes_(pcmFrameBytes == 0 ? 1 : pcmFrameBytes) {}

std::vector<AacFrame> AudioGapScanner::HeadFrames(uint64_t from, uint64_t to, uint64_t& headEnd) const {
  auto scan = [&](uint64_t at) {
    return ScanAacRange(file_, at, to - at, aacConfig_, kAacScanBufferBytes, [this] { return job_.Stopped(); },
                        true, &neighbours_, kUntoldChunkBytes, &decoders_);
  };
  // Zero bytes up to the next page between chunks (a writer that pages its
  // chunks) are stepped over where a frame, or the gap's end, follows them.
  uint64_t at = PaddingEnd(from, to);
  std::vector<AacFrame> frames = scan(at);
  headEnd = frames.empty() ? at : frames.back().offset + frames.back().size;
  if (frames.empty() && at != from && at != to) headEnd = from;
  while (headEnd < to && !frames.empty() && !job_.Stopped()) {
    const uint64_t page = PaddingEnd(headEnd, to);
    if (page == headEnd) break;
    if (page == to) {
      headEnd = to;
      break;
    }
    std::vector<AacFrame> more = scan(page);
    if (more.empty() || more.front().offset != page) break;
    frames.insert(frames.end(), more.begin(), more.end());
    headEnd = frames.back().offset + frames.back().size;
  }
  return frames;
}

std::vector<AacFrame> AudioGapScanner::GapFrames(uint64_t from, uint64_t to, GapSplit* split) const {
  GapSplit local;
  GapSplit& where = split ? *split : local;
  where = {};
  if (cachedGapStart_ == from && cachedGapLength_ == to - from) {
    where.head = cachedGapFrames_.size();
    return cachedGapFrames_;
  }
  const auto stop = [this] { return job_.Stopped(); };
  // The frames that follow the picture before the gap without a hole: all
  // of the gap, unless it holds damage.
  uint64_t headEnd = from;
  std::vector<AacFrame> kept = HeadFrames(from, to, headEnd);
  where.head = kept.size();
  if (to - headEnd <= kUntoldChunkBytes) return kept;
  where.damaged = true;
  // Damage: what the decoder would take inside it is dropped, and the
  // frames that lead without a hole to the picture after the gap are kept.
  // They are found by scanning a stretch before that picture: the scan falls
  // into step with real frames within a frame or two, so when the frames
  // found reach back to the stretch's start, there may be more before it and
  // the stretch doubles. Damage of any length costs a few stretches, not a
  // decode attempt at each of its bytes.
  constexpr uint64_t kFirstStretch = 16 * 1024;
  constexpr uint64_t kFallingIntoStep = 4 * 1024;
  std::vector<AacFrame> tail;
  for (uint64_t stretch = kFirstStretch;; stretch *= 2) {
    const uint64_t start = to - headEnd > stretch ? to - stretch : headEnd;
    std::vector<AacFrame> frames = ScanAacRange(file_, start, to - start, aacConfig_, kAacScanBufferBytes, stop,
                                                false, &neighbours_, 0, &decoders_);
    size_t first = frames.size();
    uint64_t reach = to;
    while (first > 0) {
      const uint64_t end = frames[first - 1].offset + frames[first - 1].size;
      if (reach - end > kUntoldChunkBytes && !IsPadding(end, reach)) break;
      reach = frames[--first].offset;
    }
    tail.assign(frames.begin() + ptrdiff_t(first), frames.end());
    if (start == headEnd || reach >= start + kFallingIntoStep || stop()) break;
  }
  kept.insert(kept.end(), tail.begin(), tail.end());
  return kept;
}

bool AudioGapScanner::InsideSound(uint64_t from, uint64_t to) const {
  if (!KindIs(audioKind_, MP4A_AUDIO_CODER_FORMAT) || to <= from) return false;
  uint64_t headEnd = from;
  HeadFrames(from, to, headEnd);
  if (headEnd >= to) return false;
  const std::vector<AacFrame> next = ScanAacRange(file_, headEnd, kLongestFrameBytes, aacConfig_, kAacScanBufferBytes,
                                                  {}, true, &neighbours_, 0, &decoders_);
  return !next.empty() && next.front().offset == headEnd && next.front().offset + next.front().size > to;
}

bool AudioGapScanner::GapIsAudio(uint64_t from, uint64_t to) {
  if (to < from) return false;
  const uint64_t gap = to - from;
  if (KindIs(audioKind_, MP4A_AUDIO_CODER_FORMAT)) {
    // The bytes since the last picture must be AAC frames end to end.
    // The scan stops at the first hole: most candidates that fail here are
    // false starts a few bytes into the gap's last frame.
    if (gap == 0) return true;
    if (cachedGapStart_ == from && cachedGapLength_ == gap) return true;
    uint64_t headEnd = from;
    std::vector<AacFrame> frames = HeadFrames(from, to, headEnd);
    if (to - headEnd > kUntoldChunkBytes) return false;
    if (headEnd < to) {
      // A short hole: a chunk of a track the reference does not describe,
      // or the head of a sound frame the candidate starts inside (where
      // short length fields make raw bytes read as a unit easily). A frame
      // that starts at the hole and runs on past it says the latter.
      const std::vector<AacFrame> next = ScanAacRange(file_, headEnd, kLongestFrameBytes, aacConfig_,
                                                      kAacScanBufferBytes, {}, true, &neighbours_, 0, &decoders_);
      if (!next.empty() && next.front().offset == headEnd && next.front().offset + next.front().size > to)
        return false;
    }
    // The run after the gap is likely taken: its audio is then recorded from
    // these frames without a second scan.
    cachedGapStart_ = from;
    cachedGapLength_ = gap;
    cachedGapFrames_ = std::move(frames);
    return true;
  }
  if (IsPcmKind(audioKind_)) return gap % pcmFrameBytes_ == 0;
  // No audio track the scan knows: nothing to test the gap against.
  return true;
}

}  // namespace qv
