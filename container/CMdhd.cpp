/*
 * Converts a media header between its 32-byte form and its fields. Reading leaves the serialised
 * bytes empty; Build fills them at once, and a later change to a field reaches them only through
 * another Serialise.
 */
#include "container/CMdhd.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CMdhd::CMdhd(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  creationTime = U32(d, n, 12);
  modificationTime = U32(d, n, 16);
  timeScale = U32(d, n, 20);
  duration = U32(d, n, 24);
  language = U16(d, n, 28);
  quality = U16(d, n, 30);
}

std::unique_ptr<CMdhd> CMdhd::Build(uint32_t timeScale, uint32_t duration, uint16_t language, uint16_t quality) {
  auto m = std::make_unique<CMdhd>();
  m->size = 32;
  m->type = FourCC("mdhd");
  m->timeScale = timeScale;
  m->duration = duration;
  m->language = language;
  m->quality = quality;
  m->Serialise();
  return m;
}

void CMdhd::Serialise() {
  serialised.clear();
  // The length is fixed: 8 header bytes, five 32-bit fields (20) and two 16-bit fields (4) make
  // 32.
  AppendHeader(serialised, 32, FourCC("mdhd"));
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, creationTime);
  AppendBE32(serialised, modificationTime);
  AppendBE32(serialised, timeScale);
  AppendBE32(serialised, duration);
  AppendBE16(serialised, language);
  AppendBE16(serialised, quality);
}

}  // namespace qv
