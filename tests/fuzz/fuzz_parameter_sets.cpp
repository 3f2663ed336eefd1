// Feeds arbitrary bytes to the five parameter-set parsers and to the header
// readers that tell what an AVI's stream chunks hold (JPEG, MPEG-4 layer
// header, H.264 in start-code form, MPEG audio). Besides the sanitizers'
// checks, every parser must finish (no endless size search).
#include <cstddef>
#include <cstdint>

#include <span>

#include "bitstream/AnnexBSps.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/JpegHeader.h"
#include "bitstream/Mpeg4Vol.h"
#include "bitstream/MpegAudioHeader.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CSPS sps(data, size);
  CPPS pps(data, size);
  CVPS vps;
  vps.Parse(data, size);

  SPS_265 sps265;
  sps265.Parse(data, size, 1920, 1080);
  PPS_265 pps265;
  pps265.Parse(data, size, &sps265);
  PPS_265 orphan;
  orphan.Parse(data, size, nullptr);

  const std::span<const uint8_t> bytes(data, size);
  ParseJpegFrameHeader(bytes);
  FindMpeg4Vol(bytes);
  FindAnnexBSps(bytes);
  const MpegAudioRun run = FindMpegAudioRun(bytes);
  if (run.found) {
    // The stream counted in two pieces cut where the input's first byte says.
    MpegAudioFrameCounter counter(run.first);
    const size_t cut = size ? data[0] % size : 0;
    counter.Feed(bytes.first(cut));
    counter.Feed(bytes.subspan(cut));
  }

  // The reference size taken from the input itself, the unit after it.
  if (size >= 4) {
    const int32_t w = (data[0] << 8) | data[1];
    const int32_t h = (data[2] << 8) | data[3];
    SPS_265 s;
    if (s.Parse(data + 4, size - 4, w, h)) {
      PPS_265 p;
      p.Parse(data + 4, size - 4, &s);
    }
  }
  return 0;
}
