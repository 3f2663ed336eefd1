/*
 * Reads a track's sample description entries into typed objects, then answers questions about the
 * first one: its NAL length size, parameter sets or audio configuration. The constructor does all
 * the parsing, and the pointers handed out later are borrowed from the entries it stored. The
 * codec getters first test coderFormat, which holds the format of the last entry read.
 */
#include "container/CStsd.h"

#include "container/AtomUtil.h"
#include "container/Kinds.h"

namespace qv {

using namespace atom;

CStsd::CStsd(const uint8_t* d, size_t n) : serialised(d, d + n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  entryCount = U32(d, n, 12);
  size_t off = 16;
  for (uint32_t i = 0; i < entryCount; ++i) {
    uint32_t sz = SizeAt(d, n, off);
    // entryCount comes from the file, so the bytes decide: an entry that does not fit ends the
    // loop, and entries may hold fewer than declared.
    if (off + 4 > n || !ChildFits(off, sz, n)) break;
    uint32_t t = TypeAt(d, n, off);
    if (t == FourCC("avc1") || t == FourCC("hvc1")) {
      coderFormat = std::string(t == FourCC("avc1") ? AVC1_VIDEO_CODER_FORMAT : HVC1_VIDEO_CODER_FORMAT);
      SetCurrentVideoCoderFormat(coderFormat);
      auto e = std::make_unique<CVideoSampleDescriptionEntery>(d + off, sz);
      // The raw pointer outlives the move, which hands over ownership without moving the object.
      // With several video entries it ends at the last, while FirstVideoEntry looks at the front
      // one.
      videoEntry = e.get();
      entries.push_back(std::move(e));
    } else if (t == FourCC("mp4a") || t == FourCC("sowt") || t == FourCC("twos") || t == FourCC("lpcm")) {
      coderFormat = std::string(t == FourCC("mp4a")   ? MP4A_AUDIO_CODER_FORMAT
                                : t == FourCC("sowt") ? SOWT_AUDIO_CODER_FORMAT
                                : t == FourCC("twos") ? TWOS_AUDIO_CODER_FORMAT
                                                      : LPCM_AUDIO_CODER_FORMAT);
      SetCurrentAudioCoderFormat(coderFormat);
      auto e = std::make_unique<CAudioSampleDescriptionEntery>(d + off, sz);
      audioEntry = e.get();
      entries.push_back(std::move(e));
    } else {
      // An unknown coding ends the reading: entries before it stay, later ones are not looked at.
      break;
    }
    off += sz;
  }
}

CStsd::~CStsd() = default;

const CVideoSampleDescriptionEntery* CStsd::FirstVideoEntry() const {
  return dynamic_cast<const CVideoSampleDescriptionEntery*>(FirstEntry());
}
const CAudioSampleDescriptionEntery* CStsd::FirstAudioEntry() const {
  return dynamic_cast<const CAudioSampleDescriptionEntery*>(FirstEntry());
}

bool CStsd::IsVideoFormat() const {
  return KindIs(coderFormat, AVC1_VIDEO_CODER_FORMAT) || KindIs(coderFormat, HVC1_VIDEO_CODER_FORMAT);
}

uint32_t CStsd::NalLengthSize() const {
  const auto* v = FirstVideoEntry();
  if (!IsVideoFormat() || v == nullptr) return 0;
  if (v->type == FourCC("avc1") && v->Avc() == nullptr) return 0;
  // A stored 3 means 4-byte lengths. The sum is at least 1, which leaves 0 free to mean that no
  // length is known.
  return v->NalLengthSizeMinusOne() + 1;
}

const CSPS* CStsd::AvcSequenceParameterSet() const {
  const auto* v = IsVideoFormat() ? FirstVideoEntry() : nullptr;
  return v && v->Avc() ? v->Avc()->sps.get() : nullptr;
}
const CPPS* CStsd::AvcPictureParameterSet() const {
  const auto* v = IsVideoFormat() ? FirstVideoEntry() : nullptr;
  return v && v->Avc() ? v->Avc()->pps.get() : nullptr;
}
const SPS_265* CStsd::HevcSequenceParameterSet() const {
  const auto* v = IsVideoFormat() ? FirstVideoEntry() : nullptr;
  return v && v->Hevc() ? v->Hevc()->sps.get() : nullptr;
}
const PPS_265* CStsd::HevcPictureParameterSet() const {
  const auto* v = IsVideoFormat() ? FirstVideoEntry() : nullptr;
  return v && v->Hevc() ? v->Hevc()->pps.get() : nullptr;
}
const CVPS* CStsd::VideoParameterSet() const {
  const auto* v = IsVideoFormat() ? FirstVideoEntry() : nullptr;
  return v && v->Hevc() ? v->Hevc()->vps.get() : nullptr;
}

std::unique_ptr<DecoderSpecifiInfoWrapper> CStsd::AudioDecoderSpecificInfo() const {
  if (!KindIs(coderFormat, MP4A_AUDIO_CODER_FORMAT)) return nullptr;
  const auto* a = FirstAudioEntry();
  // If the first entry is not audio, the holder is still made, around a null pointer, so callers
  // must check both.
  return std::make_unique<DecoderSpecifiInfoWrapper>(a ? a->DecoderSpecificInfo() : nullptr);
}

}  // namespace qv
