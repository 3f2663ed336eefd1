/*
 * Reads a track header into plain fields and writes them back in the same order, 92 bytes in all.
 * The serialised bytes are a snapshot: they are empty after reading and go stale when a field
 * changes, until Serialise runs again.
 */
#include "container/CTkhd.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CTkhd::CTkhd(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  creationTime = U32(d, n, 12);
  modificationTime = U32(d, n, 16);
  trackId = U32(d, n, 20);
  reserved32 = U32(d, n, 24);
  duration = U32(d, n, 28);
  reserved64 = U64(d, n, 32);
  layer = U16(d, n, 40);
  alternateGroup = U16(d, n, 42);
  volume = U16(d, n, 44);
  reserved16 = U16(d, n, 46);
  // Nine 4-byte values fill offsets 48 to 83, so width follows at 84.
  for (int i = 0; i < 9; ++i) matrix[i] = U32(d, n, 48 + 4 * i);
  width = U32(d, n, 84);
  height = U32(d, n, 88);
}

// The written size and type are fixed, whatever the fields of those names hold.
void CTkhd::Serialise() {
  serialised.clear();
  serialised.reserve(92);
  AppendHeader(serialised, 92, FourCC("tkhd"));
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, creationTime);
  AppendBE32(serialised, modificationTime);
  AppendBE32(serialised, trackId);
  AppendBE32(serialised, reserved32);
  AppendBE32(serialised, duration);
  AppendBE64(serialised, reserved64);
  AppendBE16(serialised, layer);
  AppendBE16(serialised, alternateGroup);
  AppendBE16(serialised, volume);
  AppendBE16(serialised, reserved16);
  for (uint32_t m : matrix) AppendBE32(serialised, m);
  AppendBE32(serialised, width);
  AppendBE32(serialised, height);
}

}  // namespace qv
