// Track header (`tkhd`), read with the version-0 layout of 92 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class CTkhd {
 public:
  CTkhd() = default;
  CTkhd(const uint8_t* data, size_t len);
  virtual ~CTkhd() = default;

  // Rewrites the 92-byte serialised form from the fields.
  void Serialise();

  uint16_t layer = 0;
  uint16_t alternateGroup = 0;
  uint16_t volume = 0;
  uint16_t reserved16 = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t trackId = 0;
  uint32_t reserved32 = 0;
  uint32_t matrix[9] = {};
  uint32_t width = 0;   // 16.16 fixed
  uint32_t height = 0;  // 16.16 fixed
  uint64_t reserved64 = 0;
  uint32_t creationTime = 0;
  uint32_t modificationTime = 0;
  uint32_t duration = 0;
  std::vector<uint8_t> serialised;
};

}  // namespace qv
