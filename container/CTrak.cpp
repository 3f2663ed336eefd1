#include "container/CTrak.h"

#include <cmath>
#include <new>

#include "container/AtomUtil.h"
#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"

namespace qv {

using namespace atom;

CTrak::CTrak(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  try {
    // The first child is the track header, whatever its type. A header that
    // does not fit in the track makes the track unusable.
    uint32_t hsz = SizeAt(d, n, 8);
    if (!ChildFits(8, hsz, n)) return;
    ownTkhd_ = std::make_unique<CTkhd>(d + 8, hsz);
    tkhd = ownTkhd_.get();
    size_t off = 8 + size_t(hsz);
    WalkChildren(d, n, off, n >= 8 ? n - 8 : 0, [this](uint32_t t, const uint8_t* c, uint32_t sz) {
      if (t == FourCC("edts")) {
        // The source file's edit list is not used.
      } else if (t == FourCC("mdia")) {
        auto media = std::make_unique<CMdia>(c, sz);
        if (media->minf) mdia = std::move(media);
        else mdia.reset();
      } else if (t == FourCC("udta")) {
        udta = std::make_unique<CUdta>(c, sz);
      } else {
        return false;
      }
      return true;
    });
  } catch (const std::bad_alloc&) {
    mdia.reset();
  }
  if (mdia) Derive();
}

CTrak::~CTrak() = default;

const CStsd* CTrak::Stsd() const {
  if (!mdia || !mdia->minf || !mdia->minf->stbl) return nullptr;
  return mdia->minf->stbl->stsd;
}

void CTrak::Derive() {
  if (!mdia) return;
  const CMinf* minf = mdia->minf.get();
  if (mdia->hdlr) {
    uint32_t subtype = mdia->hdlr->componentSubtype;
    kind = std::string(subtype == FourCC("vide")   ? VIDEO_TRACK
                       : subtype == FourCC("soun") ? AUDIO_TRACK
                                                   : UNKNOWN_TRACK);
  } else {
    std::string mk = minf ? minf->kind : std::string();
    kind = std::string(KindIs(mk, VIDEO_MEDIA)   ? VIDEO_TRACK
                       : KindIs(mk, AUDIO_MEDIA) ? AUDIO_TRACK
                                                 : UNKNOWN_TRACK);
  }
  mediaTimeScale = mdia->mdhd ? mdia->mdhd->timeScale : 0;
  mediaDuration = mdia->mdhd ? mdia->mdhd->duration : 0;
  const CStbl* stbl = minf ? minf->stbl.get() : nullptr;
  sampleCount = stbl && stbl->stsz ? stbl->stsz->sampleCount : 0;
  firstSampleDuration = stbl && stbl->stts ? stbl->stts->FirstSampleDelta() : 0;
  trackDuration = tkhd ? tkhd->duration : 0;
  rate = double(mediaTimeScale) / double(mediaDuration) * double(sampleCount);
  const CStsd* stsd = stbl ? stbl->stsd : nullptr;
  firstSampleEntry = stsd ? stsd->FirstEntry() : nullptr;
  coderFormat = stsd ? stsd->coderFormat : std::string();
  // PCM plays a whole number of sample frames per second; the division above
  // can land a hair above it, which would make a sample last 0 ticks.
  if (KindIs(coderFormat, SOWT_AUDIO_CODER_FORMAT) || KindIs(coderFormat, TWOS_AUDIO_CODER_FORMAT))
    rate = std::trunc(rate);
}

std::unique_ptr<CTrak> CTrak::BuildFromRequest(const CAtomCreationRequest& request) const {
  if (!mdia || !tkhd) return nullptr;
  auto t = std::make_unique<CTrak>();
  t->kind = kind;
  t->type = type;
  t->tkhd = tkhd;  // shared with the reference
  std::string_view tag = KindIs(kind, VIDEO_TRACK) ? VIDEO_REQUEST : AUDIO_REQUEST;
  t->mdia = mdia->BuildFromRequest(request, tag);
  if (!t->mdia) return nullptr;
  t->editMediaTime_ = request.editMediaTime;
  tkhd->Serialise();
  t->size = uint32_t(t->mdia->serialised.size() + tkhd->serialised.size() + 8);
  t->Derive();
  return t;
}

void CTrak::SetDuration(uint32_t duration) {
  if (!tkhd || !mdia) return;
  tkhd->duration = duration;
  tkhd->Serialise();
  edts.reset();
  if (KindIs(kind, VIDEO_TRACK)) {
    // The presentation starts at the first picture in presentation order:
    // by default one sample duration into the media.
    const CStbl* stbl = mdia->minf ? mdia->minf->stbl.get() : nullptr;
    int64_t mediaTime = stbl && stbl->stts ? int64_t(stbl->stts->FirstSampleDelta()) : 0;
    if (editMediaTime_ != CAtomCreationRequest::kNoEditMediaTime) mediaTime = editMediaTime_;
    edts = CEdts::Build(duration, int32_t(mediaTime));
  }
  serialised.clear();
  uint64_t total = 8 + tkhd->serialised.size() + (edts ? edts->serialised.size() : 0) + mdia->serialised.size();
  size = uint32_t(total);
  AppendHeader(serialised, size, type);
  serialised.insert(serialised.end(), tkhd->serialised.begin(), tkhd->serialised.end());
  if (edts) serialised.insert(serialised.end(), edts->serialised.begin(), edts->serialised.end());
  serialised.insert(serialised.end(), mdia->serialised.begin(), mdia->serialised.end());
  Derive();
}

}  // namespace qv
