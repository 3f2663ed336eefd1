// Data information (`dinf`) with its data reference table (`dref`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class CDrefentry {
 public:
  CDrefentry() = default;
  CDrefentry(const uint8_t* data, size_t len);
  virtual ~CDrefentry() = default;
  void Serialise();
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  std::vector<uint8_t> serialised;
};

class CDref {
 public:
  CDref() = default;
  CDref(const uint8_t* data, size_t len);
  virtual ~CDref() = default;
  void Serialise();
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<uint8_t> serialised;
  std::vector<std::unique_ptr<CDrefentry>> entries;
};

class CDinf {
 public:
  CDinf() = default;
  CDinf(const uint8_t* data, size_t len);
  virtual ~CDinf() = default;
  // The 36-byte data information of a repaired track: one `alis` entry with
  // version and flags 1 (the media data is in this file).
  static std::unique_ptr<CDinf> Build();
  void Serialise();
  uint32_t size = 0;
  uint32_t type = 0;
  std::vector<uint8_t> serialised;
  std::unique_ptr<CDref> dref;
};

}  // namespace qv
