/*
 * Reads the fields of an H.264 picture parameter set one after another, each step storing its
 * value in a member. The && chain stops at the first step that fails, so later fields are not
 * read, and complete_ tells whether the last one was reached.
 */
#include "bitstream/CPPS.h"

#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

CPPS::CPPS(const uint8_t* data, size_t length) {
  if (!data) return;
  complete_ = Parse(data, length);
}

bool CPPS::Parse(const uint8_t* data, size_t length) {
  BitReader br(data, length);
  // Byte 0 is the NAL header, which the caller passes along.
  br.SetPosition(1, 0);
  return Ue(br, pic_parameter_set_id) && Ue(br, seq_parameter_set_id) && U(br, 1, entropy_coding_mode_flag) &&
         U(br, 1, bottom_field_pic_order_in_frame_present_flag) && Ue(br, num_slice_groups_minus1) &&
         Ue(br, num_ref_idx_l0_default_active_minus1) && Ue(br, num_ref_idx_l1_default_active_minus1) &&
         U(br, 1, weighted_pred_flag) && U(br, 2, weighted_bipred_idc) && Se(br, pic_init_qp_minus26) &&
         Se(br, pic_init_qs_minus26) && Se(br, chroma_qp_index_offset) &&
         U(br, 1, deblocking_filter_control_present_flag) && U(br, 1, constrained_intra_pred_flag) &&
         U(br, 1, redundant_pic_cnt_present_flag);
}

}  // namespace qv
