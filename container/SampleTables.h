// The tables of a sample table atom: decoding times (`stts`), composition
// offsets (`ctts`), sample-to-chunk (`stsc`), sample sizes (`stsz`), chunk
// offsets (`stco`/`co64`) and sync samples (`stss`).
//
// Every table is read from exactly its atom's bytes: a count that promises
// more entries than the atom holds keeps its declared value, but only the
// entries that lie within the bytes are read. Builders set version and flags
// to 0 and serialise the table at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/CSampleToChunkEntery.h"

namespace qv {

class CTimetoSampleEntry {
 public:
  CTimetoSampleEntry(uint32_t sampleCount, uint32_t sampleDelta);
  virtual ~CTimetoSampleEntry() = default;
  uint32_t sampleCount = 0;
  uint32_t sampleDelta = 0;
  std::vector<uint8_t> serialised;
};

class CStts {
 public:
  CStts() = default;
  CStts(const uint8_t* data, size_t len);
  virtual ~CStts() = default;
  // Sample delta of the first entry; 0 without entries.
  uint32_t FirstSampleDelta() const;
  // One entry (n samples of delta d), size 24.
  static std::unique_ptr<CStts> Build(uint32_t sampleCount, uint32_t sampleDelta);
  // One entry per run of equal durations.
  static std::unique_ptr<CStts> Build(const std::vector<uint32_t>& durations);
  // The sum of all sample durations.
  uint64_t TotalDuration() const;
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<std::unique_ptr<CTimetoSampleEntry>> entries;
  std::vector<uint8_t> serialised;
};

class CompositionOffsetEntery {
 public:
  CompositionOffsetEntery(uint32_t sampleCount, uint32_t sampleOffset);
  virtual ~CompositionOffsetEntery() = default;
  uint32_t sampleCount = 0;
  uint32_t sampleOffset = 0;  // signed in a version-1 table
  std::vector<uint8_t> serialised;
};

class CCtts {
 public:
  CCtts() = default;
  // Reads the table and serialises it as read, so it can be written back.
  CCtts(const uint8_t* data, size_t len);
  virtual ~CCtts() = default;
  // From one composition offset per sample; runs of equal offsets become one
  // entry. Version 1 (signed offsets) when any offset is negative.
  static std::unique_ptr<CCtts> Build(const std::vector<int32_t>& offsets);
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<std::unique_ptr<CompositionOffsetEntery>> entries;
  std::vector<uint8_t> serialised;
};

class CStsc {
 public:
  CStsc() = default;
  CStsc(const uint8_t* data, size_t len);
  virtual ~CStsc() = default;
  // From the caller's list, which the table refers to without copying; the
  // caller keeps owning it and its entries. Size 16 + 12k.
  static std::unique_ptr<CStsc> Build(std::vector<CSampleToChunkEntery*>* list);
  // Recomputes the serialised form from the current fields and entries.
  void Reserialise();
  // The entries in effect: the caller's list for a built table, else the read ones.
  size_t EntryListSize() const;
  const CSampleToChunkEntery* EntryAt(size_t i) const;

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<std::unique_ptr<CSampleToChunkEntery>> entries;  // read entries
  std::vector<CSampleToChunkEntery*>* external = nullptr;      // built from a caller's list
  std::vector<uint8_t> serialised;
};

class CStsz {
 public:
  CStsz() = default;
  CStsz(const uint8_t* data, size_t len);
  virtual ~CStsz() = default;
  uint32_t SampleCount() const { return sampleCount; }
  // One size per sample: sample size 0, size 20 + 4k.
  static std::unique_ptr<CStsz> Build(const std::vector<uint32_t>& sizes);
  // A constant size c for n samples: no entries, size 20.
  static std::unique_ptr<CStsz> BuildConstant(uint32_t sampleSize, uint32_t sampleCount);
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t sampleSize = 0;
  uint32_t sampleCount = 0;
  std::vector<uint32_t> sampleSizes;
  std::vector<uint8_t> serialised;
};

class CStco {
 public:
  CStco() = default;
  // `wide` selects 64-bit entries (`co64`).
  CStco(const uint8_t* data, size_t len, bool wide);
  virtual ~CStco() = default;
  uint32_t EntryCount() const { return entryCount; }
  // Always a `co64`: entry count k, size 16 + 8k.
  static std::unique_ptr<CStco> Build(const std::vector<uint64_t>& offsets);
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<uint64_t> chunkOffsets;
  std::vector<uint8_t> serialised;
};

class CStss {
 public:
  CStss() = default;
  CStss(const uint8_t* data, size_t len);
  virtual ~CStss() = default;
  const std::vector<uint32_t>& SyncSamples() const { return syncSamples; }
  // From a sample count s and a key-frame interval v (the number of the
  // reference's second sync sample): entries 1, v, 2v-1, ... each v-1 beyond
  // the previous; s/v-1 of them when s > v, else s/2. Numbers beyond the
  // sample count are left out, and an interval below 2 (no spacing known)
  // marks only the first sample.
  static std::unique_ptr<CStss> Build(uint32_t sampleCount, uint32_t interval);
  // From explicit 1-based sample numbers.
  static std::unique_ptr<CStss> BuildList(const std::vector<uint32_t>& numbers);
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::vector<uint8_t> serialised;
  std::vector<uint32_t> syncSamples;
};

}  // namespace qv
