#include "bitstream/CSliceHeader.h"

#include "bitstream/BitReader.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"

namespace qv {

namespace {

// Bits of frame_num and pic_order_cnt_lsb; out-of-range SPS values give a width
// the reader refuses, which rejects the header.
int Width(int32_t minus4) { return minus4 >= 0 && minus4 <= 12 ? minus4 + 4 : -1; }

}  // namespace

std::unique_ptr<CSliceHeader> CSliceHeader::Parse(const uint8_t* bytes, size_t length, int nalUnitType,
                                                  int nalRefIdc, const CSPS& sps, const CPPS& pps) {
  if (nalUnitType != 1 && nalUnitType != 5) return nullptr;
  if (!bytes) return nullptr;
  auto h = std::make_unique<CSliceHeader>();
  BitReader br(bytes, length);
  br.SetExpGolombBound(length);
  const bool idr = nalUnitType == 5;

  h->first_mb_in_slice = int32_t(br.ReadUe());
  h->slice_type = int32_t(br.ReadUe());
  if (br.overrun()) return nullptr;
  if (h->slice_type < 0 || h->slice_type > 9) return nullptr;
  if (idr && h->slice_type != 2 && h->slice_type != 4 && h->slice_type != 7 && h->slice_type != 9) return nullptr;
  h->pic_parameter_set_id = int32_t(br.ReadUe());
  if (sps.separate_colour_plane_flag != 0 && sps.separate_colour_plane_flag != -1) {
    uint32_t v = br.ReadBits(2);
    if (br.overrun()) return nullptr;
    h->colour_plane_id = int32_t(v);
  }
  {
    uint32_t v = br.ReadBits(Width(sps.log2_max_frame_num_minus4));
    if (br.overrun()) return nullptr;
    h->frame_num = int32_t(v);
  }

  // Past frame_num the window may end at any point: the header then counts as
  // read as far as it goes.
  auto finish = [&]() {
    if (h->field_pic_flag == -1) h->field_pic_flag = 0;
    if (h->bottom_field_flag == -1) h->bottom_field_flag = 0;
    h->ReadOrder(bytes, length, nalUnitType, nalRefIdc, sps, pps);
    return std::move(h);
  };
  if (br.byteIndex() >= length) return finish();

  if (sps.frame_mbs_only_flag == 0) {
    uint32_t f = br.ReadBits(1);
    if (br.overrun()) return finish();
    h->field_pic_flag = int32_t(f);
    if (f == 1) {
      uint32_t b = br.ReadBits(1);
      if (br.overrun()) return finish();
      h->bottom_field_flag = int32_t(b);
    }
  }
  if (idr) h->idr_pic_id = int32_t(br.ReadUe());
  if (sps.pic_order_cnt_type == 0) {
    uint32_t v = br.ReadBits(Width(sps.log2_max_pic_order_cnt_lsb_minus4));
    if (br.overrun()) return finish();
    h->pic_order_cnt_lsb = int32_t(v);
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && h->field_pic_flag == 0)
      h->delta_pic_order_cnt_bottom = br.ReadSe();
  }
  if (sps.pic_order_cnt_type == 1 && sps.delta_pic_order_always_zero_flag == 0) {
    int32_t v = br.ReadSe();
    if (br.overrun()) return finish();
    h->delta_pic_order_cnt[0] = v;
    // field_pic_flag is absent (-1 here) in a frames-only stream, where it means 0.
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && h->field_pic_flag != 1) {
      v = br.ReadSe();
      if (br.overrun()) return finish();
      h->delta_pic_order_cnt[1] = v;
    }
  }
  if (nalRefIdc != 0 && idr) {
    uint32_t a = br.ReadBits(1);
    if (br.overrun()) return finish();
    h->no_output_of_prior_pics_flag = int32_t(a);
    uint32_t b = br.ReadBits(1);
    if (br.overrun()) return finish();
    h->long_term_reference_flag = int32_t(b);
  }
  h->slice_qp_delta = br.ReadSe();
  return finish();
}

void CSliceHeader::ReadOrder(const uint8_t* bytes, size_t length, int nalUnitType, int nalRefIdc,
                             const CSPS& sps, const CPPS& pps) {
  uint8_t rbsp[64];
  const size_t n = UnescapeRbsp(bytes, length, rbsp, sizeof rbsp);
  BitReader br(rbsp, n);
  NalUnitFacts f;
  f.hevc = false;
  f.type = nalUnitType;
  f.refIdc = nalRefIdc;
  f.firstMb = int(br.ReadUe());
  br.ReadUe();  // slice_type
  f.ppsId = int(br.ReadUe());
  if (sps.separate_colour_plane_flag == 1) br.ReadBits(2);
  f.frameNum = int(br.ReadBits(Width(sps.log2_max_frame_num_minus4)));
  if (sps.frame_mbs_only_flag == 0) {
    f.fieldPic = int(br.ReadBits(1));
    if (f.fieldPic) f.bottomField = int(br.ReadBits(1));
  }
  if (nalUnitType == 5) f.idrPicId = int(br.ReadUe());
  if (sps.pic_order_cnt_type == 0) {
    f.pocLsb = int(br.ReadBits(Width(sps.log2_max_pic_order_cnt_lsb_minus4)));
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && !f.fieldPic) f.deltaPocBottom = br.ReadSe();
  }
  if (sps.pic_order_cnt_type == 1 && sps.delta_pic_order_always_zero_flag == 0) {
    f.deltaPicOrderCnt[0] = br.ReadSe();
    if (pps.bottom_field_pic_order_in_frame_present_flag == 1 && !f.fieldPic) f.deltaPicOrderCnt[1] = br.ReadSe();
  }
  f.orderRead = !br.overrun();
  if (!f.orderRead) {
    // Keep what tells pictures apart from the raw reading.
    f.firstMb = first_mb_in_slice;
    f.frameNum = frame_num;
  }
  order = f;
}

}  // namespace qv
