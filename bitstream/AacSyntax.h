// Reads the syntax of one raw AAC-LC frame (a raw_data_block) without
// decoding it: the channel elements with their side information, scale
// factors and Huffman-coded spectra, the data and fill elements and the end
// element, then the byte alignment. It tells where the frame ends and
// whether the AAC decoder (libfaad) would take the frame, at a small part
// of the decoder's cost (no inverse quantisation, no filter bank).
//
// The answer is the decoder's as it stands with a plain AAC-LC mono or stereo
// configuration and nothing but frames of that configuration behind it. What
// the reader does not judge as the decoder would (SBR data of a channel
// element, dynamic range data, data elements, escape values beyond the
// decoder's range) comes back as Unsure:
// the caller then asks the decoder.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv {

struct AacFrameRead {
  enum class Verdict : uint8_t { Frame, NotFrame, Unsure };
  Verdict verdict = Verdict::Unsure;
  // Frame: bytes from the frame's start to the byte after its end element.
  // Bits past the bytes given read as zeros, as the decoder reads them, so
  // this may be more than were given.
  uint64_t bytes = 0;
  // Frame: the channels of its channel elements.
  unsigned channels = 0;
};

class AacFrameReader {
 public:
  // `rateIndex` is the config's sampling-frequency index, `channels` its
  // channel configuration.
  AacFrameReader(unsigned rateIndex, unsigned channels) : rateIndex_(rateIndex), channels_(channels) {}

  // Whether the reader serves that config: mono or stereo at 32 kHz and
  // above. At 24 kHz and below the decoder takes the sound for the core of
  // an SBR stream and runs its SBR tools on every frame, which the reader
  // does not judge.
  static bool Serves(unsigned rateIndex, unsigned channels) {
    return rateIndex <= kHighestServedRate && (channels == 1 || channels == 2);
  }
  static constexpr unsigned kHighestServedRate = 5;

  // Judges the frame that starts at `data` (`size` bytes given).
  AacFrameRead Read(const uint8_t* data, size_t size) const;

 private:
  unsigned rateIndex_;
  unsigned channels_;
};

}  // namespace qv
