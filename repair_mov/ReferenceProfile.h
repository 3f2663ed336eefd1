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
  // The duration of the first sample of the reference's video and sound
  // tracks (media units; 0 when unknown): one picture's and one AAC frame's
  // time exactly, where time scale / rate is off by the edits of the
  // reference (1023 for 1024 when its sound drops the encoder's priming).
  uint32_t videoSampleDelta = 0;
  uint32_t audioSampleDelta = 0;
  // The reference's video sample table: whether it has a sync-sample table
  // (without one every sample is a key frame) and a composition-offset table
  // of more than one entry (which the builder would otherwise copy).
  bool hasSyncTable = false;
  bool hasCompositionTable = false;
  // The reference's pictures last different times (a recording of variable
  // frame rate): the repair then places them by the sound's clock.
  bool videoRateVaries = false;
  // PCM sound: bytes of one sample frame (all channels), and the bytes of the
  // reference's largest sound chunk (0 when its tables do not say): a
  // stretch between two pictures much longer than that is not all sound.
  uint32_t pcmFrameBytes = 4;
  uint64_t pcmChunkBytes = 0;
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
