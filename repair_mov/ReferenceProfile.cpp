/*
 * Condenses an opened reference movie into one plain struct that a repair can consult. Coder kinds
 * are filled in first, because the later choices between H.264, H.265, AAC and PCM test them.
 * Decoder settings and rates follow, then a walk over the tracks takes table facts from the first
 * usable video track and the first usable sound track. Values that cannot be read keep their
 * defaults.
 */
#include "repair_mov/ReferenceProfile.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "container/CMdia.h"
#include "container/CMinf.h"
#include "container/CStbl.h"
#include "container/CTrak.h"
#include "container/GFile.h"
#include "container/SampleEntries.h"
#include "container/SampleTables.h"
#include "container/Kinds.h"

namespace qv {

bool ReferenceProfile::IsHevc() const { return KindIs(videoKind, HVC1_VIDEO_CODER_FORMAT); }
bool ReferenceProfile::IsAvc() const { return KindIs(videoKind, AVC1_VIDEO_CODER_FORMAT); }

bool ReferenceProfile::Admitted() const {
  if (IsHevc()) return sps265 && pps265 && vps;
  if (IsAvc()) return sps && pps;
  return false;
}

namespace {

// Whether more than one picture in twenty (the last one aside, which a
// writer often cuts short) lasts a time more than 2 % away from the most
// common one.
bool DurationsVary(const CStts* stts) {
  if (!stts) return false;
  std::vector<std::pair<uint32_t, uint64_t>> deltas;  // delta, pictures
  uint64_t total = 0;
  for (size_t i = 0; i < stts->entries.size(); ++i) {
    const CTimetoSampleEntry* e = stts->entries[i].get();
    if (!e) continue;
    uint64_t n = e->sampleCount;
    // Only the table's final entry loses a picture; if it held just one, the entry drops out of
    // the count entirely.
    if (i + 1 == stts->entries.size() && n > 0) --n;
    if (n == 0) continue;
    total += n;
    auto it = std::find_if(deltas.begin(), deltas.end(), [&](const auto& d) { return d.first == e->sampleDelta; });
    if (it == deltas.end()) deltas.emplace_back(e->sampleDelta, n);
    else it->second += n;
    if (deltas.size() > 4096) break;  // a table this varied varies
  }
  if (deltas.empty()) return false;
  const auto common = std::max_element(deltas.begin(), deltas.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
  // The limit is exclusive: with a common delta of 1000, 1020 still counts as equal and 1021 does
  // not.
  const double c = common->first;
  uint64_t off = 0;
  for (const auto& [delta, n] : deltas)
    if (std::abs(double(delta) - c) > c / 50) off += n;
  // At least two odd pictures are needed, so one among ten does not count as variation. Two among
  // 39 do (40 > 39), two among 40 do not.
  return off >= 2 && off * 20 > total;
}

}  // namespace

ReferenceProfile ReadReferenceProfile(const GFile& reference) {
  ReferenceProfile p;
  // Neither call takes `reference`, so the current formats must already describe that file when
  // this runs.
  p.videoKind = CurrentVideoCoderFormat();
  p.audioKind = CurrentAudioCoderFormat();
  p.lengthSize = int(reference.GetNalLengthSize());
  const SequenceParameterSetRef sps = reference.GetSequenceParameterSet();
  const PictureParameterSetRef pps = reference.GetPictureParameterSet();
  p.sps = sps.avc;
  p.sps265 = sps.hevc;
  p.pps = pps.avc;
  p.pps265 = pps.hevc;
  if (p.IsHevc()) p.vps = reference.GetVideoParameterSet();
  if (KindIs(p.audioKind, MP4A_AUDIO_CODER_FORMAT)) {
    if (const std::vector<uint8_t>* asc = reference.GetAudioDecoderSpecificInfo()) p.aacConfig = *asc;
  }
  p.videoTimeScale = reference.GetVideoTimeScale();
  p.videoRate = reference.GetVideoRate();
  p.audioTimeScale = reference.GetAudioTimeScale();
  p.audioRate = reference.GetAudioRate();
  if (const CMoov* movie = reference.GetMovie()) {
    bool videoSeen = false, soundSeen = false;
    for (const auto& trak : movie->tracks) {
      // An incomplete track is passed over before the seen flags are set, so a later track of its
      // kind can still be used.
      if (!trak || !trak->mdia || !trak->mdia->minf || !trak->mdia->minf->stbl) continue;
      const CStbl& stbl = *trak->mdia->minf->stbl;
      if (KindIs(trak->kind, VIDEO_TRACK) && !videoSeen) {
        videoSeen = true;
        p.videoSampleDelta = trak->firstSampleDuration;
        p.hasSyncTable = stbl.stss != nullptr;
        p.hasCompositionTable = stbl.ctts != nullptr && stbl.ctts->entryCount > 1;
        p.videoRateVaries = DurationsVary(stbl.stts);
      } else if (KindIs(trak->kind, AUDIO_TRACK) && !soundSeen) {
        soundSeen = true;
        p.audioSampleDelta = trak->firstSampleDuration;
        const auto* entry = dynamic_cast<const CAudioSampleDescriptionEntery*>(trak->firstSampleEntry);
        // The sound track already counts as seen here, so no later one is tried and the PCM
        // defaults stay.
        if (!IsPcmKind(p.audioKind) || !entry) continue;
        if (const uint32_t frame = entry->PcmFrameBytes()) p.pcmFrameBytes = frame;
        if (stbl.stsc) {
          uint64_t largest = 0;
          for (size_t i = 0; i < stbl.stsc->EntryListSize(); ++i)
            if (const CSampleToChunkEntery* e = stbl.stsc->EntryAt(i))
              largest = std::max<uint64_t>(largest, e->samplesPerChunk);
          // Needs the frame size set above: 1024 samples of 4 bytes give 4096. An empty table
          // gives 0, meaning unknown.
          p.pcmChunkBytes = largest * p.pcmFrameBytes;
        }
      }
    }
  }
  return p;
}

}  // namespace qv
