// Track (`trak`): track header and media, and the values the repair engine
// learns from a reference track (kind, time scale, duration, sample count,
// first sample duration, rate, coder format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "container/CEdts.h"
#include "container/CMdia.h"
#include "container/CTkhd.h"
#include "container/MediaHeaders.h"

namespace qv {

class CAtomCreationRequest;
struct OtherTrackRequest;

class CTrak {
 public:
  CTrak() = default;
  CTrak(const uint8_t* data, size_t len);
  virtual ~CTrak();

  // A track without usable media ends the reading of its movie.
  bool HasMedia() const { return mdia != nullptr; }
  const CStsd* Stsd() const;

  // The track of the repaired file built from this (reference) track and a
  // request; shares this track's header. Null when this track has no media.
  std::unique_ptr<CTrak> BuildFromRequest(const CAtomCreationRequest& request) const;
  // A track of the repaired file built on this (reference) track's own
  // bytes: every child as read (track references, the media's handler and
  // header, the sample description) but the sample table, made from the
  // request, and the durations, made from its samples. The edits stay: a
  // track of one sample placed at a moment of the recording (a still
  // image's time) is placed there by them.
  // `movieTimeScale` and `movieDuration` are the repaired movie's. Null when
  // this track was not read from bytes or the request holds no samples.
  std::unique_ptr<CTrak> BuildOther(const OtherTrackRequest& other, uint32_t movieTimeScale,
                                    uint64_t movieDuration) const;
  // On a built track: stores the duration in the (shared) track header, adds
  // the video edit, serialises the track and derives its values again.
  void SetDuration(uint32_t duration);
  // Recomputes the derived values from the media.
  void Derive();

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t mediaTimeScale = 0;
  uint32_t mediaDuration = 0;
  uint32_t sampleCount = 0;
  uint32_t firstSampleDuration = 0;
  uint32_t trackDuration = 0;
  double rate = 0.0;
  std::string kind;  // VIDEO_TRACK, AUDIO_TRACK or UNKNOWN_TRACK
  std::vector<uint8_t> serialised;
  std::unique_ptr<CEdts> edts;  // built tracks only
  std::unique_ptr<CMdia> mdia;
  std::unique_ptr<CUdta> udta;
  CTkhd* tkhd = nullptr;  // own header, or the reference's in a built track
  const CObject* firstSampleEntry = nullptr;
  std::string coderFormat;

 private:
  std::unique_ptr<CTkhd> ownTkhd_;
  std::vector<uint8_t> read_;  // the track's bytes as read
  int64_t editMediaTime_ = INT64_MIN;  // from the request; INT64_MIN: the first sample duration
};

}  // namespace qv
