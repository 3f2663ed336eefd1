#include "repair_mov/NalSource.h"

#include "bitstream/CNALU.h"
#include "bitstream/CSliceHeader.h"
#include "bitstream/SliceHeader_265.h"
#include "repair_mov/ReferenceProfile.h"

namespace qv {

bool AcceptUnit(const uint8_t* window, size_t length, const ReferenceProfile& profile, bool hevc,
                AcceptedUnit& out) {
  // One record per thread, reused for every candidate position.
  thread_local CNALU nalu;
  const bool ok = hevc ? nalu.Parse(window, length, profile.lengthSize, profile.sps265, profile.pps265, profile.vps)
                       : nalu.Parse(window, length, profile.lengthSize, profile.sps, profile.pps);
  if (!ok) return false;
  out.totalSize = nalu.totalSize;
  if (!hevc && nalu.sliceHeader) {
    out.facts = nalu.sliceHeader->order;
  } else if (hevc && nalu.sliceHeader265) {
    out.facts = nalu.sliceHeader265->order;
  } else {
    out.facts = NalUnitFacts{};
  }
  out.facts.hevc = hevc;
  out.facts.type = nalu.nal_unit_type;
  out.facts.refIdc = hevc ? 0 : nalu.nal_ref_idc;
  out.facts.temporalId = hevc ? nalu.nuh_temporal_id_plus1 - 1 : 0;
  return true;
}

}  // namespace qv
