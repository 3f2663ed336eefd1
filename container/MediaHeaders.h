// The small media-information headers: video (`vmhd`), sound (`smhd`) and
// generic (`gmhd`, `gmin`) media headers, and user data (`udta`), of which
// only size and type are kept.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/CObject.h"

namespace qv {

class CVmhd : public CObject {
 public:
  CVmhd() = default;
  CVmhd(const uint8_t* data, size_t len);
  // The 20-byte header of a repaired video track: version and flags 1.
  static std::unique_ptr<CVmhd> Build();
  void Serialise();

  uint16_t graphicsMode = 0;
  uint16_t opcolor[3] = {};
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  std::vector<uint8_t> serialised;
};

class CSmhd : public CObject {
 public:
  CSmhd() = default;
  CSmhd(const uint8_t* data, size_t len);
  // The 16-byte header of a repaired sound track: balance 0.
  static std::unique_ptr<CSmhd> Build();
  void Serialise();

  uint16_t balance = 0;
  uint16_t reserved = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  std::vector<uint8_t> serialised;
};

class CGmhd {
 public:
  CGmhd(const uint8_t* data, size_t len);
  virtual ~CGmhd() = default;
  uint32_t size = 0;
  uint32_t type = 0;
};

class CGmin {
 public:
  CGmin(const uint8_t* data, size_t len);
  virtual ~CGmin() = default;
  uint32_t graphicsMode = 0;
  uint32_t opcolor[3] = {};
  uint32_t balance = 0;
  uint32_t reserved = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
};

class CUdta {
 public:
  CUdta(const uint8_t* data, size_t len);
  virtual ~CUdta() = default;
  uint32_t size = 0;
  uint32_t type = 0;
};

}  // namespace qv
