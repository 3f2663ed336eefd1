/*
 * Reads a sample table's child tables, and builds the table of a repaired track from a request
 * plus what the reference still supplies. Each child is reached through a plain pointer; a
 * matching `own` member holds those made here, while the sample description and possibly the
 * composition offsets point into the reference. A built table must therefore not outlive its
 * reference. Building makes the child tables, sums their sizes, writes everything into one buffer
 * and then frees the parts.
 */
#include "container/CStbl.h"

#include <new>

#include <algorithm>

#include <cmath>
#include <limits>

#include "container/AtomUtil.h"
#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"

namespace qv {

using namespace atom;

CStbl::CStbl(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  try {
    size_t a = 8;
    // At least 8 bytes must remain, enough for a child's size and type.
    while (a + 8 <= n) {
      uint32_t sz = SizeAt(d, n, a);
      uint32_t t = TypeAt(d, n, a);
      bool fits = ChildFits(a, sz, n);
      const uint8_t* c = d + a;
      if (t == FourCC("stsd") || t == FourCC("stts") || t == FourCC("stss") || t == FourCC("stsc") ||
          t == FourCC("stsz") || t == FourCC("stco") || t == FourCC("co64") || t == FourCC("ctts") ||
          t == FourCC("sdtp")) {
        // Counted before the fit test, so a child of these types that does not fit still adds its
        // stated size; the types in the next group count only when they fit.
        childTotal += sz;
        if (!fits) {
          ++a;
          continue;
        }
        if (t == FourCC("stsd")) {
          ownStsd_ = std::make_unique<CStsd>(c, sz);
          stsd = ownStsd_.get();
        } else if (t == FourCC("stts")) {
          ownStts_ = std::make_unique<CStts>(c, sz);
          stts = ownStts_.get();
        } else if (t == FourCC("stss")) {
          ownStss_ = std::make_unique<CStss>(c, sz);
          stss = ownStss_.get();
        } else if (t == FourCC("stsc")) {
          ownStsc_ = std::make_unique<CStsc>(c, sz);
          stsc = ownStsc_.get();
        } else if (t == FourCC("stsz")) {
          ownStsz_ = std::make_unique<CStsz>(c, sz);
          stsz = ownStsz_.get();
        } else if (t == FourCC("stco") || t == FourCC("co64")) {
          ownStco_ = std::make_unique<CStco>(c, sz, t == FourCC("co64"));
          stco = ownStco_.get();
        } else if (t == FourCC("ctts")) {
          ownCtts_ = std::make_unique<CCtts>(c, sz);
          ctts = ownCtts_.get();
        }
        // Reached by `sdtp` too, which is stepped over without being kept.
        a += sz;
      } else if (t == FourCC("cslg") || t == FourCC("sdps") || t == FourCC("sgpd") || t == FourCC("sbgp") ||
                 t == FourCC("csgm") || t == FourCC("free")) {
        if (fits) {
          childTotal += sz;
          a += sz;
        } else {
          ++a;
        }
      } else {
        // An unknown type moves the scan by one byte, not by its size, so a known child is found
        // at any offset after it.
        ++a;
      }
    }
  } catch (const std::bad_alloc&) {
    // The examination ends here; the acceptance test decides with what was reached.
  }
}

CStbl::~CStbl() = default;

void CStbl::Serialise() {
  // The order is fixed here and absent tables are skipped. The tables written must be the ones
  // summed into `size` by BuildFromRequest.
  serialised.clear();
  AppendHeader(serialised, size, type);
  auto add = [this](const std::vector<uint8_t>& b) { serialised.insert(serialised.end(), b.begin(), b.end()); };
  if (stsd) add(stsd->serialised);
  if (stss) add(stss->serialised);
  if (ctts) add(ctts->serialised);
  if (stts) add(stts->serialised);
  if (stsc) add(stsc->serialised);
  if (stsz) add(stsz->serialised);
  if (stco) add(stco->serialised);
}

namespace {
// Limits to the largest 32-bit value instead of wrapping round.
uint32_t Clamp32(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }
}  // namespace

std::unique_ptr<CStbl> CStbl::BuildFromRequest(const CAtomCreationRequest& request) const {
  auto t = std::make_unique<CStbl>();
  t->type = type;
  // Only the pointer is copied; the reference keeps ownership.
  t->stsd = stsd;  // shared; written as read
  uint64_t running = 0;

  t->ownStco_ = CStco::Build(request.chunkOffsets);
  t->stco = t->ownStco_.get();
  const uint64_t chunks = request.chunkOffsets.size();
  const std::string format = stsd ? stsd->coderFormat : std::string();
  const bool video = KindIs(request.kind, VIDEO_REQUEST);

  auto buildStscFromRequest = [&] {
    t->ownStsc_ = CStsc::Build(request.sampleToChunk);
    t->stsc = t->ownStsc_.get();
  };
  if (IsPcmKind(format)) {
    // PCM: one "sample" per sample frame, as many as the chunks hold. (The
    // reference's chunk layout is not the repaired file's: its gaps between
    // pictures hold what they hold.)
    buildStscFromRequest();
    uint64_t frames = 0;
    const auto* list = request.sampleToChunk;
    if (list) {
      for (size_t i = 0; i < list->size(); ++i) {
        const CSampleToChunkEntery* e = (*list)[i];
        const CSampleToChunkEntery* next = i + 1 < list->size() ? (*list)[i + 1] : nullptr;
        // Chunks count from 1; a run that starts at 0 or beyond the last chunk adds nothing.
        if (!e || e->firstChunk < 1 || e->firstChunk > chunks) continue;
        const uint64_t last = next && next->firstChunk > e->firstChunk ? std::min<uint64_t>(next->firstChunk - 1, chunks)
                                                                        : chunks;
        // A run ends before the next one starts, the last at the final chunk. With 5 chunks, runs
        // (from 1, 2 each) and (from 4, 1 each) give 3 x 2 + 2 x 1 = 8 frames.
        frames += (last - e->firstChunk + 1) * e->samplesPerChunk;
      }
    }
    // sowt and twos count sample frames of size 1; an lpcm description
    // gives each sample frame its own bytes.
    uint32_t sampleSize = 1;
    if (KindIs(format, LPCM_AUDIO_CODER_FORMAT))
      if (const CAudioSampleDescriptionEntery* entry = stsd->FirstAudioEntry())
        if (const uint32_t frame = entry->PcmFrameBytes()) sampleSize = frame;
    // Every frame has the same size, so one constant and a count replace a list of sizes.
    t->ownStsz_ = CStsz::BuildConstant(sampleSize, Clamp32(frames));
  } else {
    buildStscFromRequest();
    t->ownStsz_ = CStsz::Build(request.sampleSizes);
  }
  t->stsz = t->ownStsz_.get();
  const uint32_t samples = t->stsz->sampleCount;

  if (video) {
    // Offsets from the request come first, then the reference's table if it has more than one
    // entry; otherwise the track gets none.
    if (!request.compositionOffsets.empty()) {
      t->ownCtts_ = CCtts::Build(request.compositionOffsets);
      t->ctts = t->ownCtts_.get();
    } else if (ctts != nullptr && ctts->entryCount > 1) {
      t->ctts = ctts;  // shared with the reference
    }
    if (t->ctts) running += t->ctts->serialised.size();

    if (!request.syncSamples.empty()) {
      t->ownStss_ = CStss::BuildList(request.syncSamples);
    } else if (stss != nullptr) {
      // Without a list, the reference's second sync sample is the pattern: 1, 31, 61 gives 31.
      // With fewer than two entries it is 2.
      uint32_t v = stss->syncSamples.size() >= 2 ? stss->syncSamples[1] : 2;
      t->ownStss_ = CStss::Build(samples, v);
    }
    t->stss = t->ownStss_.get();
    if (t->stss) running += t->stss->serialised.size();
  }

  // One decoding time for every sample: time scale / rate, at least 1 (1024 for audio).
  double q = request.rate != 0.0 ? std::trunc(double(request.timeScale) / request.rate) : 0.0;
  // 30000 / 29.97 is truncated to 1001. A rate of 0, or a quotient below 1 or beyond 32 bits,
  // gives 0 and so the default below.
  uint32_t delta = (std::isfinite(q) && q >= 1.0 && q <= 4294967295.0) ? uint32_t(q) : 0;
  if (delta == 0) delta = video ? 1 : 1024;
  // The durations are used only if there is one for each sample; with any other count, all samples
  // get `delta`.
  if (!request.sampleDurations.empty() && request.sampleDurations.size() == samples)
    t->ownStts_ = CStts::Build(request.sampleDurations);
  else
    t->ownStts_ = CStts::Build(samples, delta);
  t->stts = t->ownStts_.get();

  // `running` already holds the optional ctts and stss; the 8 is this table's own header.
  uint64_t total = running + (t->stsd ? t->stsd->serialised.size() : 0) + t->stco->serialised.size() +
                   t->stsz->serialised.size() + t->stts->serialised.size() + t->stsc->serialised.size() + 8;
  t->size = Clamp32(total);
  // Must follow the size, which goes into the header, and come before the releases below, which
  // give up the bytes it copies.
  t->Serialise();
  // The tables made here are in the table's bytes now; the reference's
  // (stsd, a shared ctts) stay as they are. Of the two tables that grow
  // with every sample and every chunk, the entries go too.
  if (t->ownStts_) ReleaseWritten(t->ownStts_->serialised);
  if (t->ownStss_) ReleaseWritten(t->ownStss_->serialised);
  if (t->ownStsc_) ReleaseWritten(t->ownStsc_->serialised);
  if (t->ownStsz_) {
    ReleaseWritten(t->ownStsz_->serialised);
    // Swapping with an empty vector frees the memory, which clear() need not do. `sampleCount`
    // stays, and CMdia::BuildFromRequest reads it afterwards.
    std::vector<uint32_t>().swap(t->ownStsz_->sampleSizes);
  }
  if (t->ownStco_) {
    ReleaseWritten(t->ownStco_->serialised);
    std::vector<uint64_t>().swap(t->ownStco_->chunkOffsets);
  }
  if (t->ownCtts_) ReleaseWritten(t->ownCtts_->serialised);
  return t;
}

}  // namespace qv
