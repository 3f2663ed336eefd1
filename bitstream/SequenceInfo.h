// What a sequence parameter set says about a stream as a whole: the picture
// size, the timing of its VUI and the fields a decoder configuration record
// repeats. Read from the complete unit (emulation prevention bytes removed),
// to describe a recording that has no movie header of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

struct SequenceInfo {
  bool hevc = false;
  uint32_t width = 0;   // displayed picture size (cropping applied)
  uint32_t height = 0;
  // VUI timing; both 0 when the unit carries none.
  uint32_t numUnitsInTick = 0;
  uint32_t timeScale = 0;
  int chromaFormat = 1;
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  // H.265: sps_max_sub_layers_minus1 + 1, sps_temporal_id_nesting_flag and
  // the 12 bytes of the general profile, tier and level.
  int subLayers = 1;
  bool temporalIdNesting = false;
  uint8_t generalProfile[12] = {};

  // Pictures per second the VUI timing gives (H.264 counts fields: two ticks
  // per picture), 0 without timing.
  double FrameRate() const;
  // The same as a fraction, reduced; {0, 0} without timing.
  void FrameRateFraction(uint64_t& num, uint64_t& den) const;
};

// The unit's payload without emulation prevention bytes (00 00 03 -> 00 00),
// header bytes included.
std::vector<uint8_t> UnescapeRbsp(const uint8_t* nal, size_t length);

// Read an H.264 SPS NAL unit (type 7, header byte included) or an H.265 SPS
// (type 33, two header bytes). False when the unit ends before the picture
// size, or a value is out of its range; the VUI timing is read when the unit
// reaches it and left at 0 otherwise. Nothing outside the span is read.
bool ReadAvcSequenceInfo(const uint8_t* nal, size_t length, SequenceInfo& out);
bool ReadHevcSequenceInfo(const uint8_t* nal, size_t length, SequenceInfo& out);

}  // namespace qv
