// Movie (`moov`): movie header and tracks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "container/CMvhd.h"
#include "container/CObject.h"
#include "container/CTrak.h"

namespace qv {

class CAtomCreationRequest;
struct OtherTrackRequest;
class OutputFile;

class CMoov : public CObject {
 public:
  CMoov() = default;
  // From the complete bytes of a `moov` atom. Reading stops at the first
  // track without usable media; the tracks read before it stay.
  CMoov(const uint8_t* data, size_t len);
  ~CMoov() override;

  size_t TrackCount() const { return tracks.size(); }
  // First track, in track order, of the given kind; null when none.
  const CTrak* FindTrack(std::string_view kind) const;
  double GetVideoRate() const;
  double GetAudioRate() const;
  uint32_t GetVideoTimeScale() const;
  uint32_t GetAudioTimeScale() const;

  // The movie of the repaired file (see GFile::BuildRepairedMovie): for each
  // video track of this movie a track built from `video`, for each audio
  // track one built from `audio`, other tracks left out. Shares this movie's
  // header and track headers and changes their durations in place.
  // Each of `others` (may be null) whose reference track is one of this
  // movie's gives a track built on that track's own bytes (see
  // CTrak::BuildOther), in this movie's track order.
  std::unique_ptr<CMoov> BuildRepairedMovie(const CAtomCreationRequest& video, const CAtomCreationRequest& audio,
                                            const std::vector<std::unique_ptr<OtherTrackRequest>>* others = nullptr);
  // Appends the movie atom at the end of `file` and closes it. `outputSize`
  // receives the file's size before and, at the end, after the movie (the
  // size of the complete repaired file). False when a write or the close
  // failed; the file is closed regardless.
  bool WriteTo(OutputFile& file, uint64_t* outputSize = nullptr);

  uint32_t size = 0;
  uint32_t type = 0;
  CMvhd* mvhd = nullptr;  // own header, or the reference's in a built movie
  std::vector<std::unique_ptr<CTrak>> tracks;

 private:
  std::unique_ptr<CMvhd> ownMvhd_;
};

}  // namespace qv
