// MPEG-4 Part 2 video: the picture size and time base from a video object
// layer header, and the encoder named by user data, found in the bytes of a
// video chunk. Bounded by the bytes handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

enum class Mpeg4VolError {
  None,
  NoLayerHeader,  // no video object layer start code (00 00 01 20..2F)
  Truncated,      // the header ends before the picture size
  BadMarker,      // a marker bit that is not set
  NotRectangular, // a shape other than rectangular: no size in the header
  BadSize,        // a zero width or height
};

enum class Mpeg4Encoder { Unknown, XviD, DivX, Lavc };

struct Mpeg4VolInfo {
  Mpeg4VolError error = Mpeg4VolError::NoLayerHeader;
  int width = 0;
  int height = 0;
  uint32_t timeResolution = 0;  // vop_time_increment_resolution: ticks per second
  uint32_t fixedIncrement = 0;  // ticks per picture when the rate is fixed, else 0
  Mpeg4Encoder encoder = Mpeg4Encoder::Unknown;
  bool ok() const { return error == Mpeg4VolError::None; }
};

// Reads the first video object layer header in `data`, and the encoder from
// any user data before the first picture.
Mpeg4VolInfo FindMpeg4Vol(std::span<const uint8_t> data);

}  // namespace qv
