// The engine's view of one accepted NAL unit: framed and judged by the NAL
// unit parser against the reference profile.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitstream/FrameBoundary.h"

namespace qv {

struct ReferenceProfile;
class ScanSource;

struct AcceptedUnit {
  uint64_t totalSize = 0;  // length prefix + the unit's bytes
  NalUnitFacts facts{};
};

// Runs the NAL unit parser on the window at a candidate position (`window`
// has at least 64 bytes of buffer behind it, `length` of them from the file).
// Returns false when no acceptable unit starts there. `hevc` is the profile's
// IsHevc(), asked once by the caller rather than at every position.
// An SEI unit beyond the parser's size limit is read whole from `file` at
// `position` and taken when its messages parse to its end.
bool AcceptUnit(const uint8_t* window, size_t length, const ReferenceProfile& profile, bool hevc,
                const ScanSource& file, uint64_t position, AcceptedUnit& out);

}  // namespace qv
