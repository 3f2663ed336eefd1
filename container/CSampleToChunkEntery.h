// One run of the sample-to-chunk table: from `firstChunk` (1-based) on, each
// chunk holds `samplesPerChunk` samples described by `sampleDescriptionIndex`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "container/CObject.h"

namespace qv {

class CSampleToChunkEntery : public CObject {
 public:
  // From the 12 bytes of an `stsc` entry (fewer bytes leave the fields 0).
  CSampleToChunkEntery(const uint8_t* data, size_t len);
  CSampleToChunkEntery(uint32_t firstChunk, uint32_t samplesPerChunk, uint32_t sampleDescriptionIndex);

  // Appends the entry's 12 bytes. (A recording with sound after every
  // picture or two has an entry for every other chunk, hundreds of
  // thousands of them: an entry holds no bytes of its own.)
  void AppendTo(std::vector<uint8_t>& out) const;

  uint32_t firstChunk = 0;
  uint32_t samplesPerChunk = 0;
  uint32_t sampleDescriptionIndex = 0;
};

}  // namespace qv
