// Media (`mdia`): media header, handler and media information of a track.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/CHdlr.h"
#include "container/CMdhd.h"
#include "container/CMinf.h"
#include "container/MediaHeaders.h"

namespace qv {

class CAtomCreationRequest;

class CMdia {
 public:
  CMdia() = default;
  CMdia(const uint8_t* data, size_t len);
  virtual ~CMdia();

  // The media of a repaired track (tag VIDEO_REQUEST or AUDIO_REQUEST).
  std::unique_ptr<CMdia> BuildFromRequest(const CAtomCreationRequest& request, std::string_view tag) const;
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  std::vector<uint8_t> serialised;
  std::string kind;  // VIDEO_MEDIA, AUDIO_MEDIA or UNKNOWN_MEDIA
  double rate = 0.0;
  std::unique_ptr<CHdlr> hdlr;
  std::unique_ptr<CMinf> minf;  // only one that has a sample table
  std::unique_ptr<CMdhd> mdhd;
  std::unique_ptr<CUdta> udta;

 private:
  void DeriveKindAndRate();
};

}  // namespace qv
