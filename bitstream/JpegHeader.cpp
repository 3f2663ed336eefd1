/*
 * Walks the marker segments of a JPEG picture from the start-of-image marker until a frame header
 * gives the size, and returns at the first failure with its reason. An AVI1 marker met on the way
 * sets the flag that later decides whether the height is doubled, so it has to come before the
 * frame header to count.
 */
#include "bitstream/JpegHeader.h"

namespace qv {
namespace {

bool IsFrameHeader(uint8_t m) {
  // SOF0-SOF15, less DHT (C4), JPG (C8) and DAC (CC).
  return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
}

uint32_t Be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }

}  // namespace

JpegFrameInfo ParseJpegFrameHeader(std::span<const uint8_t> data) {
  JpegFrameInfo info;
  const size_t n = data.size();
  if (n < 2 || data[0] != 0xFF || data[1] != 0xD8) return info;
  size_t i = 2;
  for (;;) {
    if (i >= n) {
      info.error = JpegError::Truncated;
      return info;
    }
    if (data[i] != 0xFF) {
      info.error = JpegError::BadMarker;
      return info;
    }
    while (i < n && data[i] == 0xFF) ++i;  // fill bytes
    if (i >= n) {
      info.error = JpegError::Truncated;
      return info;
    }
    const uint8_t m = data[i++];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // markers without a segment
    if (m == 0xD9 || m == 0xDA) {
      info.error = JpegError::NoFrameHeader;
      return info;
    }
    if (m == 0x00 || m == 0xD8) {
      info.error = JpegError::BadMarker;
      return info;
    }
    if (i + 2 > n) {
      info.error = JpegError::Truncated;
      return info;
    }
    const size_t len = Be16(data.data() + i);
    // The length counts its own two bytes, so 2 means an empty segment and less would leave the
    // walk inside the length field.
    if (len < 2) {
      info.error = JpegError::BadMarker;
      return info;
    }
    if (m == 0xE0 && len >= 7 && i + 7 <= n && data[i + 2] == 'A' && data[i + 3] == 'V' && data[i + 4] == 'I' &&
        data[i + 5] == '1')
      info.interlaced = data[i + 6] != 0;  // field polarity; 0 is a whole frame
    if (IsFrameHeader(m)) {
      // Length, sample precision, number of lines, samples per line.
      if (i + 7 > n) {
        info.error = JpegError::Truncated;
        return info;
      }
      const int lines = int(Be16(data.data() + i + 3));
      const int samples = int(Be16(data.data() + i + 5));
      if (lines == 0 || samples == 0) {
        info.error = JpegError::BadSize;
        return info;
      }
      info.width = samples;
      // A field of 240 lines gives a picture height of 480.
      info.height = info.interlaced ? 2 * lines : lines;
      info.error = JpegError::None;
      return info;
    }
    // From the length field this lands on the next marker; a length running past the data ends as
    // Truncated at the top of the loop.
    i += len;
  }
}

}  // namespace qv
