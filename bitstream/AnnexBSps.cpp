/*
 * Scans for three-byte start codes, takes the first type 7 unit, strips its escape bytes into a
 * short buffer and has CSPS parse the result. The size in macroblocks then becomes pixels, less
 * the cropping. That first unit settles the answer: if it cannot be used, the search ends with an
 * error and no later one is tried.
 */
#include "bitstream/AnnexBSps.h"

#include <algorithm>
#include <vector>

#include "bitstream/CSPS.h"
#include "bitstream/FrameBoundary.h"

namespace qv {
namespace {

// A parameter set is short; this covers any that matter here.
constexpr size_t kMaxSps = 512;

}  // namespace

AnnexBSpsInfo FindAnnexBSps(std::span<const uint8_t> d) {
  AnnexBSpsInfo info;
  for (size_t i = 0; i + 4 <= d.size(); ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    const uint8_t header = d[i + 3];
    if ((header & 0x80) != 0 || (header & 0x1F) != 7) continue;
    // The unit runs to the next start code (or the end of the bytes).
    size_t end = i + 3;
    while (end + 3 <= d.size() && !(d[end] == 0 && d[end + 1] == 0 && (d[end + 2] == 1 || d[end + 2] == 0))) ++end;
    // The loop gives up with fewer than three bytes left, so a unit with no start code after it
    // takes those last bytes too.
    if (end + 3 > d.size()) end = d.size();
    std::vector<uint8_t> rbsp(std::min(end - (i + 3), kMaxSps));
    rbsp.resize(UnescapeRbsp(d.data() + i + 3, end - (i + 3), rbsp.data(), rbsp.size()));
    const CSPS sps(rbsp.data(), rbsp.size());
    if (!sps.Complete() || sps.seq_scaling_matrix_present_flag == 1) {
      info.error = AnnexBSpsError::Unreadable;
      return info;
    }
    // Widened before the 1 is added, so a huge coded value cannot overflow.
    const int64_t mbsWide = int64_t(sps.pic_width_in_mbs_minus1) + 1;
    const int64_t mapUnits = int64_t(sps.pic_height_in_map_units_minus1) + 1;
    const int64_t frameMbs = sps.frame_mbs_only_flag == 1 ? 1 : 2;
    // Crop units by chroma format (absent means 4:2:0); down, times 2 for fields.
    const int32_t chroma = sps.chroma_format_idc == -1 ? 1 : sps.chroma_format_idc;
    const int64_t cropX = chroma == 1 || chroma == 2 ? 2 : 1;
    const int64_t cropY = (chroma == 1 ? 2 : 1) * frameMbs;
    // For example, 120 by 68 macroblocks in frame coding give 1920x1088; a bottom crop of 4 in
    // units of 2 leaves 1080.
    int64_t width = mbsWide * 16, height = mapUnits * 16 * frameMbs;
    if (sps.frame_cropping_flag == 1) {
      width -= cropX * (int64_t(sps.frame_crop_left_offset) + sps.frame_crop_right_offset);
      height -= cropY * (int64_t(sps.frame_crop_top_offset) + sps.frame_crop_bottom_offset);
    }
    if (mbsWide <= 0 || mapUnits <= 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      info.error = AnnexBSpsError::BadSize;
      return info;
    }
    info.width = int(width);
    info.height = int(height);
    info.error = AnnexBSpsError::None;
    return info;
  }
  return info;
}

}  // namespace qv
