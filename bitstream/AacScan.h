// Cuts a byte range of a damaged file into raw AAC frames by letting the AAC
// decoder (libfaad) try each position: a frame is whatever the decoder accepts
// and consumes. The MOV engine wraps the frames into its "AAC" samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ScanSource.h"

namespace qv {

struct AacFrame {
  uint64_t offset = 0;  // file offset of the frame's first byte
  uint64_t size = 0;    // bytes the decoder consumed
  // -1 for a frame of the sound scanned for; otherwise the caller's number of
  // the other track whose chunk this is (see RangeNeighbours).
  int track = -1;
  bool operator==(const AacFrame&) const = default;
};

// The chunks of other tracks a recording may interleave with its sound, as
// its reference's sample tables describe them. A scan that is told of them
// skips them (and lists them) instead of taking them for sound or for a hole.
struct ChunkShape {
  enum class Form : uint8_t {
    Fixed,  // `size` bytes that begin with `prefix`
    Klv,    // a run of key-length-value items whose key is `prefix`
    Samples,  // one or more samples of `size` bytes, each beginning with `prefix`
  };
  Form form = Form::Fixed;
  uint32_t size = 0;            // Fixed: bytes; Klv: the most a chunk may hold; Samples: one sample
  std::vector<uint8_t> prefix;  // Fixed, Samples: at least 2 bytes; Klv: the 4-byte key
  int track = 0;
};
// A further AAC sound track: its AudioSpecificConfig, the syntax elements
// its frames begin with (bit e for element id e, the first three bits of a
// raw frame) and the caller's number of the track.
struct SoundShape {
  std::vector<uint8_t> config;
  uint8_t starts = 0xff;
  int track = 0;
};
struct RangeNeighbours {
  std::vector<ChunkShape> chunks;
  std::vector<SoundShape> sound;
  // The syntax elements the frames of the sound scanned for begin with, as
  // the reference's frames do (a camera's stereo frames all open with a
  // channel pair): a position that begins otherwise is not tried.
  uint8_t soundStarts = 0xff;
};

// Bytes the scan keeps in memory at once (the range is streamed through it).
inline constexpr size_t kAacScanBufferBytes = 256 * 1024;

class FrameDecoder;

// The sound's decoder, kept from one scan to the next. Making a decoder
// costs more than decoding a frame or two (its transform tables are
// computed anew), and a recording that puts its sound after every picture
// asks for a scan of each gap. A scan that is handed a keeper takes the
// decoder it holds instead of making one, and leaves it there only while
// it still accepts exactly the frames a fresh one would: see
// FrameDecoder::AsFresh. Otherwise the next scan makes a fresh one, as a
// scan without a keeper always does.
class AacDecoderKeeper {
 public:
  AacDecoderKeeper();
  ~AacDecoderKeeper();
  AacDecoderKeeper(const AacDecoderKeeper&) = delete;
  AacDecoderKeeper& operator=(const AacDecoderKeeper&) = delete;

  // The decoder kept for `config`, or null; the caller owns what it takes.
  std::unique_ptr<FrameDecoder> Take(const std::vector<uint8_t>& config);
  // Keeps `decoder` (made for `config`) when it is still as good as fresh.
  void Return(std::unique_ptr<FrameDecoder> decoder, const std::vector<uint8_t>& config);
  bool Holding() const { return decoder_ != nullptr; }

 private:
  std::unique_ptr<FrameDecoder> decoder_;
  std::vector<uint8_t> config_;
};

// Scans [start, start + count) of `source` (the damaged file, or its bytes in
// memory) for raw AAC frames. `decoderConfig` is
// the reference's AudioSpecificConfig; the decoder is set up with its first
// two bytes (object type, sampling-frequency index, channel configuration),
// or with all of it where those do not fit in two bytes (explicit SBR or
// parametric stereo, an escaped object type, an explicit rate). Returns the frames in
// file order; empty when the config is missing or rejected, the range is empty,
// or nothing decodes. The range is clipped to the end of the source and read
// through a buffer of `bufferBytes` (at least 2 KiB), never whole.
// On garbage the decoder costs some microseconds per byte, so a long range
// asks `stop` (when given) every few thousand positions; when it answers true
// the scan ends with the frames found so far.
//
// With `endToEnd` the caller only wants to know whether the range is AAC
// frames end to end: the scan then ends at the first position that starts no
// frame, where the full scan would go on byte by byte. Up to that position
// both make the same decoder calls and find the same frames, so the range is
// frames end to end exactly when the frames returned reach its end.
//
// With `neighbours`, every position is first tried as a chunk of one of those
// tracks, then as a frame of the sound, then as a frame of a further sound
// track; what is found comes back in file order, each with its track, and
// a range is then "end to end" when its frames and chunks together are.
// `maxHole` lets the end-to-end scan step over that many bytes at a time
// that start nothing it knows (the small chunks of a track the reference
// does not describe) and go on after them.
//
// With `keeper` the sound's decoder is taken from it and handed back to it
// (see AacDecoderKeeper): the frames found are the same.
//
// With `readSyntax` (the default) a plain AAC-LC mono or stereo sound is
// first judged by reading the frame syntax (bitstream/AacSyntax.h), which
// gives the decoder's verdict at a fraction of its cost; the decoder is asked
// only where the reader is unsure. Without it every position is decoded.
// The frames found are the same.
std::vector<AacFrame> ScanAacRange(const ScanSource& source, uint64_t start, uint64_t count,
                                   const std::vector<uint8_t>& decoderConfig,
                                   size_t bufferBytes = kAacScanBufferBytes,
                                   const std::function<bool()>& stop = {}, bool endToEnd = false,
                                   const RangeNeighbours* neighbours = nullptr, uint64_t maxHole = 0,
                                   AacDecoderKeeper* keeper = nullptr, bool readSyntax = true);

}  // namespace qv
