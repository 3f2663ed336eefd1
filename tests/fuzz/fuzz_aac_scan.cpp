// Fuzzes the AAC range scan: the input's first two bytes are the decoder config,
// the rest is the range. Frames must stay inside the range and in order.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitstream/AacScan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static int fd = memfd_create("fuzz_aac_scan", 0);
  if (fd < 0) std::abort();
  size_t body = size - 2;
  if (ftruncate(fd, 0) != 0 || (body && pwrite(fd, data + 2, body, 0) != ssize_t(body))) std::abort();
  qv::InputFile file;
  if (!file.Open("/proc/self/fd/" + std::to_string(fd))) std::abort();
  std::vector<uint8_t> config(data, data + 2);
  // A small buffer makes the scan refill it many times.
  uint64_t end = 0;
  for (const auto& f : qv::ScanAacRange(file, 0, body, config, 2048)) {
    if (f.offset < end || f.size == 0 || f.offset + f.size > body) std::abort();
    end = f.offset + f.size;
  }
  return 0;
}
