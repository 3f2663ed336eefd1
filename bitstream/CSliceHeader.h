// H.264 slice header, decoded from the bytes that follow the one-byte NAL
// header, always with the reference file's SPS and PPS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qv {

class CNALU;
class CSPS;
class CPPS;

class CSliceHeader {
 public:
  // data/length: the bytes after the NAL header byte that the window holds.
  // nalu: the unit being parsed (its nal_unit_type and nal_ref_idc are used).
  // Returns the header, or null when it is rejected.
  static std::unique_ptr<CSliceHeader> Parse(const uint8_t* data, size_t length, const CNALU& nalu, const CSPS* sps,
                                             const CPPS* pps);

  int32_t first_mb_in_slice = -1;
  int32_t slice_type = -1;
  int32_t pic_parameter_set_id = -1;
  int32_t frame_num = -1;
  int32_t field_pic_flag = -1;
  int32_t bottom_field_flag = -1;
  int32_t colour_plane_id = -1;
  int32_t idr_pic_id = -1;
  int32_t pic_order_cnt_lsb = -1;
  int32_t delta_pic_order_cnt_bottom = -1;
  int32_t slice_qp_delta = -1;
  int32_t no_output_of_prior_pics_flag = -1;
  int32_t long_term_reference_flag = -1;
};

}  // namespace qv
