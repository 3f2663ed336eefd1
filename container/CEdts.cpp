/*
 * Builds an edit atom around a single edit and turns it into bytes. An entry serialises itself
 * when constructed, then the list copies the entry's bytes and the outer atom copies the list's,
 * so a field changed later means serialising again at each level from there outwards.
 */
#include "container/CEdts.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CEditListEntry::CEditListEntry(uint32_t trackDuration_, int32_t mediaTime_, int32_t mediaRate_)
    : trackDuration(trackDuration_), mediaTime(mediaTime_), mediaRate(mediaRate_) {
  Serialise();
}

void CEditListEntry::Serialise() {
  serialised.clear();
  AppendBE32(serialised, trackDuration);
  AppendBE32(serialised, uint32_t(mediaTime));
  // The rate is a whole number moved into the upper 16 bits: 1 becomes 0x00010000.
  AppendBE32(serialised, uint32_t(mediaRate) << 16);
}

void CElst::Serialise() {
  serialised.clear();
  AppendHeader(serialised, size, FourCC("elst"));
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, entryCount);
  for (auto& e : entries) serialised.insert(serialised.end(), e->serialised.begin(), e->serialised.end());
}

std::unique_ptr<CEdts> CEdts::Build(uint32_t trackDuration, int32_t mediaTime) {
  auto ed = std::make_unique<CEdts>();
  // 8 bytes of header plus the list's 28: 16 up to its entries and 12 for the one entry.
  ed->size = 36;
  ed->type = FourCC("edts");
  ed->elst = std::make_unique<CElst>();
  ed->elst->size = 28;
  ed->elst->type = FourCC("elst");
  ed->elst->entryCount = 1;
  ed->elst->entries.push_back(std::make_unique<CEditListEntry>(trackDuration, mediaTime, 1));
  ed->elst->Serialise();
  ed->Serialise();
  return ed;
}

void CEdts::Serialise() {
  serialised.clear();
  AppendHeader(serialised, size, FourCC("edts"));
  if (elst) serialised.insert(serialised.end(), elst->serialised.begin(), elst->serialised.end());
}

}  // namespace qv
