// The frame size of a JPEG picture (one MJPEG video chunk), read from its
// markers up to the frame header. Bounded by the bytes handed in; nothing is
// decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

enum class JpegError {
  None,
  NoStart,        // the bytes do not begin with the start-of-image marker
  Truncated,      // the bytes end before the frame header
  BadMarker,      // something other than a marker where one must be
  NoFrameHeader,  // the scan or the image ends before any frame header
  BadSize,        // a frame header with a zero width or height
};

struct JpegFrameInfo {
  JpegError error = JpegError::NoStart;
  int width = 0;
  int height = 0;   // of the whole picture: twice the field's for interlaced MJPEG
  bool interlaced = false;  // an AVI1 application marker says the chunk holds one field
  bool ok() const { return error == JpegError::None; }
};

// Reads the picture that starts at the first byte of `data`.
JpegFrameInfo ParseJpegFrameHeader(std::span<const uint8_t> data);

}  // namespace qv
