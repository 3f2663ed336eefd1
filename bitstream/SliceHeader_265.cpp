/*
 * Reads an H.265 slice segment header with the help of the SPS and PPS it refers to. Parse runs
 * ReadHead, then ReadTail, which calls ReadIndependentElements unless the segment is dependent,
 * and last ReadOrder. The steps share one BitReader and the header's own members, and flags stored
 * early decide which later elements are read. Running out of bytes after the PPS id keeps what was
 * read so far, while a value out of range discards the header. ReadOrder then fetches the picture
 * order count again from a separate copy without emulation prevention bytes.
 */
#include "bitstream/SliceHeader_265.h"

#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"

namespace qv {

using namespace bits;

// The smallest b with 2^b >= x, which is the width of a fixed-length index into x entries. A
// 1920x1080 picture with 64x64 blocks has 30 * 17 = 510 of them, so an address takes 9 bits.
// Anything up to 1 gives 0 bits, including the -1 of a size that was not derived. Stopping at 62
// keeps the shift inside a signed 64-bit value.
int CeilLog2(int64_t x) {
  int b = 0;
  while (b < 62 && (int64_t(1) << b) < x) ++b;
  return b;
}

// The bytes start at first_slice_segment_in_pic_flag, after the NAL header, so type and temporal
// id come in as arguments. Returns null for null bytes, for a head that is cut short and for a
// value out of range.
std::unique_ptr<SliceHeader_265> SliceHeader_265::Parse(const uint8_t* bytes, size_t length, int nalUnitType,
                                                        int temporalId, const SPS_265& sps, const PPS_265& pps) {
  if (!bytes) return nullptr;
  auto h = std::make_unique<SliceHeader_265>();
  BitReader br(bytes, length);
  // Unlike the tail, the head has to be complete: without the parameter set id the header cannot
  // be tied to a PPS.
  if (h->ReadHead(br, nalUnitType) != Reading::kComplete) return nullptr;
  // Past slice_pic_parameter_set_id the bytes may end at any point: the
  // header then counts as read as far as it goes.
  if (h->ReadTail(br, nalUnitType, sps, pps) == Reading::kImplausible) return nullptr;
  // Runs after ReadHead because it copies first_slice_segment_in_pic_flag from the members.
  h->ReadOrder(bytes, length, nalUnitType, temporalId, sps, pps);
  return h;
}

Reading SliceHeader_265::ReadHead(BitReader& br, int nal) {
  if (!U(br, 1, first_slice_segment_in_pic_flag)) return Reading::kRanOut;
  // Types 16 to 23 are the random access pictures, which have this extra flag ahead of the PPS id.
  // Missing it would shift everything after it by one bit.
  if (nal >= 16 && nal <= 23 && !U(br, 1, no_output_of_prior_pics_flag)) return Reading::kRanOut;
  if (!UeCapped(br, slice_pic_parameter_set_id)) return Reading::kRanOut;
  if (slice_pic_parameter_set_id < 0 || slice_pic_parameter_set_id > 63) return Reading::kImplausible;
  return Reading::kComplete;
}

Reading SliceHeader_265::ReadTail(BitReader& br, int nal, const SPS_265& sps, const PPS_265& pps) {
  constexpr Reading kRanOut = Reading::kRanOut;
  // The first segment of a picture starts at block 0 and cannot be dependent, so neither element
  // is sent for it.
  if (first_slice_segment_in_pic_flag == 0) {
    if (pps.dependent_slice_segments_enabled_flag != 0 && !U(br, 1, dependent_slice_segment_flag)) return kRanOut;
    if (!U(br, CeilLog2(sps.PicSizeInCtbsY), slice_segment_address)) return kRanOut;
  }
  // A dependent segment takes these elements from the slice segment before it and does not send
  // them; its members here keep their initial values.
  if (dependent_slice_segment_flag == 0) {
    const Reading r = ReadIndependentElements(br, nal, sps, pps);
    if (r != Reading::kComplete) return r;
  }
  const bool tiles = pps.tiles_enabled_flag == 1;
  const bool sync = pps.entropy_coding_sync_enabled_flag == 1;
  if (tiles || sync) {
    if (!UeCapped(br, num_entry_point_offsets)) return kRanOut;
    // The most entry points the picture layout allows, one less than the number of substreams.
    // With 17 block rows and 3x2 tiles: rows alone give 16, tiles alone 3 * 2 - 1 = 5, both
    // together 3 * 17 - 1 = 50. A larger count means the bits were misread. The products are
    // 64-bit so that large parameter set values do not overflow.
    int64_t maxOffsets;
    const int64_t cols = int64_t(pps.num_tile_columns_minus1) + 1;
    const int64_t rows = int64_t(pps.num_tile_rows_minus1) + 1;
    if (sync && !tiles)
      maxOffsets = int64_t(sps.PicHeightInCtbsY) - 1;
    else if (tiles && !sync)
      maxOffsets = cols * rows - 1;
    else
      maxOffsets = cols * int64_t(sps.PicHeightInCtbsY) - 1;
    if (num_entry_point_offsets < 0 || num_entry_point_offsets > maxOffsets) return Reading::kImplausible;
    if (num_entry_point_offsets > 0 && !UeCapped(br, offset_len_minus1)) return kRanOut;
  }
  if (pps.slice_segment_header_extension_present_flag == 1) {
    if (!UeCapped(br, slice_segment_header_extension_length)) return kRanOut;
    if (slice_segment_header_extension_length > 0) {
      // Refused before the loop starts, so at most 256 bytes are skipped here.
      if (slice_segment_header_extension_length > 256) return Reading::kImplausible;
      for (int i = 0; i < slice_segment_header_extension_length; ++i)
        if (!SkipU(br, 8)) return kRanOut;
    }
  }
  return Reading::kComplete;
}

// From the slice_reserved_flag bits to slice_loop_filter_across_slices_enabled_flag.
Reading SliceHeader_265::ReadIndependentElements(BitReader& br, int nal, const SPS_265& sps, const PPS_265& pps) {
  constexpr Reading kRanOut = Reading::kRanOut;
  // Used for this picture's order count and for each long-term one sent explicitly; both have the
  // width the SPS sets.
  const int pocLsbWidth = Width(sps.log2_max_pic_order_cnt_lsb_minus4, 4);
  for (int i = 0; i < pps.num_extra_slice_header_bits; ++i)
    if (!SkipU(br, 1)) return kRanOut;
  if (!UeCapped(br, slice_type)) return kRanOut;
  if (pps.output_flag_present_flag == 1 && !U(br, 1, pic_output_flag)) return kRanOut;
  if (sps.separate_colour_plane_flag == 1 && !U(br, 2, colour_plane_id)) return kRanOut;
  // Types 19 and 20 are IDR pictures, which restart the order count and refer to no earlier
  // picture, so none of these elements is sent.
  if (nal != 19 && nal != 20) {
    if (!U(br, pocLsbWidth, slice_pic_order_cnt_lsb) || !U(br, 1, short_term_ref_pic_set_sps_flag))
      return kRanOut;
    if (sps.num_short_term_ref_pic_sets > 1 &&
        !U(br, CeilLog2(sps.num_short_term_ref_pic_sets), short_term_ref_pic_set_idx))
      return kRanOut;
    if (sps.long_term_ref_pics_present_flag == 1) {
      if (sps.num_long_term_ref_pics_sps > 0 && !UeCapped(br, num_long_term_sps)) return kRanOut;
      if (!UeCapped(br, num_long_term_pics)) return kRanOut;
      // Summed in 64 bits because the two counts are not limited yet at this point.
      const int64_t total = int64_t(num_long_term_sps) + num_long_term_pics;
      if (total > 0) {
        if (num_long_term_sps < 0 || num_long_term_sps > sps.num_long_term_ref_pics_sps)
          return Reading::kImplausible;
        // Entries taken from the SPS come first, then those spelled out: with num_long_term_sps 1
        // and num_long_term_pics 2, pass 0 skips an index and passes 1 and 2 skip an order count
        // and a flag. The number of explicit entries has no limit of its own, but each pass reads
        // at least one bit, so a huge count stops when the bytes run out.
        for (int64_t i = 0; i < total; ++i) {
          if (i < num_long_term_sps) {
            // With a single candidate in the SPS there is nothing to choose, and the index is not
            // sent.
            if (sps.num_long_term_ref_pics_sps > 1 && !SkipU(br, CeilLog2(sps.num_long_term_ref_pics_sps)))
              return kRanOut;
          } else if (!SkipU(br, pocLsbWidth) || !SkipU(br, 1)) {  // poc_lsb_lt, used_by_curr_pic_lt_flag
            return kRanOut;
          }
          int32_t msbPresent = 0;
          if (!U(br, 1, msbPresent) || (msbPresent == 1 && !SkipUe(br))) return kRanOut;
        }
      }
    }
    if (sps.sps_temporal_mvp_enabled_flag == 1 && !U(br, 1, slice_temporal_mvp_enabled_flag)) return kRanOut;
  }
  if (sps.sample_adaptive_offset_enabled_flag == 1) {
    if (!U(br, 1, slice_sao_luma_flag)) return kRanOut;
    // ChromaArrayType is 0 for monochrome and for separately coded colour planes; such slices have
    // no chroma flag.
    if (sps.ChromaArrayType != 0 && !U(br, 1, slice_sao_chroma_flag)) return kRanOut;
  }
  // Type 0 is B and 1 is P. Other types predict from no other picture and skip the whole block; b
  // marks the elements that concern the second reference list.
  if (slice_type == 0 || slice_type == 1) {
    const bool b = slice_type == 0;
    if (!U(br, 1, num_ref_idx_active_override_flag)) return kRanOut;
    if (num_ref_idx_active_override_flag == 1) {
      if (!UeCapped(br, num_ref_idx_l0_active_minus1)) return kRanOut;
      if (b && !UeCapped(br, num_ref_idx_l1_active_minus1)) return kRanOut;
    }
    if (b && !U(br, 1, mvd_l1_zero_flag)) return kRanOut;
    if (pps.cabac_init_present_flag == 1 && !U(br, 1, cabac_init_flag)) return kRanOut;
    if (slice_temporal_mvp_enabled_flag == 1) {
      if (b && !U(br, 1, collocated_from_l0_flag)) return kRanOut;
      if (((collocated_from_l0_flag == 1 && num_ref_idx_l0_active_minus1 > 0) ||
           (collocated_from_l0_flag == 0 && num_ref_idx_l1_active_minus1 > 0)) &&
          !UeCapped(br, collocated_ref_idx))
        return kRanOut;
    }
    if (!UeCapped(br, five_minus_max_num_merge_cand)) return kRanOut;
    // Value 2 leaves the choice of whole-sample motion vectors to each slice; other values settle
    // it for the sequence.
    if (sps.motion_vector_resolution_control_idc == 2 && !U(br, 1, use_integer_mv_flag)) return kRanOut;
  }
  if (!Se(br, slice_qp_delta)) return kRanOut;
  if (pps.pps_slice_chroma_qp_offsets_present_flag == 1 &&
      (!Se(br, slice_cb_qp_offset) || !Se(br, slice_cr_qp_offset)))
    return kRanOut;
  if (pps.pps_slice_act_qp_offsets_present_flag > 0 &&
      (!Se(br, slice_act_y_qp_offset) || !Se(br, slice_act_cb_qp_offset) || !Se(br, slice_act_cr_qp_offset)))
    return kRanOut;
  if (pps.chroma_qp_offset_list_enabled_flag == 1 && !U(br, 1, cu_chroma_qp_offset_enabled_flag)) return kRanOut;
  if (pps.deblocking_filter_override_enabled_flag == 1 && !U(br, 1, deblocking_filter_override_flag))
    return kRanOut;
  // A slice sends its own deblocking settings when it overrides the PPS, and the two offsets just
  // when the filter stays on.
  if (deblocking_filter_override_flag == 1) {
    if (!U(br, 1, slice_deblocking_filter_disabled_flag)) return kRanOut;
    if (slice_deblocking_filter_disabled_flag == 0 &&
        (!Se(br, slice_beta_offset_div2) || !Se(br, slice_tc_offset_div2)))
      return kRanOut;
  }
  if (pps.pps_loop_filter_across_slices_enabled_flag == 1 &&
      (slice_sao_luma_flag == 1 || slice_sao_chroma_flag == 1 || slice_deblocking_filter_disabled_flag == 0) &&
      !U(br, 1, slice_loop_filter_across_slices_enabled_flag))
    return kRanOut;
  return Reading::kComplete;
}

namespace {

// slice_pic_order_cnt_lsb of an H.265 slice segment from its
// emulation-prevention-free bytes. False when the bytes ran out first, or for
// a dependent segment (which carries none).
bool ReadOrderFields(BitReader& br, int nal, const SPS_265& sps, const PPS_265& pps, NalUnitFacts& f) {
  // Walks the same elements as the member functions, in the same order, up to the order count. A
  // change to the elements before it there has to be made here too. Results go to locals and f, so
  // the header's members are untouched.
  int32_t first = 0, dependent = 0;
  if (!U(br, 1, first)) return false;
  if (nal >= 16 && nal <= 23 && !SkipU(br, 1)) return false;
  if (!SkipUe(br)) return false;
  if (!first) {
    if (pps.dependent_slice_segments_enabled_flag == 1 && !U(br, 1, dependent)) return false;
    if (!SkipU(br, CeilLog2(sps.PicSizeInCtbsY))) return false;
  }
  if (dependent) return false;
  for (int i = 0; i < pps.num_extra_slice_header_bits; ++i)
    if (!SkipU(br, 1)) return false;
  if (!SkipUe(br)) return false;
  if (pps.output_flag_present_flag == 1 && !SkipU(br, 1)) return false;
  if (sps.separate_colour_plane_flag == 1 && !SkipU(br, 2)) return false;
  // For types 19 and 20 there is nothing to read: the function still returns true, with f.pocLsb
  // as the caller set it up.
  if (nal != 19 && nal != 20 && !U(br, Width(sps.log2_max_pic_order_cnt_lsb_minus4, 4), f.pocLsb)) return false;
  return true;
}

}  // namespace

void SliceHeader_265::ReadOrder(const uint8_t* bytes, size_t length, int nal, int temporalId, const SPS_265& sps,
                                const PPS_265& pps) {
  NalUnitFacts f;
  f.hevc = true;
  f.type = nal;
  f.temporalId = temporalId;
  f.firstSliceInPic = first_slice_segment_in_pic_flag;
  // The order count sits near the start of the header, so a short prefix is enough and the slice
  // data need not be copied.
  uint8_t rbsp[64];
  const size_t n = UnescapeRbsp(bytes, length, rbsp, sizeof rbsp);
  BitReader br(rbsp, n);
  // When this is false the type, temporal id and first-segment flag are still stored in order;
  // orderRead tells whether the order count may be used.
  f.orderRead = ReadOrderFields(br, nal, sps, pps, f);
  order = f;
}

}  // namespace qv
