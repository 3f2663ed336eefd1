// MPEG audio (layers I-III, MPEG-1, -2 and 2.5) frame headers: one header
// read from four bytes, a run of frames found in a byte range, and a frame
// count over a stream that arrives in pieces. Free-format frames (bit rate
// index 0) are not taken: their length is not in the header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

enum class MpegAudioError {
  None,
  Truncated,   // fewer than four bytes
  NoSync,      // the first eleven bits are not all set
  BadVersion,  // the reserved version
  BadLayer,    // the reserved layer
  BadBitRate,  // free format or the forbidden index
  BadRate,     // the reserved sampling-rate index
  BadEmphasis, // the reserved emphasis
};

struct MpegAudioHeader {
  MpegAudioError error = MpegAudioError::Truncated;
  int version = 0;  // 10 for MPEG-1, 20 for MPEG-2, 25 for MPEG-2.5
  int layer = 0;    // 1, 2 or 3
  int bitRate = 0;  // bits per second
  int sampleRate = 0;
  int channels = 0;
  int frameLength = 0;      // bytes, header and padding included
  int samplesPerFrame = 0;  // per channel
  bool ok() const { return error == MpegAudioError::None; }
  // Same stream: version, layer, rate and channels agree.
  bool SameStream(const MpegAudioHeader& o) const {
    return version == o.version && layer == o.layer && sampleRate == o.sampleRate && channels == o.channels;
  }
};

MpegAudioHeader ParseMpegAudioHeader(std::span<const uint8_t> data);

struct MpegAudioRun {
  bool found = false;
  size_t offset = 0;  // of the run's first frame
  MpegAudioHeader first;
};

// The first place in `data` where `frames` headers of one stream follow each
// other, each where the one before ends (the last may end past the data).
MpegAudioRun FindMpegAudioRun(std::span<const uint8_t> data, int frames = 4);

// Counts the frames of one stream fed in pieces (the payloads of consecutive
// audio chunks): a frame may continue into the next piece. Bytes that are no
// frame of the stream are passed one at a time until a header follows.
class MpegAudioFrameCounter {
 public:
  // `stream`: a header of the stream; only frames of that stream count.
  explicit MpegAudioFrameCounter(const MpegAudioHeader& stream) : stream_(stream) {}
  void Feed(std::span<const uint8_t> piece);
  uint64_t Frames() const { return frames_; }
  uint64_t Samples() const { return samples_; }

 private:
  MpegAudioHeader stream_;
  uint64_t skip_ = 0;   // bytes of the current frame still to come
  uint8_t tail_[3] = {};
  size_t tailLen_ = 0;  // last bytes of the previous piece that may start a header
  uint64_t frames_ = 0;
  uint64_t samples_ = 0;
};

}  // namespace qv
