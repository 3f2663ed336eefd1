// When each sample of the repaired movie plays. Where nothing was lost the
// pictures follow one another at the reference's frame rate and the sound
// frames at theirs. Damage takes a stretch of both tracks, and each track
// loses a different share of it; the repair must leave the time behind so
// that the two tracks resume together.
//
// How the time is measured (and what is assumed):
// - Between two damaged stretches nothing is lost, so each track's time runs
//   on exactly within such a stretch (a "segment").
// - A writer interleaves the two tracks by time: where a run of pictures
//   meets the sound between runs, the sound's time and the pictures' time
//   stand in the same relation throughout the recording. That relation is
//   measured where nothing was lost (the first segment) and each later
//   segment's sound is placed so that its own meetings keep it (the medians,
//   for meetings at the start and at the end of the sound between runs
//   apart, as a camera that writes long chunks shows two relations).
// - How long the lost stretch played is estimated from its bytes at the
//   recording's byte rate; where key pictures come at a fixed spacing, the
//   first key picture after the damage must come where one is due, and the
//   count of lost pictures is the one on that spacing nearest the estimate. Neither
//   track is moved earlier than its own last sample before the damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class MediaDataScan;

struct TimelinePlan {
  // Duration of each video sample in the video's media units.
  std::vector<uint32_t> videoDurations;
  // The same for AAC frames, in the sound's media units.
  std::vector<uint32_t> audioDurations;
  // PCM: silence of `bytes` bytes to add as a chunk before chunk
  // `beforeChunk` of the scan (in increasing chunk order).
  struct Silence {
    size_t beforeChunk = 0;
    uint64_t bytes = 0;
  };
  std::vector<Silence> silences;
  // For each place where the tracks resume after damage: pictures counted as
  // lost, and the seconds left behind in the sound.
  struct Resumption {
    uint64_t lostPictures = 0;
    double soundSeconds = 0;
  };
  std::vector<Resumption> resumptions;
};

// The plan for a scan that ran to its end. `videoDelta` and `audioDelta` are
// the durations of one picture and of one sound sample (an AAC frame, a PCM
// sample frame) in their media units, as the movie builder uses them.
TimelinePlan PlanTimeline(const MediaDataScan& scan, uint32_t videoDelta, uint32_t audioDelta);

}  // namespace qv
