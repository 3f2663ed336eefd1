/*
 * Converts the movie header between its 108-byte form and its fields. Both directions use the same
 * field order, so a change to one must be made in the other. The bytes do not follow later field
 * changes: CMoov sets `duration` in place and then calls Serialise again.
 */
#include "container/CMvhd.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CMvhd::CMvhd(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  creationTime = U32(d, n, 12);
  modificationTime = U32(d, n, 16);
  timeScale = U32(d, n, 20);
  duration = U32(d, n, 24);
  preferredRate = U32(d, n, 28);
  preferredVolume = U16(d, n, 32);
  reserved16 = U16(d, n, 34);
  reserved64 = U64(d, n, 36);
  // Nine 32-bit values take bytes 44 to 79, so the preview time follows at 80.
  for (int i = 0; i < 9; ++i) matrix[i] = U32(d, n, 44 + 4 * i);
  previewTime = U32(d, n, 80);
  previewDuration = U32(d, n, 84);
  posterTime = U32(d, n, 88);
  selectionTime = U32(d, n, 92);
  selectionDuration = U32(d, n, 96);
  currentTime = U32(d, n, 100);
  nextTrackId = U32(d, n, 104);
}

void CMvhd::Serialise() {
  serialised.clear();
  serialised.reserve(108);
  // The length written is 108 whatever `size` was read, matching the fields appended here.
  AppendHeader(serialised, 108, FourCC("mvhd"));
  AppendBE32(serialised, versionFlags);
  AppendBE32(serialised, creationTime);
  AppendBE32(serialised, modificationTime);
  AppendBE32(serialised, timeScale);
  AppendBE32(serialised, duration);
  AppendBE32(serialised, preferredRate);
  AppendBE16(serialised, preferredVolume);
  AppendBE16(serialised, reserved16);
  AppendBE64(serialised, reserved64);
  for (uint32_t m : matrix) AppendBE32(serialised, m);
  AppendBE32(serialised, previewTime);
  AppendBE32(serialised, previewDuration);
  AppendBE32(serialised, posterTime);
  AppendBE32(serialised, selectionTime);
  AppendBE32(serialised, selectionDuration);
  AppendBE32(serialised, currentTime);
  AppendBE32(serialised, nextTrackId);
}

}  // namespace qv
