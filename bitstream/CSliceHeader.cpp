#include "bitstream/CSliceHeader.h"

#include <algorithm>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

namespace {

// Bits of frame_num and pic_order_cnt_lsb; out-of-range SPS values give a width
// the reader refuses, which rejects the header.
int LsbWidth(int32_t minus4) { return minus4 >= 0 && minus4 <= 12 ? minus4 + 4 : -1; }

}  // namespace

std::unique_ptr<CSliceHeader> CSliceHeader::Parse(const uint8_t* bytes, size_t length, int nalUnitType,
                                                  int nalRefIdc, const CSPS& sps, const CPPS& pps) {
  if (nalUnitType != 1 && nalUnitType != 5) return nullptr;
  if (!bytes) return nullptr;
  auto h = std::make_unique<CSliceHeader>();
  BitReader br(bytes, length);
  br.SetExpGolombBound(length);
  const bool idr = nalUnitType == 5;
  if (h->ReadHead(br, idr, sps) != Reading::kComplete) return nullptr;
  // Past frame_num the window may end at any point: the header then counts as
  // read as far as it goes.
  if (br.byteIndex() < length && h->ReadTail(br, idr, nalRefIdc, sps, pps) == Reading::kImplausible) return nullptr;
  if (h->field_pic_flag == -1) h->field_pic_flag = 0;
  if (h->bottom_field_flag == -1) h->bottom_field_flag = 0;
  if (!h->ReadOrder(bytes, length, nalUnitType, nalRefIdc, sps, pps)) return nullptr;
  return h;
}

Reading CSliceHeader::ReadHead(BitReader& br, bool idr, const CSPS& sps) {
  if (!Ue(br, first_mb_in_slice) || !Ue(br, slice_type)) return Reading::kRanOut;
  // A slice starts inside its picture. (Raw bytes with long runs of zero
  // bits, such as quiet sound, read as slices that start far beyond it.)
  if (sps.pic_width_in_mbs_minus1 >= 0 && sps.pic_height_in_map_units_minus1 >= 0 && sps.frame_mbs_only_flag >= 0) {
    const int64_t frameMbs = int64_t(sps.pic_width_in_mbs_minus1 + 1) * (sps.pic_height_in_map_units_minus1 + 1) *
                             (2 - (sps.frame_mbs_only_flag != 0 ? 1 : 0));
    if (first_mb_in_slice >= frameMbs) return Reading::kImplausible;
  }
  if (slice_type < 0 || slice_type > 9) return Reading::kImplausible;
  if (idr && slice_type != 2 && slice_type != 4 && slice_type != 7 && slice_type != 9) return Reading::kImplausible;
  if (!Ue(br, pic_parameter_set_id)) return Reading::kRanOut;
  if (pic_parameter_set_id < 0 || pic_parameter_set_id > 255) return Reading::kImplausible;
  if (sps.separate_colour_plane_flag != 0 && sps.separate_colour_plane_flag != -1 &&
      !U(br, 2, colour_plane_id))
    return Reading::kRanOut;
  if (!U(br, LsbWidth(sps.log2_max_frame_num_minus4), frame_num)) return Reading::kRanOut;
  return Reading::kComplete;
}

Reading CSliceHeader::ReadTail(BitReader& br, bool idr, int nalRefIdc, const CSPS& sps, const CPPS& pps) {
  if (sps.frame_mbs_only_flag == 0) {
    if (!U(br, 1, field_pic_flag)) return Reading::kRanOut;
    if (field_pic_flag == 1 && !U(br, 1, bottom_field_flag)) return Reading::kRanOut;
  }
  if (idr && !Ue(br, idr_pic_id)) return Reading::kRanOut;
  if (sps.pic_order_cnt_type == 0) {
    if (!U(br, LsbWidth(sps.log2_max_pic_order_cnt_lsb_minus4), pic_order_cnt_lsb)) return Reading::kRanOut;
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && field_pic_flag == 0 &&
        !Se(br, delta_pic_order_cnt_bottom))
      return Reading::kRanOut;
  }
  if (sps.pic_order_cnt_type == 1 && sps.delta_pic_order_always_zero_flag == 0) {
    if (!Se(br, delta_pic_order_cnt[0])) return Reading::kRanOut;
    // field_pic_flag is absent (-1 here) in a frames-only stream, where it means 0.
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && field_pic_flag != 1 &&
        !Se(br, delta_pic_order_cnt[1]))
      return Reading::kRanOut;
  }
  if (nalRefIdc != 0 && idr &&
      (!U(br, 1, no_output_of_prior_pics_flag) || !U(br, 1, long_term_reference_flag)))
    return Reading::kRanOut;
  if (!Se(br, slice_qp_delta)) return Reading::kRanOut;
  return Reading::kComplete;
}

namespace {

// The picture order fields of an H.264 slice header, from its
// emulation-prevention-free bytes. False when the bytes ran out first.
bool ReadOrderFields(BitReader& br, int nalUnitType, const CSPS& sps, const CPPS& pps, NalUnitFacts& f,
                     int32_t& sliceType) {
  if (!Ue(br, f.firstMb) || !Ue(br, sliceType) || !Ue(br, f.ppsId)) return false;
  if (sps.separate_colour_plane_flag == 1 && !SkipU(br, 2)) return false;
  if (!U(br, LsbWidth(sps.log2_max_frame_num_minus4), f.frameNum)) return false;
  if (sps.frame_mbs_only_flag == 0) {
    if (!U(br, 1, f.fieldPic)) return false;
    if (f.fieldPic && !U(br, 1, f.bottomField)) return false;
  }
  if (nalUnitType == 5 && !Ue(br, f.idrPicId)) return false;
  if (sps.pic_order_cnt_type == 0) {
    if (!U(br, LsbWidth(sps.log2_max_pic_order_cnt_lsb_minus4), f.pocLsb)) return false;
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && !f.fieldPic && !Se(br, f.deltaPocBottom))
      return false;
  }
  if (sps.pic_order_cnt_type == 1 && sps.delta_pic_order_always_zero_flag == 0) {
    if (!Se(br, f.deltaPicOrderCnt[0])) return false;
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && !f.fieldPic && !Se(br, f.deltaPicOrderCnt[1]))
      return false;
  }
  return true;
}

// The rest of the header, after the picture order fields, up to the start of
// the slice data, with the range every decoder holds these elements to. Raw
// bytes whose leading fields happen to fit a slice (quiet big-endian sound:
// a small length, a small sample value as the header byte) go on with long
// runs of zero bits, which read as reference counts, weight denominators or
// CABAC table numbers far out of range. Running out of bytes accepts the
// header as far as it was read.
Reading ReadRest(BitReader& br, int sliceType, int nalUnitType, int nalRefIdc, const NalUnitFacts& f,
                 const CSPS& sps, const CPPS& pps) {
  // A step that fails before the last byte met a code longer than 32 bits.
  auto failed = [&] { return br.AtEnd() ? Reading::kRanOut : Reading::kImplausible; };
  int32_t v = 0;
  const int type = sliceType % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  const bool inter = type == 0 || type == 1 || type == 3;
  const bool bi = type == 1;
  if (pps.redundant_pic_cnt_present_flag == 1) {
    if (!UeCapped(br, v)) return failed();
    if (v > 127) return Reading::kImplausible;
  }
  if (bi && !SkipU(br, 1)) return failed();  // direct_spatial_mv_pred_flag
  int32_t refs[2] = {pps.num_ref_idx_l0_default_active_minus1, pps.num_ref_idx_l1_default_active_minus1};
  if (inter) {
    if (!U(br, 1, v)) return failed();  // num_ref_idx_active_override_flag
    if (v == 1) {
      const int32_t most = f.fieldPic ? 31 : 15;
      for (int l = 0; l < (bi ? 2 : 1); ++l) {
        if (!UeCapped(br, refs[l])) return failed();
        if (refs[l] > most) return Reading::kImplausible;
      }
    }
  }
  const int lists = bi ? 2 : inter ? 1 : 0;
  if (refs[0] < 0 || refs[0] > 31 || refs[1] < 0 || refs[1] > 31) return Reading::kRanOut;  // PPS not read
  // ref_pic_list_modification(): at most one change per reference index.
  const int64_t maxPicNum = (int64_t(1) << (sps.log2_max_frame_num_minus4 + 4)) * (f.fieldPic ? 2 : 1);
  for (int l = 0; l < lists; ++l) {
    if (!U(br, 1, v)) return failed();
    if (v == 0) continue;
    for (int changes = 0;; ++changes) {
      int32_t idc = 0;
      if (!UeCapped(br, idc)) return failed();
      if (idc == 3) break;
      if (idc > 3 || changes > refs[l]) return Reading::kImplausible;
      if (!UeCapped(br, v)) return failed();
      if (idc < 2 && v >= maxPicNum) return Reading::kImplausible;
    }
  }
  // Luma, and chroma unless ChromaArrayType is 0.
  const int components = sps.separate_colour_plane_flag == 1 || sps.chroma_format_idc == 0 ? 1 : 2;
  if ((pps.weighted_pred_flag == 1 && (type == 0 || type == 3)) || (pps.weighted_bipred_idc == 1 && bi)) {
    // pred_weight_table(): denominators 0..7, weights and offsets 8-bit.
    for (int k = 0; k < components; ++k) {
      if (!UeCapped(br, v)) return failed();
      if (v > 7) return Reading::kImplausible;
    }
    // `pairs` weights, each with its offset.
    auto weights = [&](int pairs) {
      for (int k = 0; k < 2 * pairs; ++k) {
        if (!Se(br, v)) return failed();
        if (v < -128 || v > 127) return Reading::kImplausible;
      }
      return Reading::kComplete;
    };
    for (int l = 0; l < lists; ++l)
      for (int i = 0; i <= refs[l]; ++i) {
        for (int component = 0; component < components; ++component) {
          if (!U(br, 1, v)) return failed();  // luma_weight_lX_flag, chroma_weight_lX_flag
          if (v == 0) continue;
          if (const Reading r = weights(component == 0 ? 1 : 2); r != Reading::kComplete) return r;
        }
      }
  }
  if (nalRefIdc != 0) {
    // dec_ref_pic_marking()
    if (nalUnitType == 5) {
      if (!SkipU(br, 2)) return failed();
    } else {
      if (!U(br, 1, v)) return failed();  // adaptive_ref_pic_marking_mode_flag
      while (v == 1) {
        int32_t op = 0;
        if (!UeCapped(br, op)) return failed();
        if (op == 0) break;
        if (op > 6) return Reading::kImplausible;
        const int operands = (op == 1 || op == 2 || op == 4 || op == 6) ? 1 : op == 3 ? 2 : 0;
        for (int k = 0; k < operands; ++k)
          if (!SkipUe(br)) return failed();
      }
    }
  }
  if (pps.entropy_coding_mode_flag == 1 && inter) {
    if (!UeCapped(br, v)) return failed();  // cabac_init_idc
    if (v > 2) return Reading::kImplausible;
  }
  if (!Se(br, v)) return failed();  // slice_qp_delta
  const int64_t qp = 26 + int64_t(pps.pic_init_qp_minus26) + v;
  if (qp < -6 * int64_t(std::max(sps.bit_depth_luma_minus8, 0)) || qp > 51) return Reading::kImplausible;
  if (type == 3 && !SkipU(br, 1)) return failed();  // sp_for_switch_flag
  if (type == 3 || type == 4) {
    if (!Se(br, v)) return failed();  // slice_qs_delta
    const int64_t qs = 26 + int64_t(pps.pic_init_qs_minus26) + v;
    if (qs < 0 || qs > 51) return Reading::kImplausible;
  }
  if (pps.deblocking_filter_control_present_flag == 1) {
    int32_t disable = 0;
    if (!UeCapped(br, disable)) return failed();
    if (disable > 2) return Reading::kImplausible;
    for (int k = 0; disable != 1 && k < 2; ++k) {  // slice_alpha_c0_offset_div2, slice_beta_offset_div2
      if (!Se(br, v)) return failed();
      if (v < -6 || v > 6) return Reading::kImplausible;
    }
  }
  // slice_group_change_cycle needs the slice-group map, which is not read.
  if (pps.num_slice_groups_minus1 != 0) return Reading::kComplete;
  // CABAC slice data starts byte-aligned after bits that are all 1.
  if (pps.entropy_coding_mode_flag == 1)
    while (br.bitIndex() != 0) {
      if (!U(br, 1, v)) return failed();
      if (v != 1) return Reading::kImplausible;
    }
  return Reading::kComplete;
}

}  // namespace

bool CSliceHeader::ReadOrder(const uint8_t* bytes, size_t length, int nalUnitType, int nalRefIdc,
                             const CSPS& sps, const CPPS& pps) {
  uint8_t rbsp[64];
  const size_t n = UnescapeRbsp(bytes, length, rbsp, sizeof rbsp);
  BitReader br(rbsp, n);
  NalUnitFacts f;
  f.hevc = false;
  f.type = nalUnitType;
  f.refIdc = nalRefIdc;
  int32_t sliceType = -1;
  f.orderRead = ReadOrderFields(br, nalUnitType, sps, pps, f, sliceType);
  if (!f.orderRead) {
    // Keep what tells pictures apart from the raw reading.
    f.firstMb = first_mb_in_slice;
    f.frameNum = frame_num;
  }
  order = f;
  // The rest is held to the reference's parameter sets only where the slice
  // names them and they were read whole.
  if (!f.orderRead || f.ppsId != pps.pic_parameter_set_id || !sps.Complete() || !pps.Complete()) return true;
  return ReadRest(br, sliceType, nalUnitType, nalRefIdc, f, sps, pps) != Reading::kImplausible;
}

}  // namespace qv
