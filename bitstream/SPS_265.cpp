#include "bitstream/SPS_265.h"

#include <vector>

#include "bitstream/CVPS.h"
#include "bitstream/ParseSteps.h"

namespace qv {

using namespace bits;

namespace {

constexpr int64_t kUnknown = -2;
constexpr int64_t kNone = -1;

}  // namespace

// The position of sps_seq_parameter_set_id is searched for, byte by byte from
// byte 3. From a start byte s, an inner search tries byte positions until
// sps_seq_parameter_set_id (ue) and chroma_format_idc (ue) read there are in
// range (0..15, 0..3); after a miss it moves on one byte past where those two
// reads ended. At the position found, the picture size must match the
// reference size; if it does not, the search starts again at s + 1.
//
// The inner search from a byte depends only on that byte, so its results are
// remembered: the whole search costs one pass over the bytes instead of a pass
// per start byte (a parameter set from a decoder configuration can be 64 KiB).
bool SPS_265::FindDimensions(const uint8_t* data, size_t length, uint32_t referenceWidth, uint32_t referenceHeight,
                             size_t& candidate) {
  std::vector<int64_t> firstValid(length, kUnknown);  // inner-search result per start byte
  std::vector<int8_t> sizeMatches(length, -1);         // per valid position: 0 / 1, -1 unknown
  std::vector<size_t> path;

  auto innerSearch = [&](size_t q) -> int64_t {
    path.clear();
    while (q < length && firstValid[q] == kUnknown) {
      BitReader br(data, length);
      br.SetPosition(q, 0);
      int32_t id = 0, chroma = 0;
      // Both codes are read even after a miss in the first: where the reading
      // ends decides the next try. A malformed code is a miss like any other;
      // a read past the end leaves the position at the end, which ends the
      // search.
      const bool idRead = Ue(br, id);
      const bool chromaRead = Ue(br, chroma);
      if (idRead && chromaRead && uint32_t(id) <= 15 && uint32_t(chroma) <= 3) {
        firstValid[q] = int64_t(q);
        break;
      }
      path.push_back(q);
      q = br.byteIndex() + 1;
    }
    int64_t result = q < length ? firstValid[q] : kNone;
    for (size_t p : path) firstValid[p] = result;
    return result;
  };

  auto sizeMatchesAt = [&](size_t c) -> bool {
    if (sizeMatches[c] < 0) {
      BitReader br(data, length);
      br.SetPosition(c, 0);
      int32_t chroma = 0, width = 0, height = 0;
      const bool read = SkipUe(br) && Ue(br, chroma) && (uint32_t(chroma) != 3 || SkipU(br, 1)) &&
                        Ue(br, width) && Ue(br, height);
      sizeMatches[c] = read && uint32_t(width) / referenceWidth == 1 && uint32_t(height) / referenceHeight == 1;
    }
    return sizeMatches[c] == 1;
  };

  for (size_t s = 3; s < length; ++s) {
    int64_t c = innerSearch(s);
    if (c >= 0 && sizeMatchesAt(size_t(c))) {
      candidate = size_t(c);
      return true;
    }
  }
  return false;
}

int SPS_265::Parse(const uint8_t* data, size_t length, int32_t referenceWidth, int32_t referenceHeight) {
  if (!ReadNalHeader265(data, length, forbidden_zero_bit, nal_unit_type, nuh_layer_id, nuh_temporal_id_plus1))
    return 0;
  BitReader br(data, length);
  br.SetPosition(2, 0);
  if (!U(br, 4, sps_video_parameter_set_id) || !U(br, 3, sps_max_sub_layers_minus1) ||
      !U(br, 1, sps_temporal_id_nesting_flag))
    return 0;

  if (referenceWidth <= 0 || referenceHeight <= 0) return 0;
  size_t at = 0;
  if (!FindDimensions(data, length, uint32_t(referenceWidth), uint32_t(referenceHeight), at)) return 0;
  br.SetPosition(at, 0);
  Ue(br, sps_seq_parameter_set_id);
  Ue(br, chroma_format_idc);
  if (chroma_format_idc == 3)
    U(br, 1, separate_colour_plane_flag);
  else
    separate_colour_plane_flag = 0;
  Ue(br, pic_width_in_luma_samples);
  Ue(br, pic_height_in_luma_samples);
  ChromaArrayType = separate_colour_plane_flag == 0 ? chroma_format_idc : 0;

  if (!U(br, 1, conformance_window_flag)) return 0;
  if (pic_width_in_luma_samples == 0 || pic_height_in_luma_samples == 0) return 0;
  if (conformance_window_flag == 1 &&
      (!Ue(br, conf_win_left_offset) || !Ue(br, conf_win_right_offset) || !Ue(br, conf_win_top_offset) ||
       !Ue(br, conf_win_bottom_offset)))
    return 0;
  if (!Ue(br, bit_depth_luma_minus8) || !Ue(br, bit_depth_chroma_minus8) ||
      !Ue(br, log2_max_pic_order_cnt_lsb_minus4) || !U(br, 1, sps_sub_layer_ordering_info_present_flag))
    return 0;
  for (int32_t i = sps_sub_layer_ordering_info_present_flag ? 0 : sps_max_sub_layers_minus1;
       i <= sps_max_sub_layers_minus1; ++i)
    if (!SkipUe(br) || !SkipUe(br) || !SkipUe(br)) return 0;

  if (!Ue(br, log2_min_luma_coding_block_size_minus3) || !Ue(br, log2_diff_max_min_luma_coding_block_size) ||
      !Ue(br, log2_min_luma_transform_block_size_minus2) || !Ue(br, log2_diff_max_min_luma_transform_block_size) ||
      !Ue(br, max_transform_hierarchy_depth_inter) || !Ue(br, max_transform_hierarchy_depth_intra))
    return 0;
  Derive();

  if (!U(br, 1, scaling_list_enabled_flag)) return 0;
  if (scaling_list_enabled_flag == 1 && !U(br, 1, sps_scaling_list_data_present_flag)) return 0;
  if (!U(br, 1, amp_enabled_flag) || !U(br, 1, sample_adaptive_offset_enabled_flag) || !U(br, 1, pcm_enabled_flag))
    return 0;
  if (pcm_enabled_flag == 1 &&
      (!U(br, 4, pcm_sample_bit_depth_luma_minus1) || !U(br, 4, pcm_sample_bit_depth_chroma_minus1) ||
       !Ue(br, log2_min_pcm_luma_coding_block_size_minus3) ||
       !Ue(br, log2_diff_max_min_pcm_luma_coding_block_size) || !U(br, 1, pcm_loop_filter_disabled_flag)))
    return 0;

  if (!Ue(br, num_short_term_ref_pic_sets) || !U(br, 1, long_term_ref_pics_present_flag)) return 0;
  if (long_term_ref_pics_present_flag == 1) {
    if (!Ue(br, num_long_term_ref_pics_sps)) return 0;
    if (num_long_term_ref_pics_sps < 0 || num_long_term_ref_pics_sps > 31) return 0;
    for (int32_t i = 0; i < num_long_term_ref_pics_sps; ++i)
      if (!SkipU(br, Width(log2_max_pic_order_cnt_lsb_minus4, 4)) || !SkipU(br, 1)) return 0;
  }

  if (!U(br, 1, sps_temporal_mvp_enabled_flag) || !U(br, 1, strong_intra_smoothing_enabled_flag) ||
      !U(br, 1, vui_parameters_present_flag) || !U(br, 1, sps_extension_present_flag))
    return 0;
  if (sps_extension_present_flag == 1 &&
      (!U(br, 1, sps_range_extension_flag) || !U(br, 1, sps_multilayer_extension_flag) ||
       !U(br, 1, sps_3d_extension_flag) || !U(br, 1, sps_scc_extension_flag) || !U(br, 4, sps_extension_4bits)))
    return 0;

  if (sps_range_extension_flag == 1 && !SkipU(br, 9)) return 0;
  if (sps_multilayer_extension_flag == 1 && !SkipU(br, 1)) return 0;
  if (sps_3d_extension_flag == 1) {
    for (int d = 0; d <= 1; ++d) {
      if (!SkipU(br, 2)) return 0;
      if (d == 1) {
        if (!SkipU(br, 1) || !SkipUe(br) || !SkipU(br, 1)) return 0;
      } else if (!SkipUe(br)) {
        return 0;
      }
      if (!SkipU(br, 4)) return 0;
    }
  }
  if (sps_scc_extension_flag == 1) {
    if (!U(br, 1, sps_curr_pic_ref_enabled_flag) || !U(br, 1, palette_mode_enabled_flag)) return 0;
    if (palette_mode_enabled_flag == 1) {
      if (!Ue(br, palette_max_size) || !Ue(br, delta_palette_max_predictor_size) ||
          !U(br, 1, sps_palette_predictor_initializers_present_flag))
        return 0;
      if (sps_palette_predictor_initializers_present_flag == 1) {
        if (!Ue(br, sps_num_palette_predictor_initializers_minus1)) return 0;
        uint64_t values = (uint64_t(uint32_t(sps_num_palette_predictor_initializers_minus1)) + 1) *
                          (chroma_format_idc != 0 ? 3 : 1);
        // One bit each: running out of bytes ends the loop long before a huge count does.
        for (uint64_t i = 0; i < values; ++i)
          if (!SkipU(br, 1)) return 0;
      }
    }
    if (!U(br, 2, motion_vector_resolution_control_idc) || !U(br, 1, intra_boundary_filtering_disabled_flag))
      return 0;
  }
  return 1;
}

void SPS_265::Derive() {
  int64_t minCb = int64_t(log2_min_luma_coding_block_size_minus3) + 3;
  int64_t ctbLog2 = minCb + log2_diff_max_min_luma_coding_block_size;
  if (log2_min_luma_coding_block_size_minus3 < 0 || log2_diff_max_min_luma_coding_block_size < 0 || ctbLog2 > 30)
    return;
  int64_t ctbSize = int64_t(1) << ctbLog2;
  int64_t w = (int64_t(uint32_t(pic_width_in_luma_samples)) + ctbSize - 1) / ctbSize;
  int64_t h = (int64_t(uint32_t(pic_height_in_luma_samples)) + ctbSize - 1) / ctbSize;
  if (w > INT32_MAX || h > INT32_MAX || w * h > INT32_MAX) return;
  MinCbLog2SizeY = int32_t(minCb);
  CtbLog2SizeY = int32_t(ctbLog2);
  CtbSizeY = int32_t(ctbSize);
  PicWidthInCtbsY = int32_t(w);
  PicHeightInCtbsY = int32_t(h);
  PicSizeInCtbsY = int32_t(w * h);
}

}  // namespace qv
