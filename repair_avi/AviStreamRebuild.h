// Stream headers for an AVI whose header list is lost, rebuilt from its
// stream chunks: which streams there are (the chunk codes "00dc", "01wb",
// ...), what the pictures are (JPEG, MPEG-4 Part 2 or H.264, with their
// size), what the sound is (MPEG audio, otherwise PCM) and the frame rate
// (from the sound's length when there is sound).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "bitstream/MpegAudioHeader.h"

namespace qv {

// A frame rate as the stream header gives it: rate / scale frames a second.
struct AviFrameRate {
  uint32_t rate = 0, scale = 1;
  double Fps() const { return scale ? double(rate) / scale : 0; }
};

// The frame rate when neither the sound nor the pictures tell it: the main
// header's default of 41,666 microseconds a frame, 24 frames a second.
inline constexpr AviFrameRate kDefaultAviFrameRate{24, 1};

// The uncompressed sound a PCM stream is taken to be.
struct PcmFormat {
  uint32_t sampleRate = 0;
  uint16_t channels = 0, bits = 0;
  uint32_t ByteRate() const { return sampleRate * channels * (bits / 8u); }
  uint16_t BlockAlign() const { return uint16_t(channels * (bits / 8u)); }
};

// The PCM format and standard frame rate that best explain `bytesPerFrame`
// bytes of sound for each picture: the byte rate closest to bytes a picture
// times a frame rate. Among equally close answers the more common frame
// rate wins, then 16 bits before 8 and two channels before one. With `fixed`
// only that frame rate is tried.
struct PcmFit {
  PcmFormat format;
  AviFrameRate frameRate;
};
PcmFit FitPcm(double bytesPerFrame, const AviFrameRate* fixed = nullptr);

// A stream list found whole in a header list whose other parts are lost: the
// stream header and format it gives are the stream's own and are kept.
struct SurvivingStreamList {
  bool audio = false;
  std::array<uint8_t, 56> strh{};
  std::vector<uint8_t> strf;
};

struct RebuiltHeaders {
  bool ok = false;
  std::vector<uint8_t> lists;  // the "LIST strl" blocks, stream 0 first
  uint32_t streams = 0;
  AviFrameRate frameRate;
  bool rateFromSound = false;
  uint32_t width = 0, height = 0;
  uint8_t codec[4] = {0, 0, 0, 0};  // the first video stream's four characters
  uint32_t MicroSecPerFrame() const;
};

class AviStreamRebuild {
 public:
  static constexpr int kMaxStreams = 8;
  // Output bytes held for the lists ahead of the stream data; they fit in
  // it, whatever the streams are.
  static constexpr uint32_t kListSpace = 1024;

  AviStreamRebuild();
  ~AviStreamRebuild();

  // True when a chunk with this code can belong to a rebuilt stream: two
  // digits naming a stream below kMaxStreams, of the kind ("wb" sound, any
  // other type pictures) the stream's earlier chunks had.
  bool Accepts(const uint8_t* code) const;
  // A chunk that is kept: its code, its size field and the first bytes of
  // its data that are at hand (all of them for a chunk that is not large).
  void Add(const uint8_t* code, uint32_t size, std::span<const uint8_t> data);
  // A stream list that survived: it describes the first stream of its kind
  // (pictures or sound) that has none yet, in the order they are kept.
  void Keep(SurvivingStreamList list);
  // The stream lists, when the chunks (or the lists that survived) tell
  // what the pictures are. Streams are numbered from 0; a number that never
  // occurs ends the list.
  RebuiltHeaders Build();

 private:
  struct Stream;
  std::array<std::unique_ptr<Stream>, kMaxStreams> streams_;
  std::vector<SurvivingStreamList> survivors_;
};

}  // namespace qv
