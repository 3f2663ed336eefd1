/*
 * Reads a track, derives its timing and format values, and makes tracks for a repaired file from
 * it in two ways. BuildFromRequest builds new media objects but borrows this track's header, so
 * the reference must outlive the result, and SetDuration must follow before the result has bytes.
 * BuildOther instead copies the bytes kept at reading, swaps in a new sample table and patches
 * durations and sizes, so its result is serialised at once. Derive refreshes the values after
 * reading, building and each change of duration.
 */
#include "container/CTrak.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "container/AtomUtil.h"
#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"
#include "platform/ByteOrder.h"

namespace qv {

using namespace atom;

CTrak::CTrak(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  try {
    // BuildOther works from this copy, so a track that was not read from bytes cannot serve as its
    // reference.
    read_.assign(d, d + n);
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
        // The last media atom decides: one without media information also discards a usable one
        // read before it, and HasMedia then reports false.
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
  // Samples divided by the media's length in seconds: time scale 30000, duration 300300 and 300
  // samples give about 29.97 per second.
  rate = double(mediaTimeScale) / double(mediaDuration) * double(sampleCount);
  const CStsd* stsd = stbl ? stbl->stsd : nullptr;
  firstSampleEntry = stsd ? stsd->FirstEntry() : nullptr;
  coderFormat = stsd ? stsd->coderFormat : std::string();
  // PCM plays a whole number of sample frames per second; the division above
  // can land a hair above it, which would make a sample last 0 ticks.
  if (IsPcmKind(coderFormat))
    rate = std::trunc(rate);
}

std::unique_ptr<CTrak> CTrak::BuildFromRequest(const CAtomCreationRequest& request) const {
  if (!mdia || !tkhd) return nullptr;
  auto t = std::make_unique<CTrak>();
  t->kind = kind;
  t->type = type;
  t->tkhd = tkhd;  // shared with the reference
  // Every kind other than video, an unknown one included, is requested as audio.
  std::string_view tag = KindIs(kind, VIDEO_TRACK) ? VIDEO_REQUEST : AUDIO_REQUEST;
  t->mdia = mdia->BuildFromRequest(request, tag);
  if (!t->mdia) return nullptr;
  t->editMediaTime_ = request.editMediaTime;
  tkhd->Serialise();
  // Covers the 8-byte atom header, the track header and the media. No edit list exists yet;
  // SetDuration computes the size again with it.
  t->size = uint32_t(t->mdia->serialised.size() + tkhd->serialised.size() + 8);
  t->Derive();
  return t;
}

namespace {

// The children of the atom at [d, d + n) whose header is 8 bytes: calls
// `fn(type, child, childSize)` for each child that lies wholly in it.
template <typename Fn>
void ForEachChild(const uint8_t* d, size_t n, Fn fn) {
  size_t at = 8;
  while (at + 8 <= n) {
    const uint64_t sz = ReadBE32(d + at);
    // A size below 8 cannot cover the child's own header, and 0 would keep the loop in place for
    // ever. The format's special sizes 0 (to the end) and 1 (64-bit size) therefore end the walk
    // too.
    if (sz < 8 || sz > n - at) break;
    fn(ReadBE32(d + at + 4), d + at, size_t(sz));
    at += size_t(sz);
  }
}

void Append(std::vector<uint8_t>& out, const uint8_t* d, size_t n) { out.insert(out.end(), d, d + n); }

// Takes the atom at `at` to run to the end of the buffer, so call it once its last child is in and
// before anything follows. An atom begun at 100 in a buffer now 350 bytes long gets size 250.
void SetSize(std::vector<uint8_t>& out, size_t at) { WriteBE32(out.data() + at, uint32_t(out.size() - at)); }

// A header atom (tkhd, mdhd) with its duration replaced: 32 bits at
// `at32` in version 0, 64 bits at `at64` in version 1.
void AppendWithDuration(std::vector<uint8_t>& out, const uint8_t* d, size_t n, size_t at32, size_t at64,
                        uint64_t duration) {
  const size_t start = out.size();
  Append(out, d, n);
  // Taken after the append, which may reallocate the buffer and would leave an earlier pointer
  // dangling.
  uint8_t* c = out.data() + start;
  if (n > 8 && c[8] == 1) {
    if (n >= at64 + 8) WriteBE64(c + at64, duration);
  } else if (n >= at32 + 4) {
    WriteBE32(c + at32, uint32_t(std::min<uint64_t>(duration, UINT32_MAX)));
  }
}

}  // namespace

std::unique_ptr<CTrak> CTrak::BuildOther(const OtherTrackRequest& other, uint32_t movieTimeScale,
                                         uint64_t movieDuration) const {
  const CStbl* table = mdia && mdia->minf ? mdia->minf->stbl.get() : nullptr;
  if (read_.size() < 16 || !table || !mdia->mdhd || other.request.sampleSizes.empty()) return nullptr;
  const uint32_t timeScale = mdia->mdhd->timeScale;
  CAtomCreationRequest request = other.request;
  if (other.spansMovie && request.sampleDurations.size() == 1 && movieTimeScale > 0 && movieDuration > 0) {
    // Converts the movie's length to media ticks: 6000 at 600 per second is 10 seconds, or 300000
    // ticks at 30000 per second. trackDuration below is the way back, to 6000.
    const uint64_t d = uint64_t(double(movieDuration) * double(timeScale) / double(movieTimeScale));
    request.sampleDurations[0] = uint32_t(std::min<uint64_t>(d, UINT32_MAX));
  }
  uint64_t mediaDuration = 0;
  for (uint32_t d : request.sampleDurations) mediaDuration += d;
  const uint64_t trackDuration =
      timeScale > 0 ? uint64_t(double(mediaDuration) * double(movieTimeScale) / double(timeScale)) : 0;
  std::unique_ptr<CStbl> stbl = table->BuildFromRequest(request);
  if (!stbl || stbl->serialised.empty()) return nullptr;

  std::vector<uint8_t> out;
  out.reserve(read_.size() + stbl->serialised.size());
  // This header still carries the old size, as do those of the media and media information atoms;
  // SetSize corrects each one when its children are complete.
  Append(out, read_.data(), 8);
  ForEachChild(read_.data(), read_.size(), [&](uint32_t t, const uint8_t* c, size_t n) {
    if (t == FourCC("tkhd")) {
      // Offset 28 follows the 8-byte header, version and flags, two times, the track id and a
      // reserved field, 4 bytes each. In version 1 the two times take 8 bytes each, hence 36.
      AppendWithDuration(out, c, n, 28, 36, trackDuration);
    } else if (t == FourCC("mdia")) {
      const size_t mdiaAt = out.size();
      Append(out, c, 8);
      ForEachChild(c, n, [&](uint32_t mt, const uint8_t* mc, size_t mn) {
        if (mt == FourCC("mdhd")) {
          AppendWithDuration(out, mc, mn, 24, 32, mediaDuration);
        } else if (mt == FourCC("minf")) {
          const size_t minfAt = out.size();
          Append(out, mc, 8);
          ForEachChild(mc, mn, [&](uint32_t it, const uint8_t* ic, size_t in) {
            if (it == FourCC("stbl")) Append(out, stbl->serialised.data(), stbl->serialised.size());
            else Append(out, ic, in);
          });
          SetSize(out, minfAt);
        } else {
          Append(out, mc, mn);
        }
      });
      SetSize(out, mdiaAt);
    } else {
      Append(out, c, n);
    }
  });
  SetSize(out, 0);
  // The result has bytes and values but no media or header objects. Derive and SetDuration
  // therefore return without effect on it, and the values have to be set by hand here.
  auto t = std::make_unique<CTrak>();
  t->kind = kind;
  t->type = type;
  t->coderFormat = coderFormat;
  t->mediaTimeScale = timeScale;
  t->mediaDuration = uint32_t(std::min<uint64_t>(mediaDuration, UINT32_MAX));
  t->sampleCount = uint32_t(request.sampleSizes.size());
  t->trackDuration = uint32_t(std::min<uint64_t>(trackDuration, UINT32_MAX));
  t->size = uint32_t(out.size());
  t->serialised = std::move(out);
  return t;
}

void CTrak::SetDuration(uint32_t duration) {
  if (!tkhd || !mdia) return;
  // On a built track this writes into the reference's header, so other tracks sharing it see the
  // new value too. Bytes they have already serialised keep the old one.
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
  // The media atom's bytes end the track's and are kept only there: the
  // first call takes them from the media atom, a later one from its own.
  std::vector<uint8_t> media;
  if (!mdia->serialised.empty())
    media.swap(mdia->serialised);
  else if (serialised.size() >= mdia->size)
    media.assign(serialised.end() - ptrdiff_t(mdia->size), serialised.end());
  // Must come after the media is taken, because on a repeated call these bytes are its only copy.
  serialised.clear();
  // The size is written ahead of the contents, so all parts are summed first.
  uint64_t total = 8 + tkhd->serialised.size() + (edts ? edts->serialised.size() : 0) + media.size();
  size = uint32_t(total);
  AppendHeader(serialised, size, type);
  serialised.insert(serialised.end(), tkhd->serialised.begin(), tkhd->serialised.end());
  if (edts) serialised.insert(serialised.end(), edts->serialised.begin(), edts->serialised.end());
  serialised.insert(serialised.end(), media.begin(), media.end());
  Derive();
}

}  // namespace qv
