/*
 * Decodes an H.264 sequence parameter set into the public fields of CSPS, in one pass run by the
 * constructor. Parse takes the profile and level bytes straight from the unit, strips the
 * emulation-prevention bytes, then reads the other elements in bitstream order. No element carries
 * its position, so a step that misreads or skips one shifts everything after it. The first failed
 * read ends the pass: fields already read keep their values and Complete() stays false.
 */
#include "bitstream/CSPS.h"

#include <vector>

#include "bitstream/FrameBoundary.h"
#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

namespace {

// Passes over one scaling_list() of `entries` coefficients: only its
// delta_scale codes take bits, and only while the next scale is not zero.
bool SkipScalingList(BitReader& br, int entries) {
  // `last` holds the latest non-zero scale and is never 0. Once `next` becomes 0 it stays 0, so
  // the remaining entries take no bits.
  int32_t last = 8, next = 8;
  for (int j = 0; j < entries; ++j) {
    if (next != 0) {
      int32_t delta = 0;
      if (!Se(br, delta) || delta < -128 || delta > 127) return false;
      // Adding 256 keeps the sum positive for negative deltas: with last 8, a delta of -8 gives
      // 256 % 256 = 0 and ends the codes, while -9 gives 255.
      next = (last + delta + 256) % 256;
    }
    if (next != 0) last = next;
  }
  return true;
}

}  // namespace

CSPS::CSPS(const uint8_t* data, size_t length) {
  if (!data) return;
  complete_ = Parse(data, length);
}

bool CSPS::Parse(const uint8_t* escaped, size_t escapedLength) {
  // Set before the length checks, so even a unit too short to parse yields its profile and level.
  if (escapedLength > 1) profile_idc = escaped[1];
  if (escapedLength > 3) level_idc = escaped[3];
  if (escapedLength <= 4) return false;
  // The elements are read from the payload without its emulation-prevention
  // bytes (a long set of scaling lists holds runs of zero bytes).
  std::vector<uint8_t> payload(escapedLength);
  // Unescaping only drops bytes, so a buffer of the escaped size is enough.
  payload.resize(UnescapeRbsp(escaped, escapedLength, payload.data(), payload.size()));
  const uint8_t* data = payload.data();
  const size_t length = payload.size();
  // Checked again because unescaping may have shortened the payload.
  if (length <= 4) return false;
  BitReader br(data, length);
  br.SetPosition(4, 0);
  if (!Ue(br, seq_parameter_set_id)) return false;
  // Other profiles do not carry these elements, which then stay at -1; CSliceHeader reads a
  // separate_colour_plane_flag of -1 as absent.
  switch (profile_idc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
      if (!Ue(br, chroma_format_idc)) return false;
      if (chroma_format_idc == 3 && !U(br, 1, separate_colour_plane_flag)) return false;
      if (!Ue(br, bit_depth_luma_minus8) || !Ue(br, bit_depth_chroma_minus8) ||
          !U(br, 1, qpprime_y_zero_transform_bypass_flag) || !U(br, 1, seq_scaling_matrix_present_flag))
        return false;
      if (seq_scaling_matrix_present_flag == 1) {
        // Phones write their own matrices: the lists lie between the flag
        // and the frame-number bits.
        const int lists = chroma_format_idc != 3 ? 8 : 12;
        // The first six lists have 16 coefficients, the others 64.
        for (int i = 0; i < lists; ++i) {
          int32_t present = 0;
          if (!U(br, 1, present)) return false;
          if (present == 1 && !SkipScalingList(br, i < 6 ? 16 : 64)) return false;
        }
      }
      break;
    default:
      break;
  }
  if (!Ue(br, log2_max_frame_num_minus4) || !Ue(br, pic_order_cnt_type)) return false;
  if (pic_order_cnt_type == 0 && !Ue(br, log2_max_pic_order_cnt_lsb_minus4)) return false;
  if (pic_order_cnt_type == 1) {
    if (!U(br, 1, delta_pic_order_always_zero_flag) || !Se(br, offset_for_non_ref_pic) ||
        !Se(br, offset_for_top_to_bottom_field) || !Ue(br, num_ref_frames_in_pic_order_cnt_cycle))
      return false;
    // Bounds both the reservation and the loop below.
    if (num_ref_frames_in_pic_order_cnt_cycle < 0 || num_ref_frames_in_pic_order_cnt_cycle > 255) return false;
    offset_for_ref_frame.reserve(size_t(num_ref_frames_in_pic_order_cnt_cycle));
    for (int32_t i = 0; i < num_ref_frames_in_pic_order_cnt_cycle; ++i) {
      int32_t v = 0;
      if (!Se(br, v)) return false;
      offset_for_ref_frame.push_back(v);
    }
  }
  if (!Ue(br, max_num_ref_frames) || !U(br, 1, gaps_in_frame_num_value_allowed_flag) ||
      !Ue(br, pic_width_in_mbs_minus1) || !Ue(br, pic_height_in_map_units_minus1) ||
      !U(br, 1, frame_mbs_only_flag))
    return false;
  if (frame_mbs_only_flag == 0 && !U(br, 1, mb_adaptive_frame_field_flag)) return false;
  if (!U(br, 1, direct_8x8_inference_flag) || !U(br, 1, frame_cropping_flag)) return false;
  if (frame_cropping_flag == 1 &&
      (!Ue(br, frame_crop_left_offset) || !Ue(br, frame_crop_right_offset) || !Ue(br, frame_crop_top_offset) ||
       !Ue(br, frame_crop_bottom_offset)))
    return false;
  // This result becomes Complete(), which CSliceHeader requires before it checks the rest of a
  // slice header.
  return U(br, 1, vui_parameters_present_flag);
}

}  // namespace qv
