/*
 * Decodes the H.265 two-byte NAL header and, from a VPS unit, the elements around
 * profile_tier_level(). Parse fills the header fields first, reads the fixed-width elements, jumps
 * over the profile data by searching for a byte pattern, and then reads the sub-layer and
 * layer-set elements. It works on the raw bytes, without removing emulation prevention. Any failed
 * read returns 0 and leaves the earlier fields set.
 */
#include "bitstream/CVPS.h"

#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

bool ReadNalHeader265(const uint8_t* data, size_t length, int32_t& forbidden_zero_bit, int32_t& nal_unit_type,
                      int32_t& nuh_layer_id, int32_t& nuh_temporal_id_plus1) {
  if (!data || length < 2) return false;
  forbidden_zero_bit = data[0] >> 7;
  nal_unit_type = (data[0] >> 1) & 0x3F;
  // The layer id spans both bytes: the low bit of the first is worth 32, the top five bits of the
  // second give 0 to 31.
  nuh_layer_id = (data[0] & 1) * 32 + (data[1] >> 3);
  nuh_temporal_id_plus1 = data[1] & 7;
  return true;
}

int CVPS::Parse(const uint8_t* data, size_t length) {
  if (!ReadNalHeader265(data, length, forbidden_zero_bit, nal_unit_type, nuh_layer_id, nuh_temporal_id_plus1))
    return 0;
  BitReader br(data, length);
  br.SetPosition(2, 0);
  if (!U(br, 4, vps_video_parameter_set_id) || !U(br, 1, vps_base_layer_internal_flag) ||
      !U(br, 1, vps_base_layer_available_flag) || !U(br, 6, vps_max_layers_minus1) ||
      !U(br, 3, vps_max_sub_layers_minus1) || !U(br, 1, vps_temporal_id_nesting_flag) ||
      !U(br, 16, vps_reserved_0xffff_16bits))
    return 0;

  // profile_tier_level() skip: continue 3 bytes after the last 00 03 00 found
  // from here on, or from the start of the unit when there is none.
  size_t resume = 0;
  // The loop does not stop at a match, so the last one wins: a 03 at index 11 sets `resume` to 14.
  for (size_t i = br.byteIndex(); i + 1 < length; ++i)
    if (i >= 1 && data[i] == 3 && data[i - 1] == 0 && data[i + 1] == 0) resume = i + 3;
  br.SetPosition(resume, 0);

  if (vps_base_layer_internal_flag == 1) {
    if (!U(br, 1, vps_sub_layer_ordering_info_present_flag)) return 0;
    // The element has 3 bits, so `n` is 1 to 8.
    size_t n = size_t(vps_max_sub_layers_minus1) + 1;
    vps_max_dec_pic_buffering_minus1.assign(n, 0);
    vps_max_num_reorder_pics.assign(n, 0);
    vps_max_latency_increase_plus1.assign(n, 0);
    // With the flag at 0 only the highest sub-layer is coded: for vps_max_sub_layers_minus1 of 2,
    // entry 2 is read and entries 0 and 1 stay 0.
    for (int32_t i = vps_sub_layer_ordering_info_present_flag ? 0 : vps_max_sub_layers_minus1;
         i <= vps_max_sub_layers_minus1; ++i) {
      int32_t a = 0, b = 0, c = 0;
      if (!Ue(br, a) || !Ue(br, b) || !Ue(br, c)) return 0;
      vps_max_dec_pic_buffering_minus1[i] = uint8_t(a);
      vps_max_num_reorder_pics[i] = uint8_t(b);
      vps_max_latency_increase_plus1[i] = uint8_t(c);
    }
  }
  if (!U(br, 6, vps_max_layer_id) || !Ue(br, vps_num_layer_sets_minus1)) return 0;
  return vps_num_layer_sets_minus1 >= 0 && vps_num_layer_sets_minus1 < 1024 ? 1 : 0;
}

}  // namespace qv
