// Handler reference (`hdlr`): says whether a media holds video or sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

class CHdlr {
 public:
  CHdlr() = default;
  // Reads the first 32 bytes; the name is not kept.
  CHdlr(const uint8_t* data, size_t len);
  virtual ~CHdlr() = default;

  // A 34-byte handler of the repaired file with the given component type and
  // subtype (`mhlr`/`vide` or `soun` for a media, 0/`dhlr` for a media
  // information), everything else 0.
  static std::unique_ptr<CHdlr> Build(uint32_t componentType, uint32_t componentSubtype);
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t componentType = 0;
  uint32_t componentSubtype = 0;
  uint32_t componentManufacturer = 0;
  uint32_t componentFlags = 0;
  uint32_t componentFlagsMask = 0;
  uint8_t nameLength = 0;
  uint8_t extraByte = 0;
  std::string name;  // left empty
  std::vector<uint8_t> serialised;
};

}  // namespace qv
