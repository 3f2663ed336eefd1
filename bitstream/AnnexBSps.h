// The picture size of H.264 video in start-code form (as AVI chunks carry
// it), from the first sequence parameter set in a byte range. Bounded by the
// bytes handed in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qv {

enum class AnnexBSpsError {
  None,
  NoSps,          // no start code followed by a sequence parameter set
  Unreadable,     // the parameter set ends early or holds scaling lists (their size is not read)
  BadSize,        // a size of zero or beyond what H.264 allows
};

struct AnnexBSpsInfo {
  AnnexBSpsError error = AnnexBSpsError::NoSps;
  int width = 0;   // after cropping
  int height = 0;
  bool ok() const { return error == AnnexBSpsError::None; }
};

AnnexBSpsInfo FindAnnexBSps(std::span<const uint8_t> data);

}  // namespace qv
