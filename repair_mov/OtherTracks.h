// The reference's tracks besides the video and the sound the repair keeps:
// a camera interleaves their chunks (timecode, telemetry, other data, a
// further sound track) with the pictures and the sound. The gap scan skips
// those whose chunks it can tell apart; the others it cannot.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bitstream/AacScan.h"

namespace qv {

class GFile;

struct OtherTracks {
  // The chunks the gap scan can tell apart, numbered by the track's place in
  // `formats`.
  RangeNeighbours neighbours;
  // The sample-description format of each other track ("tmcd", "gpmd", ...),
  // in the reference's track order, and whether its chunks can be told apart.
  std::vector<std::string> formats;
  std::vector<bool> told;
};

// Reads the shapes from the reference's sample tables and, for tracks whose
// chunks are told apart by their first bytes, from the reference's media data
// at `referencePath`.
OtherTracks ReadOtherTracks(const GFile& reference, const std::filesystem::path& referencePath);

}  // namespace qv
