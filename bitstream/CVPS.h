// H.265 video parameter set, decoded from one VPS NAL unit (both header bytes
// included). profile_tier_level() is not decoded: reading resumes after the
// last 00 03 00 byte pattern that follows vps_reserved_0xffff_16bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qv {

class CVPS {
 public:
  CVPS() = default;
  virtual ~CVPS() = default;

  // Parses bytes [data, data + length); never reads outside them. Returns 1 when
  // vps_num_layer_sets_minus1 was read and is below 1024, else 0. Elements not
  // reached keep their start values (-1).
  int Parse(const uint8_t* data, size_t length);

  int32_t forbidden_zero_bit = -1;
  int32_t nal_unit_type = -1;
  int32_t nuh_layer_id = -1;
  int32_t nuh_temporal_id_plus1 = -1;

  int32_t vps_video_parameter_set_id = -1;
  int32_t vps_base_layer_internal_flag = -1;
  int32_t vps_base_layer_available_flag = -1;
  int32_t vps_max_layers_minus1 = -1;
  int32_t vps_max_sub_layers_minus1 = -1;
  int32_t vps_temporal_id_nesting_flag = -1;
  int32_t vps_reserved_0xffff_16bits = -1;
  int32_t vps_sub_layer_ordering_info_present_flag = -1;
  // vps_max_sub_layers_minus1 + 1 entries once that element is read.
  std::vector<uint8_t> vps_max_dec_pic_buffering_minus1;
  std::vector<uint8_t> vps_max_num_reorder_pics;
  std::vector<uint8_t> vps_max_latency_increase_plus1;
  int32_t vps_max_layer_id = -1;
  int32_t vps_num_layer_sets_minus1 = -1;
};

// Decodes the two-byte H.265 NAL unit header. Returns false when fewer than two
// bytes are given (the fields are then left as they are).
bool ReadNalHeader265(const uint8_t* data, size_t length, int32_t& forbidden_zero_bit, int32_t& nal_unit_type,
                      int32_t& nuh_layer_id, int32_t& nuh_temporal_id_plus1);

}  // namespace qv
