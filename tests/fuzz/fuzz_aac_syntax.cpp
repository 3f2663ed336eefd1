// Holds the AAC frame reader to the decoder: the input's first byte picks a
// plain AAC-LC config the reader serves (sampling-frequency index, mono or
// stereo), the rest is
// a window as the range scan hands it over. Where the reader gives a verdict,
// a fresh decoder must give the same: "frame of N bytes and C channels" when
// it decodes the window with C channels (one given as the config's two) and
// without SBR or parametric stereo,
// consuming N bytes (both counted up to the window's end); "no frame" when it
// fails. Where the reader is unsure, anything goes.
#include <neaacdec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitstream/AacSyntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const unsigned rateIndex = (data[0] & 0x0f) % (qv::AacFrameReader::kHighestServedRate + 1);
  const unsigned channels = ((data[0] >> 4) & 1) + 1;
  // The scan's windows are at most 1 KiB.
  std::vector<unsigned char> window(data + 1, data + 1 + std::min<size_t>(size - 1, 1024));
  const qv::AacFrameRead read = qv::AacFrameReader(rateIndex, channels).Read(window.data(), window.size());
  if (read.verdict == qv::AacFrameRead::Verdict::Unsure) return 0;

  // AudioSpecificConfig: object type 2 (AAC-LC), the rate index, the channels.
  unsigned char config[2] = {uint8_t((2 << 3) | (rateIndex >> 1)), uint8_t(((rateIndex & 1) << 7) | (channels << 3))};
  NeAACDecHandle decoder = NeAACDecOpen();
  if (!decoder) return 0;
  unsigned long rate = 0;
  unsigned char configChannels = 0;
  if (NeAACDecInit2(decoder, config, sizeof config, &rate, &configChannels) != 0) std::abort();
  NeAACDecFrameInfo info;
  std::memset(&info, 0, sizeof info);
  const void* samples = NeAACDecDecode(decoder, &info, window.data(), (unsigned long)window.size());
  const bool decoded = samples && info.bytesconsumed > 0;
  const uint64_t w = window.size();
  bool agree = false;
  if (read.verdict == qv::AacFrameRead::Verdict::NotFrame) {
    agree = !decoded;
  } else {
    agree = decoded && std::min<uint64_t>(info.bytesconsumed, w) == std::min(read.bytes, w) &&
            info.channels == (read.channels == 1 ? configChannels : read.channels) && info.sbr == NO_SBR &&
            info.ps == 0;
  }
  if (!agree) {
    std::fprintf(stderr, "reader: %s %llu bytes; decoder: %s, error %d, %lu bytes, %d channels, sbr %d\n",
                 read.verdict == qv::AacFrameRead::Verdict::Frame ? "frame" : "no frame",
                 (unsigned long long)read.bytes, samples ? "samples" : "none", int(info.error), info.bytesconsumed,
                 int(info.channels), int(info.sbr));
    std::abort();
  }
  NeAACDecClose(decoder);
  return 0;
}
