#include "container/CTrak.h"

#include <cmath>
#include <new>

#include "container/AtomUtil.h"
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
    size_t end = n >= 8 ? n - 8 : 0;
    while (off < end) {
      uint32_t sz = SizeAt(d, n, off);
      uint32_t t = TypeAt(d, n, off);
      if (!ChildFits(off, sz, n)) {
        ++off;
        continue;
      }
      const uint8_t* c = d + off;
      if (t == FourCC("edts")) {
        // The source file's edit list is not used.
      } else if (t == FourCC("mdia")) {
        auto media = std::make_unique<CMdia>(c, sz);
        if (media->minf) mdia = std::move(media);
        else mdia.reset();
      } else if (t == FourCC("udta")) {
        udta = std::make_unique<CUdta>(c, sz);
      } else {
        ++off;
        continue;
      }
      off += sz;
    }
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
  if (KindIs(coderFormat, SOWT_AUDIO_CODER_FORMAT)) rate = std::trunc(rate);
}

std::unique_ptr<CTrak> CTrak::BuildFromRequest(const CAtomCreationRequest&) const { return nullptr; }
void CTrak::SetDuration(uint32_t, const CAtomCreationRequest*) {}

}  // namespace qv
