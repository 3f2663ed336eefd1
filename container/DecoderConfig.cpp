#include "container/DecoderConfig.h"

#include <new>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CAVCDecoderConfigurationRecord::CAVCDecoderConfigurationRecord(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  configurationVersion = U8(d, n, 8);
  profileIndication = U8(d, n, 9);
  profileCompatibility = U8(d, n, 10);
  levelIndication = U8(d, n, 11);
  lengthSizeMinusOne = uint8_t(U8(d, n, 12) & 3);
  numOfSequenceParameterSets = uint8_t(U8(d, n, 13) & 0x1F);
  size_t off = 14;
  // Each parameter set: 16-bit length, then the NAL unit. One whose length
  // field is not within the box is passed over; one whose NAL unit does not
  // fit skips its length field only. The last of each kind is kept.
  auto readSet = [&](std::vector<uint8_t>& keep) -> bool {
    if (off + 2 > n) return false;
    uint16_t l = ReadBE16(d + off);
    if (l > n - off - 2) {
      off += 2;
      return false;
    }
    keep.assign(d + off + 2, d + off + 2 + l);
    off += 2 + size_t(l);
    return true;
  };
  for (unsigned i = 0; i < numOfSequenceParameterSets; ++i) {
    if (readSet(spsBytes)) ParseSps();
  }
  if (off < n) {
    numOfPictureParameterSets = d[off++];
    for (unsigned i = 0; i < numOfPictureParameterSets; ++i) {
      if (readSet(ppsBytes)) ParsePps();
    }
  }
}

CAVCDecoderConfigurationRecord::~CAVCDecoderConfigurationRecord() = default;

HVCDecoderConfigurationRecord::HVCDecoderConfigurationRecord() = default;
HVCDecoderConfigurationRecord::~HVCDecoderConfigurationRecord() = default;

bool HVCDecoderConfigurationRecord::Parse(const uint8_t* d, size_t n, uint32_t width, uint32_t height) {
  if (n < 31) return false;
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  uint8_t arrays = d[30];
  if (arrays < 3) return false;
  // Each array: completeness bit and NAL unit type, 16-bit NAL unit count,
  // then for each NAL unit a 16-bit length and the unit. The scan looks for
  // the first byte of a parameter-set NAL unit header and takes the count and
  // length from the bytes before it.
  size_t q = 31;
  while (n >= 2 && q < n - 2) {
    unsigned t = d[q] >> 1;
    if (t == 32 || t == 33 || t == 34) {
      unsigned count = d[q - 3];
      for (unsigned k = 0; k < count; ++k) {
        if (k > 0) {
          // Further units of the same array: the length field comes first.
          if (q + 2 > n) break;
          q += 2;
        }
        uint16_t l = ReadBE16(d + q - 2);
        if (l > n - q) break;
        if (t == 32) {
          numVps = uint8_t(count);
          vpsLength = l;
          vpsBytes.assign(d + q, d + q + l);
          ParseVps();
        } else if (t == 33) {
          numSps = uint8_t(count);
          spsLength = l;
          spsBytes.assign(d + q, d + q + l);
          ParseSps(width, height);
        } else {
          numPps = uint8_t(count);
          ppsLength = l;
          ppsBytes.assign(d + q, d + q + l);
          ParsePps();
        }
        q += l;
      }
    }
    ++q;
  }
  return true;
}

// Parameter sets. The H.264 records parse in their constructors; the H.265
// ones report success, and a failed one leaves a null in its place.
void CAVCDecoderConfigurationRecord::ParseSps() { sps = std::make_unique<CSPS>(spsBytes.data(), spsBytes.size()); }
void CAVCDecoderConfigurationRecord::ParsePps() { pps = std::make_unique<CPPS>(ppsBytes.data(), ppsBytes.size()); }

void HVCDecoderConfigurationRecord::ParseVps() {
  auto v = std::make_unique<CVPS>();
  vps = v->Parse(vpsBytes.data(), vpsBytes.size()) ? std::move(v) : nullptr;
}
void HVCDecoderConfigurationRecord::ParseSps(uint32_t width, uint32_t height) {
  auto s = std::make_unique<SPS_265>();
  sps = s->Parse(spsBytes.data(), spsBytes.size(), int32_t(width), int32_t(height)) ? std::move(s) : nullptr;
}
void HVCDecoderConfigurationRecord::ParsePps() {
  auto p = std::make_unique<PPS_265>();
  pps = p->Parse(ppsBytes.data(), ppsBytes.size(), sps.get()) ? std::move(p) : nullptr;
}

}  // namespace qv
