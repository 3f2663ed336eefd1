/*
 * Builds one ordered JSON document from the parsed container and renders that same document as
 * text, so both output forms carry the same fields in the same order. DescribeModel gathers the
 * top-level fields and calls a helper for each track and parameter set; FormatModelText then walks
 * the finished document without touching the container. Many absent parts become null, which the
 * text shows as a dash, while some counts and ids fall back to 0 and other keys are left out.
 */
#include "cli/InfoPrinter.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "cli/JsonNames.h"
#include "container/AtomModel.h"

namespace qv::cli {

using json = nlohmann::ordered_json;  // keeps the order the printer chose

namespace {

// Takes the most significant byte first: 0x61766331 gives "avc1". Bytes outside printable ASCII
// become a dot, so the result is always four characters of valid UTF-8.
std::string FourCCText(uint32_t v) {
  std::string s;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = char((v >> shift) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '.';
  }
  return s;
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

// Rates can be infinite (zero duration) or not a number; JSON has neither.
json Number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

json DescribeTrack(const CTrak& t, size_t index) {
  json j;
  j["index"] = index;
  j["kind"] = t.kind;
  j["coderFormat"] = t.coderFormat;
  // A track without a header is given id 0.
  j["trackId"] = t.tkhd ? t.tkhd->trackId : 0;
  j["mediaTimeScale"] = t.mediaTimeScale;
  j["mediaDuration"] = t.mediaDuration;
  j["trackDuration"] = t.trackDuration;
  j["sampleCount"] = t.sampleCount;
  j["firstSampleDuration"] = t.firstSampleDuration;
  j["rate"] = Number(t.rate);
  if (const CStsd* stsd = t.Stsd()) {
    j["entryCount"] = stsd->entryCount;
    // An audio entry is looked for only when there is no video entry; with neither, the sample
    // entry keys are left out.
    if (const auto* v = stsd->FirstVideoEntry()) {
      j["sampleEntry"] = FourCCText(v->type);
      j["width"] = v->width;
      j["height"] = v->height;
      j["nalLengthSize"] = stsd->NalLengthSize();
    } else if (const auto* a = stsd->FirstAudioEntry()) {
      j["sampleEntry"] = FourCCText(a->type);
      j["channelCount"] = a->channelCount;
      j["sampleSizeBits"] = a->sampleSizeBits;
      // The rate is 16.16 fixed point, so the shift keeps the whole hertz: 0xAC440000 gives 44100.
      j["sampleRate"] = a->sampleRate >> 16;
      if (const auto* dsi = a->DecoderSpecificInfo()) j["decoderSpecificInfo"] = Hex(*dsi);
    }
  }
  // Each level may be absent; without a sample table these four keys are left out.
  if (const CStbl* stbl = t.mdia && t.mdia->minf ? t.mdia->minf->stbl.get() : nullptr) {
    // Null differs from 0 here: in a track without an stss box every sample is a sync sample,
    // while an empty box lists none.
    j["syncSampleCount"] = stbl->stss ? json(stbl->stss->syncSamples.size()) : json(nullptr);
    j["compositionOffsetEntries"] = stbl->ctts ? json(stbl->ctts->entryCount) : json(nullptr);
    j["chunkCount"] = stbl->stco ? stbl->stco->entryCount : 0;
    j["chunkOffsetType"] = stbl->stco ? FourCCText(stbl->stco->type) : std::string();
  }
  return j;
}

json DescribeSps(const SequenceParameterSetRef& ref) {
  if (const CSPS* s = ref.avc) {
    json j = {{"seqParameterSetId", s->seq_parameter_set_id},
              {"profileIdc", s->profile_idc},
              {"levelIdc", s->level_idc},
              {"log2MaxFrameNumMinus4", s->log2_max_frame_num_minus4},
              {"picOrderCntType", s->pic_order_cnt_type},
              {"frameMbsOnlyFlag", s->frame_mbs_only_flag}};
    // The size is given only when all three elements are non-negative, since a negative one would
    // yield a meaningless product.
    if (s->pic_width_in_mbs_minus1 >= 0 && s->pic_height_in_map_units_minus1 >= 0 && s->frame_mbs_only_flag >= 0) {
      j["codedWidth"] = (s->pic_width_in_mbs_minus1 + 1) * 16;
      // Map units count double when the flag is 0: 67 with the flag at 1 gives 1 * 68 * 16 = 1088,
      // and 33 with the flag at 0 gives 2 * 34 * 16 = 1088. Cropping is not applied, so this is
      // the coded height.
      j["codedHeight"] = (2 - s->frame_mbs_only_flag) * (s->pic_height_in_map_units_minus1 + 1) * 16;
    }
    return j;
  }
  if (const SPS_265* s = ref.hevc) {
    return {{"seqParameterSetId", s->sps_seq_parameter_set_id},
            {"videoParameterSetId", s->sps_video_parameter_set_id},
            {"chromaFormatIdc", s->chroma_format_idc},
            {"codedWidth", s->pic_width_in_luma_samples},
            {"codedHeight", s->pic_height_in_luma_samples},
            {"log2MaxPicOrderCntLsbMinus4", s->log2_max_pic_order_cnt_lsb_minus4}};
  }
  return nullptr;
}

json DescribePps(const PictureParameterSetRef& ref) {
  if (const CPPS* p = ref.avc)
    return {{"picParameterSetId", p->pic_parameter_set_id},
            {"seqParameterSetId", p->seq_parameter_set_id},
            {"entropyCodingModeFlag", p->entropy_coding_mode_flag},
            {"bottomFieldPicOrderInFramePresentFlag", p->bottom_field_pic_order_in_frame_present_flag}};
  if (const PPS_265* p = ref.hevc)
    return {{"picParameterSetId", p->pps_pic_parameter_set_id}, {"seqParameterSetId", p->pps_seq_parameter_set_id}};
  return nullptr;
}

json DescribeVps(const CVPS* v) {
  if (!v) return nullptr;
  return {{"videoParameterSetId", v->vps_video_parameter_set_id},
          {"maxSubLayersMinus1", v->vps_max_sub_layers_minus1},
          {"numLayerSetsMinus1", v->vps_num_layer_sets_minus1}};
}

}  // namespace

json DescribeModel(const GFile& file, const std::string& path) {
  json j;
  PutName(j, "file", path);
  const CMoov* moov = file.GetMovie();
  j["usableMovie"] = moov != nullptr;
  j["trackCount"] = file.GetTrackCount();
  if (moov && moov->mvhd) j["movie"] = {{"timeScale", moov->mvhd->timeScale}, {"duration", moov->mvhd->duration}};
  // Without a movie this stays an empty array rather than null, so a reader can loop over it
  // either way.
  json tracks = json::array();
  if (moov)
    for (size_t i = 0; i < moov->tracks.size(); ++i) tracks.push_back(DescribeTrack(*moov->tracks[i], i));
  j["tracks"] = tracks;
  j["nalLengthSize"] = file.GetNalLengthSize();
  j["sps"] = DescribeSps(file.GetSequenceParameterSet());
  j["pps"] = DescribePps(file.GetPictureParameterSet());
  j["vps"] = DescribeVps(file.GetVideoParameterSet());
  j["videoRate"] = Number(file.GetVideoRate());
  j["audioRate"] = Number(file.GetAudioRate());
  j["videoTimeScale"] = file.GetVideoTimeScale();
  j["audioTimeScale"] = file.GetAudioTimeScale();
  const auto* dsi = file.GetAudioDecoderSpecificInfo();
  j["audioSpecificConfig"] = dsi ? json(Hex(*dsi)) : json(nullptr);
  if (const CMdat* m = file.GetMdat())
    j["mdat"] = {{"type", FourCCText(m->type)}, {"size", m->size}, {"blockStart", m->blockStart}};
  else
    j["mdat"] = nullptr;
  if (const CFtyp* f = file.GetFileType())
    j["ftyp"] = {{"size", f->size}, {"type", FourCCText(f->type)}, {"majorBrand", FourCCText(f->majorBrand)}};
  else
    j["ftyp"] = nullptr;
  return j;
}

namespace {
// Prints one value and recurses into containers with two more spaces of indent. Array elements
// take their position as key, so the first track appears as "[0]:" under "tracks:".
void FormatValue(std::ostringstream& out, const json& v, const std::string& indent, const std::string& key) {
  if (v.is_object()) {
    out << indent << key << ":\n";
    for (auto it = v.begin(); it != v.end(); ++it) FormatValue(out, it.value(), indent + "  ", it.key());
  } else if (v.is_array()) {
    out << indent << key << ": " << (v.empty() ? "none" : "") << "\n";
    size_t i = 0;
    for (const auto& e : v) FormatValue(out, e, indent + "  ", "[" + std::to_string(i++) + "]");
  } else if (v.is_string()) {
    out << indent << key << ": " << v.get<std::string>() << "\n";
  } else if (v.is_null()) {
    out << indent << key << ": -\n";
  } else {
    // Numbers and booleans end up here, written as JSON writes them.
    out << indent << key << ": " << DumpJson(v) << "\n";
  }
}
}  // namespace

std::string FormatModelText(const json& model) {
  std::ostringstream out;
  // The top level is walked here rather than in FormatValue, which would need a key for the whole
  // document and would indent everything below it.
  for (auto it = model.begin(); it != model.end(); ++it) FormatValue(out, it.value(), "", it.key());
  return out.str();
}

}  // namespace qv::cli
