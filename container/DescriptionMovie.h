// A small movie (ftyp and moov) that describes a recording's settings: a
// video track with an avc1/hvc1 entry holding the parameter sets, and a
// sound track when the sound is known. Its sample tables hold one sample
// each, so that a model read from them gives the time scales and rates. The
// repair without a reference file takes it as its reference.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bitstream/SequenceInfo.h"

namespace qv {

class GFile;

struct MovieDescription {
  bool hevc = false;
  int lengthSize = 4;                  // NAL length field size
  std::vector<uint8_t> vps, sps, pps;  // NAL units, header bytes included
  SequenceInfo sequence;
  uint64_t rateNum = 30, rateDen = 1;  // pictures per second, as a fraction
  enum class Sound { None, Aac, Sowt, Twos };
  Sound sound = Sound::None;
  uint32_t sampleRate = 0;
  int channels = 0;
  std::vector<uint8_t> aacConfig;  // AudioSpecificConfig
};

// The bytes of the file.
std::vector<uint8_t> BuildDescriptionMovie(const MovieDescription& description);
// That file read into a model.
std::unique_ptr<GFile> DescriptionModel(const MovieDescription& description);

}  // namespace qv
