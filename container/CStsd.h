// Sample description table (`stsd`): how a track's samples are coded. The
// repaired file reuses it byte for byte, so it is read but never rebuilt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/CObject.h"
#include "container/SampleEntries.h"

namespace qv {

class CStsd : public CObject {
 public:
  // Reads the entries and sets the process-wide current coder formats.
  CStsd(const uint8_t* data, size_t len);
  ~CStsd() override;

  const CObject* FirstEntry() const { return entries.empty() ? nullptr : entries.front().get(); }
  const CVideoSampleDescriptionEntery* FirstVideoEntry() const;
  const CAudioSampleDescriptionEntery* FirstAudioEntry() const;
  const std::string& CoderFormat() const { return coderFormat; }
  bool IsVideoFormat() const;

  // 1 + length-size-minus-one of the first entry for avc1/hvc1 tables whose
  // first entry is a video entry (0 for an avc1 entry without avcC); else 0.
  uint32_t NalLengthSize() const;
  // Parameter sets of the first (video) entry's decoder configuration.
  const CSPS* AvcSequenceParameterSet() const;
  const CPPS* AvcPictureParameterSet() const;
  const SPS_265* HevcSequenceParameterSet() const;
  const PPS_265* HevcPictureParameterSet() const;
  const CVPS* VideoParameterSet() const;
  // For an mp4a table: a holder pointing to the first entry's decoder-specific
  // information (the caller owns the holder, not the bytes); null otherwise.
  std::unique_ptr<DecoderSpecifiInfoWrapper> AudioDecoderSpecificInfo() const;

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  uint32_t entryCount = 0;
  std::string coderFormat;
  std::vector<std::unique_ptr<CObject>> entries;
  std::vector<uint8_t> serialised;  // the complete atom as read
  CVideoSampleDescriptionEntery* videoEntry = nullptr;
  CAudioSampleDescriptionEntery* audioEntry = nullptr;
};

}  // namespace qv
