// Record of a media-data (`mdat`) header met by the top-level scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "container/CObject.h"

namespace qv {

class CMdat {
 public:
  // From the bytes at the atom's position (up to 16 are looked at). With
  // fewer than 16 bytes, type and size stay 0. A size field of 1 selects the
  // 64-bit size that follows; its low 32 bits are kept as `size`.
  CMdat(const uint8_t* data, size_t len, uint32_t blockStart);
  virtual ~CMdat() = default;

  uint32_t type = 0;
  uint32_t size = 0;        // media-data sizes are held in 32 bits
  uint32_t blockStart = 0;  // start of the scan block it was found in
  // The full 64-bit size when the header carries one (size field 1), else the
  // 32-bit size field. Kept so that the scan can step over media data of more
  // than 4 GiB in one skip.
  uint64_t size64 = 0;
};

// The file type (`ftyp`) record: size, type and major brand.
class CFtyp {
 public:
  CFtyp(uint32_t size_, uint32_t type_, uint32_t majorBrand_) : size(size_), type(type_), majorBrand(majorBrand_) {}
  virtual ~CFtyp() = default;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t majorBrand = 0;
};

}  // namespace qv
