/*
 * Decides whether a NAL unit starts at a position and reduces it to a total size and a few facts.
 * The parser judges the window first; what it refuses gets a second try as a long SEI unit, the
 * one path here that reads the file itself. A refusal leaves the caller's record unchanged.
 */
#include "repair_mov/NalSource.h"

#include <vector>

#include "bitstream/CNALU.h"
#include "bitstream/CSliceHeader.h"
#include "bitstream/SliceHeader_265.h"
#include "bitstream/SPS_265.h"
#include "platform/ScanSource.h"
#include "repair_mov/ReferenceProfile.h"

namespace qv {

namespace {

// The longest SEI unit read whole to check its messages. Encoders' SEI are a
// few KB at most; a longer "SEI" is a false unit among raw bytes.
constexpr uint32_t kMaxLongSeiSize = 64 * 1024;

bool AcceptLongSei(const uint8_t* window, size_t length, const ReferenceProfile& profile, bool hevc,
                   const ScanSource& file, uint64_t position, AcceptedUnit& out) {
  // The layer id below is read through this pointer, so HEVC without an SPS is refused first.
  if (hevc && !profile.sps265) return false;
  const int layer = hevc ? profile.sps265->nuh_layer_id : 0;
  const uint32_t total = LongSeiSize(window, length, profile.lengthSize, hevc, layer);
  if (total == 0 || total > kMaxLongSeiSize) return false;
  std::vector<uint8_t> unit(total);
  // A short read, as at the end of the file, refuses the unit.
  if (file.ReadAt(position, unit.data(), unit.size()) != int64_t(total)) return false;
  // Messages follow the length prefix and NAL header: with 4-byte lengths, at byte 6 for HEVC,
  // else 5.
  const size_t skip = size_t(profile.lengthSize) + (hevc ? 2 : 1);
  if (!SeiMessagesFill(unit.data() + skip, total - skip)) return false;
  out.totalSize = total;
  out.facts = NalUnitFacts{};
  out.facts.hevc = hevc;
  // HEVC keeps the type in bits 1 to 6: a first byte of 0x4E gives 39.
  out.facts.type = hevc ? (unit[size_t(profile.lengthSize)] >> 1) & 0x3F : 6;
  out.facts.refIdc = 0;
  out.facts.temporalId = hevc ? (unit[size_t(profile.lengthSize) + 1] & 7) - 1 : 0;
  return true;
}

}  // namespace

bool AcceptUnit(const uint8_t* window, size_t length, const ReferenceProfile& profile, bool hevc,
                const ScanSource& file, uint64_t position, AcceptedUnit& out) {
  // One record per thread, reused for every candidate position.
  thread_local CNALU nalu;
  const bool ok = hevc ? nalu.Parse(window, length, profile.lengthSize, profile.sps265, profile.pps265, profile.vps)
                       : nalu.Parse(window, length, profile.lengthSize, profile.sps, profile.pps);
  if (!ok) return AcceptLongSei(window, length, profile, hevc, file, position, out);
  out.totalSize = nalu.totalSize;
  // Slice facts are copied whole first, since the assignments after this chain overwrite four of
  // their fields.
  if (!hevc && nalu.sliceHeader) {
    out.facts = nalu.sliceHeader->order;
  } else if (hevc && nalu.sliceHeader265) {
    out.facts = nalu.sliceHeader265->order;
  } else {
    // Clears what an earlier unit may have left in the caller's record.
    out.facts = NalUnitFacts{};
  }
  out.facts.hevc = hevc;
  out.facts.type = nalu.nal_unit_type;
  out.facts.refIdc = hevc ? 0 : nalu.nal_ref_idc;
  out.facts.temporalId = hevc ? nalu.nuh_temporal_id_plus1 - 1 : 0;
  return true;
}

}  // namespace qv
