#include "container/CMoov.h"

#include <cmath>
#include <new>

#include "container/AtomUtil.h"
#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"
#include "platform/File.h"

namespace qv {

using namespace atom;

CMoov::CMoov(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  tracks.reserve(10);
  try {
    size_t g = 8;
    while (n >= 8 && g <= n - 8) {
      uint32_t sz = SizeAt(d, n, g);
      uint32_t t = TypeAt(d, n, g);
      if (t == FourCC("mvhd") && ChildFits(g, sz, n)) {
        ownMvhd_ = std::make_unique<CMvhd>(d + g, sz);
        mvhd = ownMvhd_.get();
        g += sz;
      } else if (t == FourCC("trak") && ChildFits(g, sz, n)) {
        auto track = std::make_unique<CTrak>(d + g, sz);
        if (!track->HasMedia()) break;
        tracks.push_back(std::move(track));
        g += sz;
      } else {
        ++g;
      }
    }
  } catch (const std::bad_alloc&) {
    // The tracks read so far stay.
  }
}

CMoov::~CMoov() = default;

const CTrak* CMoov::FindTrack(std::string_view kind) const {
  for (const auto& t : tracks)
    if (KindIs(t->kind, kind)) return t.get();
  return nullptr;
}

double CMoov::GetVideoRate() const {
  const CTrak* t = FindTrack(VIDEO_TRACK);
  return t ? t->rate : 0.0;
}
double CMoov::GetAudioRate() const {
  const CTrak* t = FindTrack(AUDIO_TRACK);
  return t ? t->rate : 0.0;
}
uint32_t CMoov::GetVideoTimeScale() const {
  const CTrak* t = FindTrack(VIDEO_TRACK);
  return t ? t->mediaTimeScale : 0;
}
uint32_t CMoov::GetAudioTimeScale() const {
  const CTrak* t = FindTrack(AUDIO_TRACK);
  return t ? t->mediaTimeScale : 0;
}

std::unique_ptr<CMoov> CMoov::BuildRepairedMovie(const CAtomCreationRequest& video, const CAtomCreationRequest& audio,
                                                const std::vector<std::unique_ptr<OtherTrackRequest>>* others) {
  if (tracks.empty() || !mvhd) return nullptr;
  auto m = std::make_unique<CMoov>();
  m->type = type;
  m->mvhd = mvhd;  // shared with the reference
  mvhd->Serialise();
  uint64_t total = mvhd->serialised.size() + 8;
  const double videoRate = GetVideoRate();
  const double audioRate = GetAudioRate();
  // The requests describe the first video and the first sound track; other
  // tracks are not carried into the repaired file, nor is a track for which
  // nothing was found (a track without samples stalls players).
  const CTrak* firstVideo = FindTrack(VIDEO_TRACK);
  const CTrak* firstSound = FindTrack(AUDIO_TRACK);
  std::vector<std::unique_ptr<CTrak>> built(tracks.size());
  for (size_t index = 0; index < tracks.size(); ++index) {
    const auto& ref = tracks[index];
    const bool isVideo = ref.get() == firstVideo;
    if (!isVideo && ref.get() != firstSound) continue;
    const CAtomCreationRequest& request = isVideo ? video : audio;
    if (request.chunkOffsets.empty()) continue;
    auto t = ref->BuildFromRequest(request);
    if (!t) continue;
    // Duration in movie time: samples / rate x movie time scale, truncated.
    // With durations of their own, the media's duration in movie time.
    const double seconds = request.sampleDurations.empty() || t->mediaTimeScale == 0
                               ? double(t->sampleCount) / (isVideo ? videoRate : audioRate)
                               : double(t->mediaDuration) / double(t->mediaTimeScale);
    const double d = std::trunc(seconds * double(mvhd->timeScale));
    const uint64_t duration = (std::isfinite(d) && d >= 0 && d < 18446744073709551615.0) ? uint64_t(d) : 0;
    if (isVideo) mvhd->duration = uint32_t(duration);
    t->SetDuration(uint32_t(duration));
    built[index] = std::move(t);
  }
  // The other tracks, once the movie's duration is known (a timecode
  // track's one sample lasts as long as the pictures).
  if (others)
    for (const auto& other : *others) {
      if (!other) continue;
      for (size_t index = 0; index < tracks.size(); ++index)
        if (tracks[index].get() == other->reference && !built[index])
          built[index] = tracks[index]->BuildOther(*other, mvhd->timeScale, mvhd->duration);
    }
  for (auto& t : built) {
    if (!t) continue;
    total += t->serialised.size();
    m->tracks.push_back(std::move(t));
  }
  mvhd->Serialise();
  m->size = uint32_t(total);
  return m;
}

bool CMoov::WriteTo(OutputFile& file, uint64_t* outputSize) {
  bool ok = file.IsOpen() && mvhd != nullptr;
  if (ok) {
    uint64_t end = file.Size();
    if (outputSize) *outputSize = end;
    file.Seek(end);
    std::vector<uint8_t> head;
    AppendHeader(head, size, FourCC("moov"));
    mvhd->Serialise();
    ok = file.Write(head.data(), head.size()) && file.Write(mvhd->serialised.data(), mvhd->serialised.size());
    for (const auto& t : tracks) {
      if (!ok) break;
      file.Seek(file.Size());
      ok = file.Write(t->serialised.data(), t->serialised.size());
    }
    if (outputSize) *outputSize = file.Size();
  }
  if (!file.Close()) ok = false;
  return ok;
}

}  // namespace qv
