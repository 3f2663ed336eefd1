// Fuzzes the media-data scan: random media data, scanned with a fixed H.264 or
// H.265 reference profile (the first input byte chooses), must never crash,
// hang or read past its buffers.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "container/Kinds.h"
#include "repair_mov/CRepairMOV.h"

namespace {

struct Profiles {
  qv::CSPS sps{nullptr, 0};
  qv::CPPS pps{nullptr, 0};
  qv::SPS_265 sps265;
  qv::PPS_265 pps265;
  qv::CVPS vps;
  qv::ReferenceProfile avc, hevc;
  std::string path;

  Profiles() {
    sps.seq_parameter_set_id = 0;
    sps.separate_colour_plane_flag = 0;
    sps.log2_max_frame_num_minus4 = 0;
    sps.pic_order_cnt_type = 0;
    sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
    sps.frame_mbs_only_flag = 1;
    pps.pic_parameter_set_id = 0;
    pps.bottom_field_pic_order_in_frame_present_flag = 0;
    avc.videoKind = std::string(qv::AVC1_VIDEO_CODER_FORMAT);
    avc.audioKind = std::string(qv::SOWT_AUDIO_CODER_FORMAT);
    avc.lengthSize = 4;
    avc.sps = &sps;
    avc.pps = &pps;

    sps265.nuh_layer_id = 0;
    sps265.sps_seq_parameter_set_id = 0;
    sps265.pic_width_in_luma_samples = 320;
    sps265.pic_height_in_luma_samples = 240;
    sps265.separate_colour_plane_flag = 0;
    sps265.ChromaArrayType = 1;
    sps265.log2_max_pic_order_cnt_lsb_minus4 = 4;
    sps265.PicSizeInCtbsY = 20;
    sps265.PicHeightInCtbsY = 4;
    sps265.num_short_term_ref_pic_sets = 2;
    sps265.long_term_ref_pics_present_flag = 1;
    sps265.num_long_term_ref_pics_sps = 2;
    sps265.sps_temporal_mvp_enabled_flag = 1;
    sps265.sample_adaptive_offset_enabled_flag = 1;
    pps265.dependent_slice_segments_enabled_flag = 1;
    pps265.num_extra_slice_header_bits = 0;
    pps265.output_flag_present_flag = 0;
    pps265.entropy_coding_sync_enabled_flag = 1;
    pps265.tiles_enabled_flag = 0;
    pps265.slice_segment_header_extension_present_flag = 1;
    hevc.videoKind = std::string(qv::HVC1_VIDEO_CODER_FORMAT);
    hevc.audioKind = std::string(qv::TWOS_AUDIO_CODER_FORMAT);
    hevc.lengthSize = 4;
    hevc.sps265 = &sps265;
    hevc.pps265 = &pps265;
    hevc.vps = &vps;

    char name[] = "/tmp/fuzz_analyze_XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
  }
  ~Profiles() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Profiles p;
  if (size < 1) return 0;
  FILE* f = std::fopen(p.path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);
  qv::CRepairMOV engine;
  engine.AnalyzeWith((data[0] & 1) ? p.hevc : p.avc, p.path);
  // Every sample lies inside the file.
  for (const auto& s : engine.VideoSamples())
    if (s.offset + s.size > size - 1) std::abort();
  return 0;
}
