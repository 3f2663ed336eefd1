// Media header (`mdhd`), read with the version-0 layout of 32 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class CMdhd {
 public:
  CMdhd() = default;
  CMdhd(const uint8_t* data, size_t len);
  virtual ~CMdhd() = default;

  // Builds the header of a repaired track: times 0, the given values.
  static std::unique_ptr<CMdhd> Build(uint32_t timeScale, uint32_t duration, uint16_t language, uint16_t quality);
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t duration = 0;
  uint32_t creationTime = 0;
  uint32_t modificationTime = 0;
  uint32_t timeScale = 0;
  uint16_t language = 0;
  uint16_t quality = 0;
  std::vector<uint8_t> serialised;
};

}  // namespace qv
