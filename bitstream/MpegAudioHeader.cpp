/*
 * Decodes MPEG audio frame headers and uses each frame's computed length to step to the next one.
 * The run search accepts a position once enough matching headers chain from it, which guards
 * against a chance sync pattern in other data. The counter applies the same stepping to a stream
 * cut at arbitrary places, carrying the rest of a frame or up to three possible header bytes from
 * one Feed to the next. Pieces must therefore be fed in stream order.
 */
#include "bitstream/MpegAudioHeader.h"

#include <algorithm>

namespace qv {
namespace {

// kbit/s by [MPEG-1 or not][layer - 1][index].
constexpr int kBitRates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}},
};
constexpr int kRates[3] = {44100, 48000, 32000};  // MPEG-1; halved for 2, quartered for 2.5

}  // namespace

MpegAudioHeader ParseMpegAudioHeader(std::span<const uint8_t> d) {
  MpegAudioHeader h;
  if (d.size() < 4) return h;
  if (d[0] != 0xFF || (d[1] & 0xE0) != 0xE0) {
    h.error = MpegAudioError::NoSync;
    return h;
  }
  const int versionBits = (d[1] >> 3) & 3, layerBits = (d[1] >> 1) & 3;
  if (versionBits == 1) {
    h.error = MpegAudioError::BadVersion;
    return h;
  }
  if (layerBits == 0) {
    h.error = MpegAudioError::BadLayer;
    return h;
  }
  const int rateIndex = d[2] >> 4, freqIndex = (d[2] >> 2) & 3, padding = (d[2] >> 1) & 1;
  h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
  h.layer = 4 - layerBits;
  const int kbps = kBitRates[h.version == 10 ? 0 : 1][h.layer - 1][rateIndex];
  // Index 0 gives 0 and index 15 gives -1, so one test rejects both. Version and layer are already
  // filled in here; callers must check ok() before using any field.
  if (kbps <= 0) {
    h.error = MpegAudioError::BadBitRate;
    return h;
  }
  if (freqIndex == 3) {
    h.error = MpegAudioError::BadRate;
    return h;
  }
  if ((d[3] & 3) == 2) {
    h.error = MpegAudioError::BadEmphasis;
    return h;
  }
  h.bitRate = kbps * 1000;
  h.sampleRate = kRates[freqIndex] / (h.version == 10 ? 1 : h.version == 20 ? 2 : 4);
  h.channels = (d[3] >> 6) == 3 ? 1 : 2;
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    h.frameLength = (12 * h.bitRate / h.sampleRate + padding) * 4;
  } else {
    const bool half = h.layer == 3 && h.version != 10;  // 576 samples a frame
    h.samplesPerFrame = half ? 576 : 1152;
    // 128 kbit/s MPEG-1 Layer III at 44100 Hz gives 417 bytes, or 418 with padding.
    h.frameLength = (half ? 72 : 144) * h.bitRate / h.sampleRate + padding;
  }
  h.error = MpegAudioError::None;
  return h;
}

MpegAudioRun FindMpegAudioRun(std::span<const uint8_t> data, int frames) {
  MpegAudioRun run;
  for (size_t i = 0; i + 4 <= data.size(); ++i) {
    if (data[i] != 0xFF) continue;
    const MpegAudioHeader first = ParseMpegAudioHeader(data.subspan(i));
    if (!first.ok()) continue;
    size_t at = i + size_t(first.frameLength);
    int chained = 1;
    while (chained < frames && at + 4 <= data.size()) {
      const MpegAudioHeader next = ParseMpegAudioHeader(data.subspan(at));
      // SameStream ignores the bit rate, so frames of a variable-rate stream still chain.
      if (!next.ok() || !next.SameStream(first)) break;
      at += size_t(next.frameLength);
      ++chained;
    }
    // All `frames` headers must lie inside the data. Otherwise the search resumes one byte further
    // on, not after the frames already chained.
    if (chained >= frames) {
      run.found = true;
      run.offset = i;
      run.first = first;
      return run;
    }
  }
  return run;
}

void MpegAudioFrameCounter::Feed(std::span<const uint8_t> piece) {
  // A header may start in the last bytes of the previous piece.
  uint8_t joined[3 + 3];
  size_t pos = 0;  // in the piece
  // A tail exists only while skip_ is 0, because bytes are saved only once the current frame has
  // been passed.
  while (tailLen_ > 0) {
    const size_t take = std::min<size_t>(3, piece.size());
    std::copy(tail_, tail_ + tailLen_, joined);
    std::copy(piece.begin(), piece.begin() + take, joined + tailLen_);
    const size_t have = tailLen_ + take;
    // Fewer than four bytes in total means the whole piece was taken, and the at most three bytes
    // fit tail_ again. An empty piece ends here too.
    if (have < 4) {  // still too short: keep waiting
      std::copy(joined, joined + have, tail_);
      tailLen_ = have;
      return;
    }
    const MpegAudioHeader h = ParseMpegAudioHeader({joined, have});
    if (h.ok() && h.SameStream(stream_)) {
      ++frames_;
      samples_ += uint64_t(h.samplesPerFrame);
      // The tail already supplied the frame's first bytes: a 418-byte frame with 2 tail bytes
      // leaves 416 to skip from the start of this piece. Accepted frames are longer than the tail,
      // so this cannot wrap.
      skip_ = uint64_t(h.frameLength) - tailLen_;
      tailLen_ = 0;
      break;
    }
    // Not a header: the first byte of the tail is passed.
    std::copy(tail_ + 1, tail_ + tailLen_, tail_);
    --tailLen_;
  }
  const size_t n = piece.size();
  for (;;) {
    if (skip_ > 0) {
      const uint64_t step = std::min<uint64_t>(skip_, n - pos);
      skip_ -= step;
      pos += size_t(step);
      // The frame goes on into the next piece. It was counted at its header, so a last frame that
      // is cut short still counts.
      if (skip_ > 0) return;
    }
    if (pos >= n) return;
    if (n - pos < 4) {
      std::copy(piece.begin() + pos, piece.end(), tail_);
      tailLen_ = n - pos;
      return;
    }
    const MpegAudioHeader h = ParseMpegAudioHeader(piece.subspan(pos));
    if (h.ok() && h.SameStream(stream_)) {
      ++frames_;
      samples_ += uint64_t(h.samplesPerFrame);
      skip_ = uint64_t(h.frameLength);
    } else {
      ++pos;
    }
  }
}

}  // namespace qv
