#include "container/CSampleToChunkEntery.h"

#include "platform/ByteOrder.h"

namespace qv {

CSampleToChunkEntery::CSampleToChunkEntery(const uint8_t* data, size_t len) {
  if (data != nullptr && len >= 12) {
    firstChunk = ReadBE32(data);
    samplesPerChunk = ReadBE32(data + 4);
    sampleDescriptionIndex = ReadBE32(data + 8);
  }
  Serialise();
}

CSampleToChunkEntery::CSampleToChunkEntery(uint32_t first, uint32_t perChunk, uint32_t descIndex)
    : firstChunk(first), samplesPerChunk(perChunk), sampleDescriptionIndex(descIndex) {
  Serialise();
}

void CSampleToChunkEntery::Serialise() {
  serialised.clear();
  AppendBE32(serialised, firstChunk);
  AppendBE32(serialised, samplesPerChunk);
  AppendBE32(serialised, sampleDescriptionIndex);
}

}  // namespace qv
