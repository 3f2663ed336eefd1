// Sample table (`stbl`): the container of a track's sample tables.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/CStsd.h"
#include "container/SampleTables.h"

namespace qv {

class CAtomCreationRequest;

class CStbl {
 public:
  CStbl() = default;
  // Reads the recognised children; see Accepted() for the consistency test.
  CStbl(const uint8_t* data, size_t len);
  virtual ~CStbl();

  // True when the declared sizes of the recognised children exactly fill the
  // atom. A table with any other child, or an overlong one, fails.
  bool Accepted() const { return uint64_t(size) == childTotal + 8; }

  // Builds the sample table of a repaired track from this (reference) table
  // and the engine's request. The new table shares this table's `stsd` (and,
  // where the reference's are reused, its `ctts` and `stsc`).
  std::unique_ptr<CStbl> BuildFromRequest(const CAtomCreationRequest& request) const;
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  // Tables in effect; any may be null. stsd, ctts and stsc may point into the
  // reference's tree in a built table; the others are always owned here.
  CStsd* stsd = nullptr;
  CStts* stts = nullptr;
  CStss* stss = nullptr;
  CStsc* stsc = nullptr;
  CStsz* stsz = nullptr;
  CStco* stco = nullptr;
  CCtts* ctts = nullptr;
  std::vector<uint8_t> serialised;

  uint64_t childTotal = 0;  // running total of recognised children's declared sizes

 private:
  std::unique_ptr<CStsd> ownStsd_;
  std::unique_ptr<CStts> ownStts_;
  std::unique_ptr<CStss> ownStss_;
  std::unique_ptr<CStsc> ownStsc_;
  std::unique_ptr<CStsz> ownStsz_;
  std::unique_ptr<CStco> ownStco_;
  std::unique_ptr<CCtts> ownCtts_;
};

}  // namespace qv
