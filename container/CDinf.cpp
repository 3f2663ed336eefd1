/*
 * Reads a data information atom into a tree of objects and writes such a tree back to bytes. Each
 * parent copies the bytes its children have already serialised, so Serialise must run from the
 * innermost object outwards. The reading constructors fill in the fields but leave those bytes
 * empty.
 */
#include "container/CDinf.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CDrefentry::CDrefentry(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
}

void CDrefentry::Serialise() {
  serialised.clear();
  AppendHeader(serialised, 12, type);
  AppendBE32(serialised, versionFlags);
}

CDref::CDref(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  entryCount = U32(d, n, 12);
  size_t off = 16;
  for (uint32_t i = 0; i < entryCount; ++i) {
    uint32_t sz = SizeAt(d, n, off);
    // Ends the loop on damaged input: past the end SizeAt yields 0, which never fits, so a huge
    // entryCount costs nothing. entries can then hold fewer items than entryCount says.
    if (!ChildFits(off, sz, n)) break;
    entries.push_back(std::make_unique<CDrefentry>(d + off, sz));
    off += sz;
  }
}

void CDref::Serialise() {
  serialised.clear();
  // The size is written as stored, not computed, so code that adds entries must also update size
  // and entryCount.
  AppendHeader(serialised, size, FourCC("dref"));
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, entryCount);
  for (auto& e : entries) serialised.insert(serialised.end(), e->serialised.begin(), e->serialised.end());
}

CDinf::CDinf(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  uint32_t sz = SizeAt(d, n, 8);
  // Only a child directly after the 8-byte header is looked at; otherwise dref stays null.
  if (ChildFits(8, sz, n) && TypeAt(d, n, 8) == FourCC("dref")) dref = std::make_unique<CDref>(d + 8, sz);
}

std::unique_ptr<CDinf> CDinf::Build() {
  auto di = std::make_unique<CDinf>();
  // 8 bytes of header plus the 28 of the table, which are 16 bytes up to its entries plus one
  // entry of 12.
  di->size = 36;
  di->type = FourCC("dinf");
  di->dref = std::make_unique<CDref>();
  di->dref->size = 28;
  di->dref->type = FourCC("dref");
  di->dref->entryCount = 1;
  auto entry = std::make_unique<CDrefentry>();
  entry->size = 12;
  entry->type = FourCC("alis");
  entry->versionFlags = 1;
  entry->Serialise();
  di->dref->entries.push_back(std::move(entry));
  di->dref->Serialise();
  di->Serialise();
  return di;
}

void CDinf::Serialise() {
  serialised.clear();
  AppendHeader(serialised, size, FourCC("dinf"));
  if (dref) serialised.insert(serialised.end(), dref->serialised.begin(), dref->serialised.end());
}

}  // namespace qv
