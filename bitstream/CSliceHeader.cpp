#include "bitstream/CSliceHeader.h"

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
  h->ReadOrder(bytes, length, nalUnitType, nalRefIdc, sps, pps);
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
bool ReadOrderFields(BitReader& br, int nalUnitType, const CSPS& sps, const CPPS& pps, NalUnitFacts& f) {
  if (!Ue(br, f.firstMb) || !SkipUe(br) || !Ue(br, f.ppsId)) return false;  // slice_type skipped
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

}  // namespace

void CSliceHeader::ReadOrder(const uint8_t* bytes, size_t length, int nalUnitType, int nalRefIdc,
                             const CSPS& sps, const CPPS& pps) {
  uint8_t rbsp[64];
  const size_t n = UnescapeRbsp(bytes, length, rbsp, sizeof rbsp);
  BitReader br(rbsp, n);
  NalUnitFacts f;
  f.hevc = false;
  f.type = nalUnitType;
  f.refIdc = nalRefIdc;
  f.orderRead = ReadOrderFields(br, nalUnitType, sps, pps, f);
  if (!f.orderRead) {
    // Keep what tells pictures apart from the raw reading.
    f.firstMb = first_mb_in_slice;
    f.frameNum = frame_num;
  }
  order = f;
}

}  // namespace qv
