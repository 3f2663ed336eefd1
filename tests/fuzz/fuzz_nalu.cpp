// Feeds arbitrary windows to CNALU::Parse under both codecs' rules, with
// reference parameter sets parsed from real encoder output.
//   byte 0: bit 0 codec (0 H.264, 1 H.265), bits 1-2 length size - 1,
//           bit 3 which H.264 reference (high profile 320x240 or main 1080p)
//   rest:   the window (as many bytes as the input holds)
#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitstream/CNALU.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "tests/bitstream/ParameterSetSamples.h"

using namespace qv;

namespace {

struct References {
  CSPS spsHigh{test::kSpsHigh320.data(), test::kSpsHigh320.size()};
  CPPS ppsHigh{test::kPpsHigh320.data(), test::kPpsHigh320.size()};
  CSPS spsMain{test::kSpsMain1080.data(), test::kSpsMain1080.size()};
  CPPS ppsMain{test::kPpsMain1080.data(), test::kPpsMain1080.size()};
  CVPS vps;
  SPS_265 sps265;
  PPS_265 pps265;
  References() {
    vps.Parse(test::kVps1080.data(), test::kVps1080.size());
    sps265.Parse(test::kSps1080.data(), test::kSps1080.size(), 1920, 1080);
    pps265.Parse(test::kPps1080.data(), test::kPps1080.size(), &sps265);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const References refs;
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const int lengthSize = ((mode >> 1) & 3) + 1;
  const uint8_t* window = data + 1;
  const size_t windowLength = size - 1;
  auto n = std::make_unique<CNALU>();
  if (mode & 1) {
    n->Parse(window, windowLength, lengthSize, &refs.sps265, &refs.pps265, &refs.vps);
  } else if (mode & 8) {
    n->Parse(window, windowLength, lengthSize, &refs.spsMain, &refs.ppsMain);
  } else {
    n->Parse(window, windowLength, lengthSize, &refs.spsHigh, &refs.ppsHigh);
  }
  return 0;
}
