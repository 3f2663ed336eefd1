/*
 * Converts one sample-to-chunk run between its three fields and 12 big-endian bytes.
 */
#include "container/CSampleToChunkEntery.h"

#include "platform/ByteOrder.h"

namespace qv {

CSampleToChunkEntery::CSampleToChunkEntery(const uint8_t* data, size_t len) {
  if (data != nullptr && len >= 12) {
    firstChunk = ReadBE32(data);
    samplesPerChunk = ReadBE32(data + 4);
    sampleDescriptionIndex = ReadBE32(data + 8);
  }
}

CSampleToChunkEntery::CSampleToChunkEntery(uint32_t first, uint32_t perChunk, uint32_t descIndex)
    : firstChunk(first), samplesPerChunk(perChunk), sampleDescriptionIndex(descIndex) {}

// Adds to the end of `out` without clearing it, so a caller can write many entries into one
// buffer.
void CSampleToChunkEntery::AppendTo(std::vector<uint8_t>& out) const {
  AppendBE32(out, firstChunk);
  AppendBE32(out, samplesPerChunk);
  AppendBE32(out, sampleDescriptionIndex);
}

}  // namespace qv
