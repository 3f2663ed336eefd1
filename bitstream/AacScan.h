// Cuts a byte range of a damaged file into raw AAC frames by letting the AAC
// decoder (libfaad) try each position: a frame is whatever the decoder accepts
// and consumes. The MOV engine wraps the frames into its "AAC" samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/ScanSource.h"

namespace qv {

struct AacFrame {
  uint64_t offset = 0;  // file offset of the frame's first byte
  uint64_t size = 0;    // bytes the decoder consumed
  bool operator==(const AacFrame&) const = default;
};

// Bytes the scan keeps in memory at once (the range is streamed through it).
inline constexpr size_t kAacScanBufferBytes = 256 * 1024;

// Scans [start, start + count) of `source` (the damaged file, or its bytes in
// memory) for raw AAC frames. `decoderConfig` is
// the reference's AudioSpecificConfig; only its first two bytes are used (object
// type, sampling-frequency index, channel configuration). Returns the frames in
// file order; empty when the config is missing or rejected, the range is empty,
// or nothing decodes. The range is clipped to the end of the source and read
// through a buffer of `bufferBytes` (at least 2 KiB), never whole.
// On garbage the decoder costs some microseconds per byte, so a long range
// asks `stop` (when given) every few thousand positions; when it answers true
// the scan ends with the frames found so far.
//
// With `endToEnd` the caller only wants to know whether the range is AAC
// frames end to end: the scan then ends at the first position that starts no
// frame, where the full scan would go on byte by byte. Up to that position
// both make the same decoder calls and find the same frames, so the range is
// frames end to end exactly when the frames returned reach its end.
std::vector<AacFrame> ScanAacRange(const ScanSource& source, uint64_t start, uint64_t count,
                                   const std::vector<uint8_t>& decoderConfig,
                                   size_t bufferBytes = kAacScanBufferBytes,
                                   const std::function<bool()>& stop = {}, bool endToEnd = false);

}  // namespace qv
