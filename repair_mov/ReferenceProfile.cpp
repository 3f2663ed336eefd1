#include "repair_mov/ReferenceProfile.h"

#include "container/CMdia.h"
#include "container/CMinf.h"
#include "container/CStbl.h"
#include "container/CTrak.h"
#include "container/GFile.h"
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

ReferenceProfile ReadReferenceProfile(const GFile& reference) {
  ReferenceProfile p;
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
    if (const CTrak* sound = movie->FindTrack(AUDIO_TRACK)) {
      const CStbl* stbl = sound->mdia && sound->mdia->minf ? sound->mdia->minf->stbl.get() : nullptr;
      p.pcmChunkLayout = stbl && stbl->stsc && stbl->stsc->EntryAt(0) != nullptr;
    }
    for (const auto& trak : movie->tracks) {
      if (!trak || !KindIs(trak->kind, VIDEO_TRACK)) continue;
      if (!trak->mdia || !trak->mdia->minf || !trak->mdia->minf->stbl) continue;
      const CStbl& stbl = *trak->mdia->minf->stbl;
      p.hasSyncTable = stbl.stss != nullptr;
      p.hasCompositionTable = stbl.ctts != nullptr && stbl.ctts->entryCount > 1;
      break;
    }
  }
  return p;
}

}  // namespace qv
