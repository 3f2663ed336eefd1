// What the engine learns from the healthy reference file: the video and audio
// coding, the NAL length size, the parameter sets the slices are decoded with,
// the AAC configuration and the tracks' time scales and rates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "repair_mov/OtherTracks.h"

namespace qv {

class GFile;
class CSPS;
class CPPS;
class CVPS;
class SPS_265;
class PPS_265;

struct ReferenceProfile {
  std::string videoKind;  // AVC1_VIDEO_CODER_FORMAT, HVC1_VIDEO_CODER_FORMAT or other
  std::string audioKind;  // MP4A_/SOWT_/TWOS_AUDIO_CODER_FORMAT or other/empty
  int lengthSize = 0;     // NAL length field size, 0 when unknown
  // Parameter sets of the reference's video decoder configuration (owned by
  // the reference model).
  const CSPS* sps = nullptr;
  const CPPS* pps = nullptr;
  const SPS_265* sps265 = nullptr;
  const PPS_265* pps265 = nullptr;
  const CVPS* vps = nullptr;
  std::vector<uint8_t> aacConfig;  // AudioSpecificConfig, empty when none
  uint32_t videoTimeScale = 0;
  double videoRate = 0;
  uint32_t audioTimeScale = 0;
  double audioRate = 0;
  // The reference's video sample table: whether it has a sync-sample table
  // (without one every sample is a key frame) and a composition-offset table
  // of more than one entry (which the builder would otherwise copy).
  bool hasSyncTable = false;
  bool hasCompositionTable = false;
  // Big-endian PCM: the reference's sound track has a sample-to-chunk table
  // whose layout the repaired track keeps. Without one (a description of a
  // recording's own settings) its chunks are counted as for sowt.
  bool pcmChunkLayout = false;
  // The reference's other tracks, whose chunks lie between the pictures and
  // the sound (read with the reference's media data, see ReadOtherTracks).
  OtherTracks others;

  bool IsHevc() const;
  bool IsAvc() const;
  // The scan runs only when the reference's video kind and parameter sets
  // allow it (SPS and PPS for H.264; VPS, SPS and PPS for H.265).
  bool Admitted() const;
};

// Reads the profile through the reference model's accessors.
ReferenceProfile ReadReferenceProfile(const GFile& reference);

}  // namespace qv
