// Media information (`minf`): media header, handler, data information and
// the sample table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "container/CDinf.h"
#include "container/CHdlr.h"
#include "container/CObject.h"
#include "container/CStbl.h"
#include "container/MediaHeaders.h"

namespace qv {

class CAtomCreationRequest;

class CMinf : public CObject {
 public:
  CMinf() = default;
  CMinf(const uint8_t* data, size_t len);
  ~CMinf() override;

  // The media information of a repaired track (tag VIDEO_REQUEST or AUDIO_REQUEST).
  std::unique_ptr<CMinf> BuildFromRequest(const CAtomCreationRequest& request, std::string_view tag) const;
  void Serialise();

  uint32_t size = 0;
  uint32_t type = 0;
  std::string kind;  // VIDEO_MEDIA, AUDIO_MEDIA, UNKNOWN_MEDIA, or empty
  std::vector<uint8_t> serialised;
  std::unique_ptr<CVmhd> vmhd;
  std::unique_ptr<CSmhd> smhd;
  std::unique_ptr<CGmhd> gmhd;
  std::unique_ptr<CGmin> gmin;
  std::unique_ptr<CHdlr> hdlr;
  std::unique_ptr<CDinf> dinf;
  std::unique_ptr<CStbl> stbl;  // only an accepted sample table is kept
  std::unique_ptr<CObject> mediaHeaderForWriting;  // CVmhd or CSmhd, built tracks only
};

}  // namespace qv
