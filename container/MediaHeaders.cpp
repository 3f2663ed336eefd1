/*
 * Reads small media-information atoms into fields and, for the video and sound headers, writes
 * them back as bytes. Offsets count from the atom's start, so fields after the size and type begin
 * at 8. Parsing leaves the serialised bytes empty; they exist only after Serialise, which must run
 * again when a field changes.
 */
#include "container/MediaHeaders.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CVmhd::CVmhd(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  graphicsMode = U16(d, n, 12);
  for (int i = 0; i < 3; ++i) opcolor[i] = U16(d, n, 14 + 2 * i);
}

std::unique_ptr<CVmhd> CVmhd::Build() {
  auto v = std::make_unique<CVmhd>();
  v->size = 20;
  v->type = FourCC("vmhd");
  v->versionFlags = 1;
  // Must follow the flag assignment, since the bytes are a snapshot of the fields.
  v->Serialise();
  return v;
}

void CVmhd::Serialise() {
  serialised.clear();
  // The length is fixed, not taken from the size field: 8 + 4 + 2 + 3 * 2 = 20.
  AppendHeader(serialised, 20, FourCC("vmhd"));
  AppendBE32(serialised, versionFlags);
  AppendBE16(serialised, graphicsMode);
  for (uint16_t c : opcolor) AppendBE16(serialised, c);
}

CSmhd::CSmhd(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  balance = U16(d, n, 12);
  reserved = U16(d, n, 14);
}

std::unique_ptr<CSmhd> CSmhd::Build() {
  auto s = std::make_unique<CSmhd>();
  s->size = 16;
  s->type = FourCC("smhd");
  s->Serialise();
  return s;
}

void CSmhd::Serialise() {
  serialised.clear();
  AppendHeader(serialised, 16, FourCC("smhd"));
  AppendBE32(serialised, versionFlags);
  AppendBE16(serialised, balance);
  AppendBE16(serialised, reserved);
}

CGmhd::CGmhd(const uint8_t* d, size_t n) : size(U32(d, n, 0)), type(U32(d, n, 4)) {}

CGmin::CGmin(const uint8_t* d, size_t n) {
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  graphicsMode = U16(d, n, 12);
  for (int i = 0; i < 3; ++i) opcolor[i] = U16(d, n, 14 + 2 * i);
  balance = U16(d, n, 20);
  reserved = U16(d, n, 22);
}

CUdta::CUdta(const uint8_t* d, size_t n) : size(U32(d, n, 0)), type(U32(d, n, 4)) {}

}  // namespace qv
