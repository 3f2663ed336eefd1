#include "bitstream/CSliceHeader.h"

#include "bitstream/BitReader.h"
#include "bitstream/CNALU.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

std::unique_ptr<CSliceHeader> CSliceHeader::Parse(const uint8_t* data, size_t length, const CNALU& nalu,
                                                  const CSPS* sps, const CPPS* pps) {
  if (!data || !sps || !pps) return nullptr;
  const int32_t type = nalu.nal_unit_type;
  if (type != 1 && type != 5) return nullptr;
  const bool idr = type == 5;

  auto h = std::make_unique<CSliceHeader>();
  BitReader br(data, length);
  // Exp-Golomb codes stop at the end of the window and keep what they read.
  br.SetExpGolombBound(length);

  Ue(br, h->first_mb_in_slice);
  Ue(br, h->slice_type);
  if (h->slice_type < 0 || h->slice_type > 9) return nullptr;
  if (idr && h->slice_type != 2 && h->slice_type != 4 && h->slice_type != 7 && h->slice_type != 9) return nullptr;
  Ue(br, h->pic_parameter_set_id);
  if (sps->separate_colour_plane_flag != 0 && sps->separate_colour_plane_flag != -1 &&
      !U(br, 2, h->colour_plane_id))
    return nullptr;
  if (!U(br, Width(sps->log2_max_frame_num_minus4, 4), h->frame_num)) return nullptr;
  if (br.byteIndex() >= length) return h;

  // The rest of the header is not used for acceptance: when the window ends
  // inside it, the elements not reached keep -1.
  [&] {
    if (sps->frame_mbs_only_flag == 0) {
      if (!U(br, 1, h->field_pic_flag)) return;
      if (h->field_pic_flag == 1 && !U(br, 1, h->bottom_field_flag)) return;
    }
    if (idr && !Ue(br, h->idr_pic_id)) return;
    if (sps->pic_order_cnt_type == 0) {
      if (!U(br, Width(sps->log2_max_pic_order_cnt_lsb_minus4, 4), h->pic_order_cnt_lsb)) return;
      if (pps->bottom_field_pic_order_in_frame_present_flag == 1 && h->field_pic_flag == 0 &&
          !Se(br, h->delta_pic_order_cnt_bottom))
        return;
    }
    if (nalu.nal_ref_idc != 0 && idr &&
        (!U(br, 1, h->no_output_of_prior_pics_flag) || !U(br, 1, h->long_term_reference_flag)))
      return;
    Se(br, h->slice_qp_delta);
  }();
  if (h->field_pic_flag == -1) h->field_pic_flag = 0;
  if (h->bottom_field_flag == -1) h->bottom_field_flag = 0;
  return h;
}

}  // namespace qv
