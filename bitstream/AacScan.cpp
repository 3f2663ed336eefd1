#include "bitstream/AacScan.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>

namespace qv {
namespace {

// Every decode attempt is handed at most this many bytes.
constexpr uint64_t kWindowBytes = 1024;

// The range as a sliding view: Window(p, w) gives the w bytes at range
// position p, refilling the buffer from the source when they are not all in it.
class RangeReader {
 public:
  RangeReader(const ScanSource& source, uint64_t start, uint64_t count, size_t bufferBytes)
      : source_(source), start_(start), count_(count), buffer_(bufferBytes) {}

  // Null when the source could not be read.
  unsigned char* Window(uint64_t p, uint64_t w) {
    if (p < bufPos_ || p + w > bufPos_ + bufLen_) {
      uint64_t want = std::min<uint64_t>(buffer_.size(), count_ - p);
      int64_t got = source_.ReadAt(start_ + p, buffer_.data(), size_t(want));
      if (got < 0 || uint64_t(got) < w) return nullptr;
      bufPos_ = p;
      bufLen_ = uint64_t(got);
    }
    return buffer_.data() + (p - bufPos_);
  }

 private:
  const ScanSource& source_;
  uint64_t start_, count_;
  std::vector<unsigned char> buffer_;
  uint64_t bufPos_ = 0, bufLen_ = 0;
};

// On "unexpected channel configuration change" the decoder is swapped for a
// fresh one carrying the old one's defaults. Returns true when the swap took
// place (the window is then decoded again with the new decoder).
//
// The fresh decoder is initialised without a buffer. Current libfaad releases
// refuse that (an empty buffer is an error there), which would leave the old
// decoder stuck on the channel layout of some false frame and lose every real
// frame after it; the fresh decoder then starts from the reference's config
// instead, as the scan itself did at the start of the range.
bool SwapDecoder(NeAACDecHandle& decoder, const unsigned char (&config)[2]) {
  NeAACDecConfigurationPtr current = NeAACDecGetCurrentConfiguration(decoder);
  NeAACDecHandle fresh = NeAACDecOpen();
  if (!fresh) return false;
  NeAACDecConfigurationPtr next = NeAACDecGetCurrentConfiguration(fresh);
  if (current && next) {
    if (current->defSampleRate != 0) next->defSampleRate = current->defSampleRate;
    next->defObjectType = current->defObjectType;
    next->outputFormat = current->outputFormat;
    NeAACDecSetConfiguration(fresh, next);
  }
  unsigned long sampleRate = 0;
  unsigned char channels = 0;
  bool ready = NeAACDecInit(fresh, nullptr, 0, &sampleRate, &channels) >= 0;
  if (!ready) {
    unsigned char copy[2] = {config[0], config[1]};
    ready = NeAACDecInit2(fresh, copy, 2, &sampleRate, &channels) == 0;
  }
  if (!ready) {
    NeAACDecClose(fresh);
    if (current) NeAACDecSetConfiguration(decoder, current);
    return false;
  }
  NeAACDecClose(decoder);
  decoder = fresh;
  return true;
}

}  // namespace

std::vector<AacFrame> ScanAacRange(const ScanSource& source, uint64_t start, uint64_t count,
                                   const std::vector<uint8_t>& decoderConfig, size_t bufferBytes,
                                   const std::function<bool()>& stop, bool endToEnd) {
  std::vector<AacFrame> frames;
  // Only two config bytes are ever given to the decoder; fewer means no config.
  if (decoderConfig.size() < 2) return frames;
  // Bytes past the end of the source do not exist: no frame may reach into them.
  const uint64_t size = source.Size();
  if (start >= size) return frames;
  count = std::min(count, size - start);
  if (count == 0) return frames;

  NeAACDecHandle decoder = NeAACDecOpen();
  if (!decoder) return frames;
  unsigned char config[2] = {decoderConfig[0], decoderConfig[1]};
  unsigned long sampleRate = 0;
  unsigned char channels = 0;
  if (NeAACDecInit2(decoder, config, 2, &sampleRate, &channels) != 0) {
    NeAACDecClose(decoder);
    return frames;
  }

  // Gaps between pictures are mostly a few hundred bytes: the buffer is no
  // larger than the range.
  RangeReader reader(source, start, count,
                     size_t(std::min<uint64_t>(std::max<size_t>(bufferBytes, 2 * kWindowBytes), count)));
  // Positions tried between two questions to `stop`: well under 100 ms even
  // where every position is a failed decode.
  constexpr uint32_t kPositionsPerCheck = 4096;
  uint32_t sinceCheck = 0;
  uint64_t p = 0;
  while (p < count) {
    if (stop && ++sinceCheck == kPositionsPerCheck) {
      sinceCheck = 0;
      if (stop()) break;
    }
    uint64_t w = std::min(kWindowBytes, count - p);
    unsigned char* window = reader.Window(p, w);
    if (!window) break;  // read error: keep what was found
    if (window[0] == 0) {
      if (endToEnd) break;
      ++p;
      continue;
    }
    NeAACDecFrameInfo info;
    std::memset(&info, 0, sizeof info);
    void* samples = NeAACDecDecode(decoder, &info, window, (unsigned long)w);
    if (info.error == 21 && SwapDecoder(decoder, config)) {
      std::memset(&info, 0, sizeof info);
      samples = NeAACDecDecode(decoder, &info, window, (unsigned long)w);
    }
    if (samples && info.bytesconsumed > 0) {
      // The decoder never claims more than it was given; keep it so regardless.
      uint64_t used = std::min<uint64_t>(info.bytesconsumed, w);
      frames.push_back({start + p, used});
      p += used;
    } else {
      if (endToEnd) break;
      ++p;
    }
  }
  NeAACDecClose(decoder);
  return frames;
}

}  // namespace qv
