/*
 * Reads a track's media atom into its child objects, and builds the media of a repaired track
 * using a read one as reference. Building goes from the inside out: the media information first,
 * since its sample table gives the duration, then the handler and media header, then the size and
 * the bytes.
 */
#include "container/CMdia.h"

#include <cmath>
#include <new>

#include "container/AtomUtil.h"
#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"

namespace qv {

using namespace atom;

CMdia::CMdia(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  try {
    // The first child is the media header, whatever its type. One that does
    // not fit in the media is not read.
    uint32_t hsz = SizeAt(d, n, 8);
    // Stays 8 when the first child does not fit, so the walk below then begins at that same
    // position.
    size_t off = 8;
    if (ChildFits(8, hsz, n)) {
      mdhd = std::make_unique<CMdhd>(d + 8, hsz);
      off += hsz;
    }
    WalkChildren(d, n, off, n >= 8 ? n - 8 : 0, [this](uint32_t t, const uint8_t* c, uint32_t sz) {
      if (t == FourCC("hdlr")) {
        hdlr = std::make_unique<CHdlr>(c, sz);
      } else if (t == FourCC("minf")) {
        auto info = std::make_unique<CMinf>(c, sz);
        // The last `minf` decides: one without a sample table also drops an earlier good one.
        if (info->stbl) minf = std::move(info);
        else minf.reset();
      } else if (t == FourCC("udta")) {
        udta = std::make_unique<CUdta>(c, sz);
      } else {
        return false;
      }
      return true;
    });
  } catch (const std::bad_alloc&) {
    // What was read before stays.
  }
  DeriveKindAndRate();
}

CMdia::~CMdia() = default;

void CMdia::DeriveKindAndRate() {
  uint32_t subtype = hdlr ? hdlr->componentSubtype : 0;
  kind = std::string(subtype == FourCC("vide")   ? VIDEO_MEDIA
                     : subtype == FourCC("soun") ? AUDIO_MEDIA
                                                 : UNKNOWN_MEDIA);
  // Samples per second: 300 samples over 300300 units at time scale 30000 give 30000 / 300300 x
  // 300, about 29.97.
  if (mdhd && minf && minf->stbl && minf->stbl->stsz)
    rate = double(mdhd->timeScale) / double(mdhd->duration) * double(minf->stbl->stsz->sampleCount);
}

void CMdia::Serialise() {
  serialised.clear();
  AppendHeader(serialised, size, type);
  auto add = [this](const std::vector<uint8_t>& b) { serialised.insert(serialised.end(), b.begin(), b.end()); };
  if (mdhd) add(mdhd->serialised);
  if (hdlr) add(hdlr->serialised);
  if (minf) add(minf->serialised);
}

std::unique_ptr<CMdia> CMdia::BuildFromRequest(const CAtomCreationRequest& request, std::string_view tag) const {
  if (!minf || !mdhd) return nullptr;
  auto m = std::make_unique<CMdia>();
  m->type = type;
  m->minf = minf->BuildFromRequest(request, tag);
  if (!m->minf) return nullptr;
  m->hdlr = CHdlr::Build(FourCC("mhlr"), KindIs(tag, VIDEO_REQUEST) ? FourCC("vide") : FourCC("soun"));
  // Duration = n x t / r: the product formed exactly in 64 bits (216 000
  // samples at 30 000 exceed 32 bits), the division in double precision.
  const uint64_t n = m->minf->stbl && m->minf->stbl->stsz ? m->minf->stbl->stsz->sampleCount : 0;
  const CStts* stts = m->minf->stbl ? m->minf->stbl->stts : nullptr;
  // Durations of their own are summed from the built time table; otherwise `rate` is this
  // reference's. 300 samples at time scale 30000 and rate 29.97 give 300300.
  const double d = !request.sampleDurations.empty() && stts ? double(stts->TotalDuration())
                                                             : std::trunc(double(n * uint64_t(mdhd->timeScale)) / rate);
  // Converting a NaN, negative or too large double to an integer is undefined, so such a result,
  // as from a rate of 0, becomes 0.
  const uint64_t duration = (std::isfinite(d) && d >= 0 && d < 18446744073709551615.0) ? uint64_t(d) : 0;
  m->mdhd = CMdhd::Build(mdhd->timeScale, uint32_t(duration), mdhd->language, mdhd->quality);
  // The sum needs the children's bytes, and Serialise writes `size` into the header, so it must be
  // set first.
  m->size = uint32_t(m->minf->serialised.size() + m->hdlr->serialised.size() + m->mdhd->serialised.size() + 8);
  m->DeriveKindAndRate();
  m->Serialise();
  return m;
}

}  // namespace qv
