// The audio between two runs of pictures: whether the bytes since the last
// picture are the audio kind of the reference (for AAC, frames end to end),
// and which AAC frames of a gap are kept. The continuation test and the run
// processing ask for the same gap one after the other, so the frames of the
// last gap found to be frames end to end are kept for the second question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitstream/AacScan.h"

namespace qv {

class ScanSource;
class JobContext;

class AudioGapScanner {
 public:
  // `audioKind`, `aacConfig` and `neighbours` (the other tracks' chunks that
  // lie between the frames) are the reference's; the file and the job
  // outlive the scanner. `pcmFrameBytes` is one PCM sample frame (all
  // channels).
  AudioGapScanner(const ScanSource& file, const std::string& audioKind, const std::vector<uint8_t>& aacConfig,
                  const RangeNeighbours& neighbours, JobContext& job, uint32_t pcmFrameBytes = 4);

  // True when [from, to) can be the audio between two pictures: AAC frames
  // and other tracks' chunks end to end, whole sample frames of PCM.
  bool GapIsAudio(uint64_t from, uint64_t to);
  // True when `to` lies inside an AAC frame that the frames from `from` on
  // lead to without a hole: a position a few bytes into the sound.
  bool InsideSound(uint64_t from, uint64_t to) const;
  // AAC frames (and other tracks' chunks) from `from` on without a hole
  // longer than a small chunk nobody describes (they end at `headEnd`).
  std::vector<AacFrame> HeadFrames(uint64_t from, uint64_t to, uint64_t& headEnd) const;
  // Where the damage in a gap lies among its frames.
  struct GapSplit {
    bool damaged = false;  // the frames do not reach from end to end
    size_t head = 0;       // frames before the damage (all when none)
  };
  // The frames kept of the gap [from, to): all of it, or both sides of the
  // damage in it.
  std::vector<AacFrame> GapFrames(uint64_t from, uint64_t to, GapSplit* split = nullptr) const;

 private:
  // Whether [from, to) is the zero bytes a writer that starts its chunks on
  // pages leaves after a chunk; where such padding that starts at `from`
  // ends (`from` when there is none before `to`).
  bool IsPadding(uint64_t from, uint64_t to) const;
  uint64_t PaddingEnd(uint64_t from, uint64_t to) const;

  const ScanSource& file_;
  const std::string& audioKind_;
  const std::vector<uint8_t>& aacConfig_;
  const RangeNeighbours& neighbours_;
  JobContext& job_;
  uint32_t pcmFrameBytes_;
  uint64_t cachedGapStart_ = UINT64_MAX;
  uint64_t cachedGapLength_ = 0;
  std::vector<AacFrame> cachedGapFrames_;
  // The sound's decoder, from one gap's scan to the next.
  mutable AacDecoderKeeper decoders_;
};

}  // namespace qv
