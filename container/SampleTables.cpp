/*
 * Reads the tables of a sample table atom into vectors, builds new ones from plain lists, and
 * turns either kind back into bytes. Each table keeps its header fields, its entries and a
 * `serialised` copy side by side, and nothing ties them together automatically: after a change to
 * fields or entries, the serialising method has to run again. Builders do that themselves, and so
 * does the reading constructor of CCtts; the other reading constructors leave `serialised` empty.
 * The helpers at the top share the bounds check and the common 16-byte header.
 */
#include "container/SampleTables.h"

#include <algorithm>
#include <cstdint>

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

namespace {
// Number of whole entries of `entrySize` bytes that lie within the atom from `start`.
size_t EntriesThatFit(size_t len, size_t start, size_t entrySize, uint32_t declared) {
  // An atom of 44 bytes with entries of 8 from 16 has room for (44 - 16) / 8 = 3, whatever count
  // it declares; a trailing part of an entry is not counted. The test on start keeps the
  // subtraction from wrapping.
  size_t room = len > start ? (len - start) / entrySize : 0;
  return std::min<size_t>(room, declared);
}

// The 16 bytes every table but the sample sizes starts with: size, type,
// version and flags, entry count.
void ReadTableHeader(const uint8_t* d, size_t n, uint32_t& size, uint32_t& type, uint32_t& versionFlags,
                     uint32_t& entryCount) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  entryCount = U32(d, n, 12);
}

// Starts a table's bytes afresh with those 16 bytes.
void StartTable(std::vector<uint8_t>& out, uint32_t size, uint32_t type, uint32_t versionFlags,
                uint32_t entryCount) {
  // Clearing first makes repeated serialising replace the bytes instead of adding to them.
  out.clear();
  AppendHeader(out, size, type);
  AppendBE32(out, versionFlags);
  AppendBE32(out, entryCount);
}

// Appends entries that carry their own serialised bytes.
template <typename Entries>
void AppendEntries(std::vector<uint8_t>& out, const Entries& entries) {
  // These bytes were made when the entry was constructed; changing an entry's count or delta
  // afterwards does not alter them, so such an entry has to be replaced.
  for (auto& e : entries) out.insert(out.end(), e->serialised.begin(), e->serialised.end());
}
}  // namespace

// ---- stts

CTimetoSampleEntry::CTimetoSampleEntry(uint32_t count, uint32_t delta) : sampleCount(count), sampleDelta(delta) {
  // The entry's 8 bytes are fixed here, count first, as the table stores them.
  AppendBE32(serialised, sampleCount);
  AppendBE32(serialised, sampleDelta);
}

CStts::CStts(const uint8_t* d, size_t n) {
  ReadTableHeader(d, n, size, type, versionFlags, entryCount);
  // Entries that repeat the delta before them are one run: a table of
  // millions of equal entries costs one.
  const size_t k = EntriesThatFit(n, 16, 8, entryCount);
  // The inner loop moves i on: it takes at least one entry each time, because a count of 0 plus
  // any 32-bit count is within the limit.
  for (size_t i = 0; i < k;) {
    const uint32_t delta = ReadBE32(d + 20 + 8 * i);
    uint64_t count = 0;
    // A run whose total would not fit 32 bits is split into further entries of the same delta.
    // Entries (1, 100), (1, 100), (1, 200) become (2, 100), (1, 200).
    for (; i < k && ReadBE32(d + 20 + 8 * i) == delta && count + ReadBE32(d + 16 + 8 * i) <= UINT32_MAX; ++i)
      count += ReadBE32(d + 16 + 8 * i);
    entries.push_back(std::make_unique<CTimetoSampleEntry>(uint32_t(count), delta));
  }
  // Only merging makes these differ; then the header has to describe the shorter table. Otherwise
  // count and size stay as they were read.
  if (entries.size() != k) {
    entryCount = uint32_t(entries.size());
    size = uint32_t(16 + 8 * entries.size());
  }
}

uint32_t CStts::FirstSampleDelta() const { return entries.empty() ? 0 : entries.front()->sampleDelta; }

std::unique_ptr<CStts> CStts::Build(uint32_t sampleCount, uint32_t sampleDelta) {
  auto t = std::make_unique<CStts>();
  t->type = FourCC("stts");
  t->entryCount = 1;
  t->size = 24;
  t->entries.push_back(std::make_unique<CTimetoSampleEntry>(sampleCount, sampleDelta));
  t->Serialise();
  return t;
}

// Durations 100, 100, 200 give the entries (2, 100) and (1, 200) and a size of 16 + 2 x 8 = 32. An
// empty list gives a bare header of 16 bytes.
std::unique_ptr<CStts> CStts::Build(const std::vector<uint32_t>& durations) {
  auto t = std::make_unique<CStts>();
  t->type = FourCC("stts");
  for (size_t i = 0; i < durations.size();) {
    size_t j = i;
    while (j < durations.size() && durations[j] == durations[i]) ++j;
    t->entries.push_back(std::make_unique<CTimetoSampleEntry>(uint32_t(j - i), durations[i]));
    i = j;
  }
  t->entryCount = uint32_t(t->entries.size());
  t->size = uint32_t(16 + 8 * t->entries.size());
  t->Serialise();
  return t;
}

uint64_t CStts::TotalDuration() const {
  uint64_t total = 0;
  // Widened before multiplying: 3000000 samples of delta 3000 make 9000000000, more than 32 bits
  // hold.
  for (const auto& e : entries) total += uint64_t(e->sampleCount) * e->sampleDelta;
  return total;
}

void CStts::Serialise() {
  StartTable(serialised, size, type, versionFlags, entryCount);
  AppendEntries(serialised, entries);
}

// ---- ctts

CompositionOffsetEntery::CompositionOffsetEntery(uint32_t count, uint32_t offset)
    : sampleCount(count), sampleOffset(offset) {
  AppendBE32(serialised, sampleCount);
  AppendBE32(serialised, sampleOffset);
}

// Unlike CStts, equal neighbours are not merged, so the entries are written back one for one.
CCtts::CCtts(const uint8_t* d, size_t n) {
  ReadTableHeader(d, n, size, type, versionFlags, entryCount);
  size_t k = EntriesThatFit(n, 16, 8, entryCount);
  entries.reserve(k);
  for (size_t i = 0; i < k; ++i)
    entries.push_back(std::make_unique<CompositionOffsetEntery>(ReadBE32(d + 16 + 8 * i), ReadBE32(d + 20 + 8 * i)));
  Serialise();
}

std::unique_ptr<CCtts> CCtts::Build(const std::vector<int32_t>& offsets) {
  auto t = std::make_unique<CCtts>();
  t->type = FourCC("ctts");
  bool negative = false;
  for (size_t i = 0; i < offsets.size();) {
    size_t j = i;
    while (j < offsets.size() && offsets[j] == offsets[i]) ++j;
    if (offsets[i] < 0) negative = true;
    // The cast keeps the bit pattern: -512 is stored as 0xFFFFFE00, which a reader of a version-1
    // table takes as signed again.
    t->entries.push_back(std::make_unique<CompositionOffsetEntery>(uint32_t(j - i), uint32_t(offsets[i])));
    i = j;
  }
  // The version is the top byte of this field, so the value means version 1 with no flags.
  t->versionFlags = negative ? 0x01000000u : 0;
  t->entryCount = uint32_t(t->entries.size());
  t->size = uint32_t(16 + 8 * t->entries.size());
  t->Serialise();
  return t;
}

void CCtts::Serialise() {
  // Written back as read. A damaged table whose count promised more entries
  // than it held is written with the entries read and a size and count that
  // match them, so the written atom is always well formed.
  if (entries.size() != entryCount || size != 16 + 8 * entries.size()) {
    entryCount = uint32_t(entries.size());
    size = uint32_t(16 + 8 * entries.size());
  }
  StartTable(serialised, size, type, versionFlags, entryCount);
  AppendEntries(serialised, entries);
}

// ---- stsc

CStsc::CStsc(const uint8_t* d, size_t n) {
  ReadTableHeader(d, n, size, type, versionFlags, entryCount);
  size_t k = EntriesThatFit(n, 16, 12, entryCount);
  entries.reserve(k);
  for (size_t i = 0; i < k; ++i) entries.push_back(std::make_unique<CSampleToChunkEntery>(d + 16 + 12 * i, 12));
}

// The list has to outlive the table, and so do the entries it points to. A null list leaves the
// table's own, empty entries in effect and gives a header of 16 bytes.
std::unique_ptr<CStsc> CStsc::Build(std::vector<CSampleToChunkEntery*>* list) {
  auto t = std::make_unique<CStsc>();
  t->type = FourCC("stsc");
  t->external = list;
  size_t k = list ? list->size() : 0;
  t->entryCount = uint32_t(k);
  t->size = uint32_t(16 + 12 * k);
  t->Reserialise();
  return t;
}

size_t CStsc::EntryListSize() const { return external ? external->size() : entries.size(); }

// Past the end the answer is null. The pointer belongs to the table or, for a built one, to the
// caller.
const CSampleToChunkEntery* CStsc::EntryAt(size_t i) const {
  if (i >= EntryListSize()) return nullptr;
  return external ? (*external)[i] : entries[i].get();
}

// Reads the list anew on each call, so entries the caller has added since Build are picked up,
// with count and size brought up to date.
void CStsc::Reserialise() {
  // A read table whose count promised more entries than it held is written
  // with the entries it has, under a count and size that match them.
  if (EntryListSize() != entryCount || size != 16 + 12 * EntryListSize()) {
    entryCount = uint32_t(EntryListSize());
    size = uint32_t(16 + 12 * EntryListSize());
  }
  StartTable(serialised, size, type, versionFlags, entryCount);
  serialised.reserve(serialised.size() + 12 * EntryListSize());
  for (size_t i = 0; i < EntryListSize(); ++i)
    if (const CSampleToChunkEntery* e = EntryAt(i)) e->AppendTo(serialised);
}

// ---- stsz

CStsz::CStsz(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  sampleSize = U32(d, n, 12);
  sampleCount = U32(d, n, 16);
  // A common size stands for every sample, so sampleSizes stays empty and only sampleCount tells
  // how many there are.
  if (sampleSize != 0) return;
  // Room for the declared count, but never more than the atom can hold: a
  // damaged count must not make us reserve gigabytes.
  size_t k = EntriesThatFit(n, 20, 4, sampleCount);
  sampleSizes.reserve(k);
  for (size_t i = 0; i < k; ++i) sampleSizes.push_back(ReadBE32(d + 20 + 4 * i));
}

// Sizes are listed one by one even when all are equal; the zero common size is what tells a reader
// that a list follows.
std::unique_ptr<CStsz> CStsz::Build(const std::vector<uint32_t>& sizes) {
  auto t = std::make_unique<CStsz>();
  t->type = FourCC("stsz");
  t->sampleSize = 0;
  t->sampleCount = uint32_t(sizes.size());
  t->sampleSizes = sizes;
  t->size = uint32_t(20 + 4 * sizes.size());
  t->Serialise();
  return t;
}

// The size given must not be 0, since that would announce a list of entries which this table does
// not have.
std::unique_ptr<CStsz> CStsz::BuildConstant(uint32_t sampleSize, uint32_t sampleCount) {
  auto t = std::make_unique<CStsz>();
  t->type = FourCC("stsz");
  t->sampleSize = sampleSize;
  t->sampleCount = sampleCount;
  t->size = 20;
  t->Serialise();
  return t;
}

// Does not use StartTable: here the common size stands between the flags and the count, making the
// header 20 bytes.
void CStsz::Serialise() {
  serialised.clear();
  serialised.reserve(20 + 4 * sampleSizes.size());
  AppendHeader(serialised, size, type);
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, sampleSize);
  AppendBE32(serialised, sampleCount);
  for (uint32_t s : sampleSizes) AppendBE32(serialised, s);
}

// ---- stco / co64

CStco::CStco(const uint8_t* d, size_t n, bool wide) {
  // `wide` decides how the entries are read, while Serialise goes by `type`; the caller has to
  // pass the value that fits the atom.
  ReadTableHeader(d, n, size, type, versionFlags, entryCount);
  size_t w = wide ? 8 : 4;
  size_t k = EntriesThatFit(n, 16, w, entryCount);
  chunkOffsets.reserve(k);
  for (size_t i = 0; i < k; ++i)
    chunkOffsets.push_back(wide ? ReadBE64(d + 16 + 8 * i) : uint64_t(ReadBE32(d + 16 + 4 * i)));
}

std::unique_ptr<CStco> CStco::Build(const std::vector<uint64_t>& offsets) {
  auto t = std::make_unique<CStco>();
  // The 64-bit form holds offsets beyond 4 GiB without a check of how large they are.
  t->type = FourCC("co64");
  t->entryCount = uint32_t(offsets.size());
  t->chunkOffsets = offsets;
  t->size = uint32_t(16 + 8 * offsets.size());
  t->Serialise();
  return t;
}

void CStco::Serialise() {
  StartTable(serialised, size, type, versionFlags, entryCount);
  // The entry width follows the type, and `size` has to match it. Offsets read from 32-bit entries
  // fit on the way back; larger ones put into such a table would lose their upper bits.
  bool wide = type == FourCC("co64");
  serialised.reserve(16 + (wide ? 8 : 4) * chunkOffsets.size());
  for (uint64_t o : chunkOffsets) {
    if (wide) AppendBE64(serialised, o);
    else AppendBE32(serialised, uint32_t(o));
  }
}

// ---- stss

CStss::CStss(const uint8_t* d, size_t n) {
  ReadTableHeader(d, n, size, type, versionFlags, entryCount);
  size_t k = EntriesThatFit(n, 16, 4, entryCount);
  syncSamples.reserve(k);
  for (size_t i = 0; i < k; ++i) syncSamples.push_back(ReadBE32(d + 16 + 4 * i));
}

std::unique_ptr<CStss> CStss::Build(uint32_t s, uint32_t v) {
  std::vector<uint32_t> numbers;
  if (v < 2) {
    // No usable spacing (a second sync sample numbered 0 or 1 cannot be):
    // only the first sample is known to be a key frame.
    if (s > 0) numbers.push_back(1);
  } else {
    // For 300 samples and an interval of 30 this gives 300 / 30 - 1 = 9 numbers: 1, 30, 59 and so
    // on up to 233. With 10 samples and an interval of 30 it gives 5, but only 1 is within the
    // sample count.
    uint64_t count = s > v ? uint64_t(s / v) - 1 : uint64_t(s / 2);
    // Kept in 64 bits so that stepping past the largest 32-bit number ends the loop instead of
    // wrapping round.
    uint64_t number = 1;
    for (uint64_t i = 0; i < count && number <= s; ++i, number += v - 1) numbers.push_back(uint32_t(number));
  }
  return BuildList(numbers);
}

// The numbers are stored as given, without sorting or checking; the caller supplies them ascending
// and counted from 1.
std::unique_ptr<CStss> CStss::BuildList(const std::vector<uint32_t>& numbers) {
  auto t = std::make_unique<CStss>();
  t->type = FourCC("stss");
  t->syncSamples = numbers;
  t->entryCount = uint32_t(numbers.size());
  t->size = uint32_t(16 + 4 * numbers.size());
  t->Serialise();
  return t;
}

void CStss::Serialise() {
  StartTable(serialised, size, type, versionFlags, entryCount);
  for (uint32_t s : syncSamples) AppendBE32(serialised, s);
}

}  // namespace qv
