/*
 * Reads a handler atom into fields, or builds a new one and writes its bytes. The reading
 * constructor fills only the fields; Build sets the two component codes and ends with Serialise,
 * so its result already has bytes a parent can copy.
 */
#include "container/CHdlr.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CHdlr::CHdlr(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  componentType = U32(d, n, 12);
  componentSubtype = U32(d, n, 16);
  componentManufacturer = U32(d, n, 20);
  componentFlags = U32(d, n, 24);
  componentFlagsMask = U32(d, n, 28);
}

std::unique_ptr<CHdlr> CHdlr::Build(uint32_t componentType_, uint32_t componentSubtype_) {
  auto h = std::make_unique<CHdlr>();
  h->size = 34;
  h->type = FourCC("hdlr");
  h->componentType = componentType_;
  h->componentSubtype = componentSubtype_;
  h->Serialise();
  return h;
}

void CHdlr::Serialise() {
  serialised.clear();
  // 34 = 8 header bytes + six 32-bit fields (24) + the two single bytes.
  AppendHeader(serialised, 34, FourCC("hdlr"));
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, componentType);
  AppendBE32(serialised, componentSubtype);
  AppendBE32(serialised, componentManufacturer);
  AppendBE32(serialised, componentFlags);
  AppendBE32(serialised, componentFlagsMask);
  serialised.push_back(nameLength);
  serialised.push_back(extraByte);
}

}  // namespace qv
