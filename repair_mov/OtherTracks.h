// The reference's tracks besides the video and the sound the repair keeps:
// a camera interleaves their chunks (timecode, telemetry, other data, a
// further sound track) with the pictures and the sound, a phone its timed
// metadata. The scan lists the chunks it can tell apart (and skips them as
// sound); the repaired movie carries each such track with the reference's
// own description. Tracks whose chunks cannot be told apart are left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bitstream/AacScan.h"

namespace qv {

class GFile;
class CTrak;
class ScanSource;

struct OtherTracks {
  // The chunks the gap scan can tell apart, numbered by the track's place in
  // `formats`.
  RangeNeighbours neighbours;
  // The sample-description format of each other track ("tmcd", "gpmd", ...),
  // in the reference's track order, and whether its chunks can be told apart.
  std::vector<std::string> formats;
  std::vector<bool> told;

  // What the reference says of each track's samples, in the same order.
  struct Track {
    const CTrak* reference = nullptr;  // owned by the reference model
    uint32_t constantSampleSize = 0;   // 0 when the sizes vary
    // The sample sizes of the reference's chunks, by the chunk's bytes (the
    // first chunk of each size).
    std::map<uint64_t, std::vector<uint32_t>> samplesOfChunk;
    // The reference's sample durations as runs (count, delta).
    std::vector<std::pair<uint32_t, uint32_t>> timeRuns;
    uint32_t referenceSamples = 0;
  };
  std::vector<Track> tracks;

  // The sample sizes of a chunk of `bytes` found for `track`: samples of the
  // constant size, those of the reference's chunk of that size, or the
  // chunk as one sample.
  std::vector<uint32_t> SamplesOf(int track, uint64_t bytes) const;
  // The duration of sample `index` of `track`, as the reference's sample of
  // that number played (the last run's beyond its end).
  uint32_t DurationOf(int track, uint64_t index) const;
};

// A chunk of another track found in the damaged file.
struct FoundChunk {
  int track = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// The other tracks' chunks at the two ends of the stretch [from, to) that
// is otherwise PCM sound: those that follow each other from `from` on, and
// those that follow each other up to `to` exactly, starting a whole number
// of `frameBytes` after the head's end. `soundFrom` and `soundTo` receive
// what is left for the sound.
std::vector<FoundChunk> SplitPcmStretch(const ScanSource& file, uint64_t from, uint64_t to,
                                        const RangeNeighbours& neighbours, uint32_t frameBytes,
                                        uint64_t& soundFrom, uint64_t& soundTo);

// Reads the shapes from the reference's sample tables and, for tracks whose
// chunks are told apart by their first bytes, from the reference's media data
// at `referencePath`.
OtherTracks ReadOtherTracks(const GFile& reference, const std::filesystem::path& referencePath);

}  // namespace qv
