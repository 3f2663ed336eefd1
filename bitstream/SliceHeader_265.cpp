#include "bitstream/SliceHeader_265.h"

#include "bitstream/BitReader.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"

namespace qv {

int CeilLog2(int64_t x) {
  int b = 0;
  while (b < 62 && (int64_t(1) << b) < x) ++b;
  return b;
}

namespace {

struct OutOfBytes {};

// Reads that turn a run past the end of the span into OutOfBytes.
struct Reader {
  BitReader br;
  Reader(const uint8_t* d, size_t n) : br(d, n) {}
  int32_t U(int n) {
    uint32_t v = br.ReadBits(n);
    if (br.overrun()) throw OutOfBytes{};
    return int32_t(v);
  }
  int32_t Ue() {
    uint32_t v = br.ReadUe();
    if (br.overrun()) throw OutOfBytes{};
    return v > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(v);
  }
  int32_t Se() {
    int32_t v = br.ReadSe();
    if (br.overrun()) throw OutOfBytes{};
    return v;
  }
};

}  // namespace

int SliceHeader_265::Parse(const uint8_t* bytes, size_t length, int nalUnitType, int temporalId,
                           const SPS_265& sps, const PPS_265& pps, const CVPS*) {
  if (!bytes) return 0;
  const int r = ParseElements(bytes, length, nalUnitType, sps, pps);
  if (r == 0) return 0;
  ReadOrder(bytes, length, nalUnitType, temporalId, sps, pps);
  return 1;
}

int SliceHeader_265::ParseElements(const uint8_t* bytes, size_t length, int nal, const SPS_265& sps,
                                   const PPS_265& pps) {
  Reader r(bytes, length);
  bool idDone = false;
  try {
    first_slice_segment_in_pic_flag = r.U(1);
    if (nal >= 16 && nal <= 23) no_output_of_prior_pics_flag = r.U(1);
    slice_pic_parameter_set_id = r.Ue();
    if (slice_pic_parameter_set_id < 0 || slice_pic_parameter_set_id > 63) return 0;
    idDone = true;
    if (first_slice_segment_in_pic_flag == 0) {
      if (pps.dependent_slice_segments_enabled_flag != 0) dependent_slice_segment_flag = r.U(1);
      slice_segment_address = r.U(CeilLog2(sps.PicSizeInCtbsY));
    }
    if (dependent_slice_segment_flag == 0) {
      for (int i = 0; i < pps.num_extra_slice_header_bits; ++i) r.U(1);
      slice_type = r.Ue();
      if (pps.output_flag_present_flag == 1) pic_output_flag = r.U(1);
      if (sps.separate_colour_plane_flag == 1) colour_plane_id = r.U(2);
      if (nal != 19 && nal != 20) {
        slice_pic_order_cnt_lsb = r.U(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
        short_term_ref_pic_set_sps_flag = r.U(1);
        if (sps.num_short_term_ref_pic_sets > 1)
          short_term_ref_pic_set_idx = r.U(CeilLog2(sps.num_short_term_ref_pic_sets));
        if (sps.long_term_ref_pics_present_flag == 1) {
          if (sps.num_long_term_ref_pics_sps > 0) num_long_term_sps = r.Ue();
          num_long_term_pics = r.Ue();
          const int64_t total = int64_t(num_long_term_sps) + num_long_term_pics;
          if (total > 0) {
            if (num_long_term_sps < 0 || num_long_term_sps > sps.num_long_term_ref_pics_sps) return 0;
            for (int64_t i = 0; i < total; ++i) {
              if (i < num_long_term_sps) {
                if (sps.num_long_term_ref_pics_sps > 1) r.U(CeilLog2(sps.num_long_term_ref_pics_sps));
              } else {
                r.U(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
                r.U(1);
              }
              if (r.U(1) == 1) r.Ue();
            }
          }
        }
        if (sps.sps_temporal_mvp_enabled_flag == 1) slice_temporal_mvp_enabled_flag = r.U(1);
      }
      if (sps.sample_adaptive_offset_enabled_flag == 1) {
        slice_sao_luma_flag = r.U(1);
        if (sps.ChromaArrayType != 0) slice_sao_chroma_flag = r.U(1);
      }
      if (slice_type == 0 || slice_type == 1) {
        num_ref_idx_active_override_flag = r.U(1);
        if (num_ref_idx_active_override_flag == 1) {
          num_ref_idx_l0_active_minus1 = r.Ue();
          if (slice_type == 0) num_ref_idx_l1_active_minus1 = r.Ue();
        }
        if (slice_type == 0) mvd_l1_zero_flag = r.U(1);
        if (pps.cabac_init_present_flag == 1) cabac_init_flag = r.U(1);
        if (slice_temporal_mvp_enabled_flag == 1) {
          if (slice_type == 0) collocated_from_l0_flag = r.U(1);
          if ((collocated_from_l0_flag == 1 && num_ref_idx_l0_active_minus1 > 0) ||
              (collocated_from_l0_flag == 0 && num_ref_idx_l1_active_minus1 > 0))
            collocated_ref_idx = r.Ue();
        }
        five_minus_max_num_merge_cand = r.Ue();
        if (sps.motion_vector_resolution_control_idc == 2) use_integer_mv_flag = r.U(1);
      }
      slice_qp_delta = r.Se();
      if (pps.pps_slice_chroma_qp_offsets_present_flag == 1) {
        slice_cb_qp_offset = r.Se();
        slice_cr_qp_offset = r.Se();
      }
      if (pps.pps_slice_act_qp_offsets_present_flag > 0) {
        slice_act_y_qp_offset = r.Se();
        slice_act_cb_qp_offset = r.Se();
        slice_act_cr_qp_offset = r.Se();
      }
      if (pps.chroma_qp_offset_list_enabled_flag == 1) cu_chroma_qp_offset_enabled_flag = r.U(1);
      if (pps.deblocking_filter_override_enabled_flag == 1) deblocking_filter_override_flag = r.U(1);
      if (deblocking_filter_override_flag == 1) {
        slice_deblocking_filter_disabled_flag = r.U(1);
        if (slice_deblocking_filter_disabled_flag == 0) {
          slice_beta_offset_div2 = r.Se();
          slice_tc_offset_div2 = r.Se();
        }
      }
      if (pps.pps_loop_filter_across_slices_enabled_flag == 1 &&
          (slice_sao_luma_flag == 1 || slice_sao_chroma_flag == 1 || slice_deblocking_filter_disabled_flag == 0))
        slice_loop_filter_across_slices_enabled_flag = r.U(1);
    }
    const bool tiles = pps.tiles_enabled_flag == 1;
    const bool sync = pps.entropy_coding_sync_enabled_flag == 1;
    if (tiles || sync) {
      num_entry_point_offsets = r.Ue();
      int64_t maxOffsets;
      const int64_t cols = int64_t(pps.num_tile_columns_minus1) + 1;
      const int64_t rows = int64_t(pps.num_tile_rows_minus1) + 1;
      if (sync && !tiles)
        maxOffsets = int64_t(sps.PicHeightInCtbsY) - 1;
      else if (tiles && !sync)
        maxOffsets = cols * rows - 1;
      else
        maxOffsets = cols * int64_t(sps.PicHeightInCtbsY) - 1;
      if (num_entry_point_offsets < 0 || num_entry_point_offsets > maxOffsets) return 0;
      if (num_entry_point_offsets > 0) offset_len_minus1 = r.Ue();
    }
    if (pps.slice_segment_header_extension_present_flag == 1) {
      slice_segment_header_extension_length = r.Ue();
      if (slice_segment_header_extension_length > 0) {
        if (slice_segment_header_extension_length > 256) return 0;
        for (int i = 0; i < slice_segment_header_extension_length; ++i) r.U(8);
      }
    }
  } catch (const OutOfBytes&) {
    return idDone ? -1 : 0;
  }
  return 1;
}

void SliceHeader_265::ReadOrder(const uint8_t* bytes, size_t length, int nal, int temporalId, const SPS_265& sps,
                                const PPS_265& pps) {
  NalUnitFacts f;
  f.hevc = true;
  f.type = nal;
  f.temporalId = temporalId;
  f.firstSliceInPic = first_slice_segment_in_pic_flag;
  uint8_t rbsp[64];
  const size_t n = UnescapeRbsp(bytes, length, rbsp, sizeof rbsp);
  Reader r(rbsp, n);
  try {
    const int first = r.U(1);
    if (nal >= 16 && nal <= 23) r.U(1);
    r.Ue();
    int dependent = 0;
    if (!first) {
      if (pps.dependent_slice_segments_enabled_flag == 1) dependent = r.U(1);
      r.U(CeilLog2(sps.PicSizeInCtbsY));
    }
    if (!dependent) {
      for (int i = 0; i < pps.num_extra_slice_header_bits; ++i) r.U(1);
      r.Ue();
      if (pps.output_flag_present_flag == 1) r.U(1);
      if (sps.separate_colour_plane_flag == 1) r.U(2);
      if (nal != 19 && nal != 20) f.pocLsb = r.U(sps.log2_max_pic_order_cnt_lsb_minus4 + 4);
      f.orderRead = true;
    }
  } catch (const OutOfBytes&) {
  }
  order = f;
}

}  // namespace qv
