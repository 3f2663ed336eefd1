#include "container/CMoov.h"

#include <new>

#include "container/AtomUtil.h"
#include "container/Kinds.h"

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

std::unique_ptr<CMoov> CMoov::BuildRepairedMovie(const CAtomCreationRequest&, const CAtomCreationRequest&) {
  return nullptr;
}
bool CMoov::WriteTo(OutputFile&, uint64_t*) { return false; }

}  // namespace qv
