// Edit atom (`edts`) with its edit list (`elst`). Source files' edits are
// skipped when read; only repaired video tracks get one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class CEditListEntry {
 public:
  CEditListEntry(uint32_t trackDuration, int32_t mediaTime, int32_t mediaRate);
  virtual ~CEditListEntry() = default;
  void Serialise();
  uint32_t trackDuration = 0;
  int32_t mediaTime = 0;
  int32_t mediaRate = 1;  // written as 16.16 fixed
  std::vector<uint8_t> serialised;
};

class CElst {
 public:
  CElst() = default;
  virtual ~CElst() = default;
  void Serialise();
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<std::unique_ptr<CEditListEntry>> entries;
  std::vector<uint8_t> serialised;
};

class CEdts {
 public:
  CEdts() = default;
  virtual ~CEdts() = default;
  // A 36-byte edit with one entry: track duration, media time, rate 1.0.
  static std::unique_ptr<CEdts> Build(uint32_t trackDuration, int32_t mediaTime);
  void Serialise();
  uint32_t size = 0;
  uint32_t type = 0;
  std::vector<uint8_t> serialised;
  std::unique_ptr<CElst> elst;
};

}  // namespace qv
