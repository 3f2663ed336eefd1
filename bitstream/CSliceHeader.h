// H.264 slice header, decoded against the reference file's SPS and PPS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "bitstream/FrameBoundary.h"
#include "bitstream/ParseSteps.h"

namespace qv {

class CSPS;
class CPPS;

class CSliceHeader {
 public:
  virtual ~CSliceHeader() = default;

  // Decodes the header in [bytes, bytes + length), the bytes after the one-byte
  // NAL header. Returns the header, or null when it is not plausible for the
  // reference parameter sets. Exp-Golomb codes stop at `length` (a short
  // window ends a code with the bits read so far); nothing outside the span is
  // read, and a header whose bytes end after frame_num is accepted as far as
  // it was read.
  static std::unique_ptr<CSliceHeader> Parse(const uint8_t* bytes, size_t length, int nalUnitType, int nalRefIdc,
                                             const CSPS& sps, const CPPS& pps);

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
  int32_t delta_pic_order_cnt[2] = {-1, -1};  // pic_order_cnt_type 1
  int32_t slice_qp_delta = -1;
  int32_t no_output_of_prior_pics_flag = -1;
  int32_t long_term_reference_flag = -1;

  // The values that tell pictures apart and order them, read as the standard
  // reads them (emulation prevention removed, absent elements inferred).
  // `order.orderRead` is false when the header's bytes ran out first.
  NalUnitFacts order{};

 private:
  // Up to frame_num: running out of bytes rejects the header.
  bits::Reading ReadHead(BitReader& br, bool idr, const CSPS& sps);
  // The rest: running out of bytes ends the header where it stands.
  bits::Reading ReadTail(BitReader& br, bool idr, int nalRefIdc, const CSPS& sps, const CPPS& pps);
  // Reads `order`, then the rest of the header up to the slice data; false
  // when an element there is out of its range.
  bool ReadOrder(const uint8_t* bytes, size_t length, int nalUnitType, int nalRefIdc, const CSPS& sps,
                 const CPPS& pps);
};

}  // namespace qv
