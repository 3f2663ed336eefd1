// What the repair engine hands the movie builder for one track of the
// repaired file.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "container/CSampleToChunkEntery.h"

namespace qv {

class CAtomCreationRequest {
 public:
  virtual ~CAtomCreationRequest() = default;

  // File offset of each chunk of this track in the repaired file, in order.
  std::vector<uint64_t> chunkOffsets;
  // Size in bytes of each sample, in order (not used for sowt/twos audio,
  // whose sample table gets a constant size of 1 and a count of chunks x
  // samples per chunk of the first run: an sowt request
  // with no runs gives an empty sample size table).
  std::vector<uint32_t> sampleSizes;
  // Runs of samples per chunk, in chunk order (samplesPerChunk counts samples:
  // pictures for video, not NAL units). The built `stsc` refers to this
  // list without copying it; the engine keeps owning the list and its entries
  // and must keep them alive until the movie has been written.
  std::vector<CSampleToChunkEntery*>* sampleToChunk = nullptr;
  // Media time scale and rate (samples per second) of the reference's track.
  uint32_t timeScale = 0;
  double rate = 0.0;
  // VIDEO_REQUEST or AUDIO_REQUEST.
  std::string kind;

  // Duration of each sample in media units, when they are not all the one
  // time scale / rate gives (the time left behind where damage took samples).
  // When not empty (one per sample) the built `stts` is made from these, and
  // the track's duration is their sum.
  std::vector<uint32_t> sampleDurations;

  // Optional refinements for video requests. Left empty, the builder derives
  // these from the reference as it always has.
  //
  // Sync samples (key frames), 1-based sample numbers in increasing order.
  // When not empty the built `stss` lists exactly these instead of a pattern
  // derived from the reference's key-frame spacing.
  std::vector<uint32_t> syncSamples;
  // Per-sample composition offsets (presentation minus decoding time, in media
  // time units), one per sample. When not empty the built `ctts` is made from
  // these (runs of equal values merged; version 1 when any is negative)
  // instead of sharing the reference's table.
  std::vector<int32_t> compositionOffsets;
  // Media time of the video edit (the presentation time, in media units, of
  // the first picture in presentation order). When set, the edit list starts
  // there instead of at the first sample duration.
  static constexpr int64_t kNoEditMediaTime = std::numeric_limits<int64_t>::min();
  int64_t editMediaTime = kNoEditMediaTime;
};

class CTrak;

// A track of the reference the engine does not scan for itself (timecode,
// telemetry, timed metadata): what was found of it, for a track built on
// the reference's own description. Not to be moved once the request points
// at its sample-to-chunk list.
struct OtherTrackRequest {
  const CTrak* reference = nullptr;
  CAtomCreationRequest request;
  std::vector<CSampleToChunkEntery> entries;
  std::vector<CSampleToChunkEntery*> view;
  // One sample that plays as long as the movie (a timecode track's).
  bool spansMovie = false;
};

}  // namespace qv
