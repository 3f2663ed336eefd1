// Movie header (`mvhd`), read with the version-0 layout of 108 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class CMvhd {
 public:
  CMvhd() = default;
  CMvhd(const uint8_t* data, size_t len);
  virtual ~CMvhd() = default;

  // Rewrites the 108-byte serialised form from the fields.
  void Serialise();

  uint16_t preferredVolume = 0;  // 8.8 fixed
  uint16_t reserved16 = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t timeScale = 0;
  uint32_t preferredRate = 0;  // 16.16 fixed
  uint32_t matrix[9] = {};
  uint32_t previewTime = 0;
  uint32_t previewDuration = 0;
  uint32_t posterTime = 0;
  uint32_t selectionTime = 0;
  uint32_t selectionDuration = 0;
  uint32_t currentTime = 0;
  uint32_t nextTrackId = 0;
  uint64_t reserved64 = 0;
  uint32_t creationTime = 0;
  uint32_t duration = 0;
  uint32_t modificationTime = 0;
  std::vector<uint8_t> serialised;
};

}  // namespace qv
