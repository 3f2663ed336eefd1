// Fuzzes the AAC range scan: the input's first two bytes are the decoder config,
// the rest is the range. Frames must stay inside the range and in order.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bitstream/AacScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t body = size - 2;
  const qv::MemorySource source(data + 2, body);
  std::vector<uint8_t> config(data, data + 2);
  // A small buffer makes the scan refill it many times.
  uint64_t end = 0;
  for (const auto& f : qv::ScanAacRange(source, 0, body, config, 2048)) {
    if (f.offset < end || f.size == 0 || f.offset + f.size > body) std::abort();
    end = f.offset + f.size;
  }
  return 0;
}
