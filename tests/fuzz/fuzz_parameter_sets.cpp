// Feeds arbitrary bytes to the five parameter-set parsers. Besides the
// sanitizers' checks, every parser must finish (no endless size search).
#include <cstddef>
#include <cstdint>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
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
