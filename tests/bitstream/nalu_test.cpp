#include "bitstream/CNALU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CSliceHeader.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "bitstream/SliceHeader_265.h"
#include "tests/bitstream/BitWriter.h"
#include "tests/bitstream/ParameterSetSamples.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

using test::BitWriter;
using Bytes = std::vector<uint8_t>;

// A window as the scan hands it over: length prefix, then the unit's bytes, cut
// to at most 50 bytes and copied to a block of exactly that size.
Bytes Window(uint32_t length, int lengthSize, const Bytes& unit, size_t maxBytes = 50) {
  Bytes w;
  for (int i = lengthSize - 1; i >= 0; --i) w.push_back(uint8_t(length >> (8 * i)));
  w.insert(w.end(), unit.begin(), unit.end());
  if (w.size() > maxBytes) w.resize(maxBytes);
  return w;
}

// Unit bytes of the given size with a header byte and filler that is not a
// valid slice header (only used for non-slice types).
Bytes Unit(std::initializer_list<uint8_t> header, size_t size = 20) {
  Bytes u(header);
  u.resize(size, 0x80);
  return u;
}

struct H264Refs {
  CSPS sps{test::kSpsHigh320.data(), test::kSpsHigh320.size()};
  CPPS pps{test::kPpsHigh320.data(), test::kPpsHigh320.size()};
  bool Accepts(CNALU& n, const Bytes& w, int lengthSize = 4) {
    return n.Parse(w.data(), w.size(), lengthSize, &sps, &pps);
  }
};

// Non-IDR slice against kSpsHigh320: first_mb_in_slice 0, P, pps 0, frame_num 3,
// poc lsb, slice_qp_delta.
Bytes PSlice(uint8_t header = 0x41) {
  return BitWriter({header}).Ue(0).Ue(0).Ue(0).U(4, 3).U(6, 6).U(1, 0).Se(2).Finish();
}

TEST(CNALU, H264SizeLimitOfNonSliceUnits) {
  H264Refs r;
  CNALU n;
  struct Case { uint8_t header; uint32_t total; bool accepted; };
  for (Case c : {Case{0x06, 800, true}, Case{0x06, 801, false}, Case{0x09, 800, true}, Case{0x09, 801, false},
                 Case{0x68, 801, false}, Case{0x67, 801, false}, Case{0x41, 5000, true},
                 Case{0x41, 2'500'000, true}}) {
    Bytes unit = c.header == 0x41 ? PSlice() : c.header == 0x67 ? test::kSpsHigh320 : Unit({c.header});
    EXPECT_EQ(r.Accepts(n, Window(c.total - 4, 4, unit)), c.accepted) << int(c.header) << " " << c.total;
    if (c.accepted) {
      EXPECT_EQ(n.totalSize, c.total);
    }
  }
  // A length that wraps the 32-bit total size to 0 is rejected.
  EXPECT_FALSE(r.Accepts(n, Window(0xFFFFFFFCu, 4, Unit({0x06}))));
}

// An SEI beyond the size limit is named for the caller's check of its
// messages only when the limit is all its header fails.
TEST(CNALU, LongSeiSizeNamesOnlySeiBeyondTheLimit) {
  struct Case {
    Bytes header;
    bool hevc;
    uint32_t total;
    uint32_t expected;
  } cases[] = {
      {{0x06}, false, 2300, 2300}, {{0x06}, false, 800, 0},  // within the limit: the parser decides
      {{0x26}, false, 2300, 0},                              // nal_ref_idc 1
      {{0x09}, false, 2300, 0},    {{0x86}, false, 2300, 0},  // a delimiter; the forbidden bit
      {{0x4E, 0x01}, true, 2300, 2300}, {{0x50, 0x01}, true, 2300, 2300},  // prefix and suffix SEI
      {{0x4E, 0x00}, true, 2300, 0},                                       // temporal id 0
      {{0x4E, 0x09}, true, 2300, 0},                                       // layer 1
      {{0x40, 0x01}, true, 2300, 0},                                       // a VPS
  };
  for (const Case& c : cases) {
    const Bytes w = Window(c.total - 4, 4, c.header);
    EXPECT_EQ(LongSeiSize(w.data(), w.size(), 4, c.hevc, 0), c.expected) << int(c.header[0]) << " " << c.total;
  }
}

TEST(CNALU, SeiMessagesMustFillTheUnit) {
  // Type 5 (user data unregistered) of 300 bytes: the size in two bytes,
  // 255 + 45; then the stop bit.
  Bytes ok = {0x05, 0xFF, 0x2D};
  ok.resize(ok.size() + 300, 0x41);
  ok.push_back(0x80);
  EXPECT_TRUE(SeiMessagesFill(ok.data(), ok.size()));
  Bytes two = ok;  // a second message, a 1-byte one
  two.insert(two.end() - 1, {0x06, 0x01, 0x7F});
  EXPECT_TRUE(SeiMessagesFill(two.data(), two.size()));
  Bytes shorter(ok.begin(), ok.end() - 2);  // the payload runs past the end
  shorter.push_back(0x80);
  EXPECT_FALSE(SeiMessagesFill(shorter.data(), shorter.size()));
  Bytes longer = ok;  // a stray byte after the stop bit
  longer.push_back(0x00);
  EXPECT_FALSE(SeiMessagesFill(longer.data(), longer.size()));
  Bytes noStop(ok.begin(), ok.end() - 1);
  noStop.push_back(0x81);
  EXPECT_FALSE(SeiMessagesFill(noStop.data(), noStop.size()));
  const Bytes empty = {0x80};
  EXPECT_FALSE(SeiMessagesFill(empty.data(), empty.size()));
  // The payload size counts the bytes without emulation prevention.
  Bytes escaped = {0x05, 0x04, 0x00, 0x00, 0x03, 0x01, 0x02, 0x80};
  EXPECT_TRUE(SeiMessagesFill(escaped.data(), escaped.size()));
}

TEST(CNALU, H264ReferencePriorityAndTypeRules) {
  H264Refs r;
  CNALU n;
  struct Case { uint8_t header; bool accepted; };
  // header = forbidden bit | nal_ref_idc << 5 | type
  for (Case c : {Case{0x05 | 0x60, false},  // IDR needs a non-zero nal_ref_idc: tested below with a real slice
                 Case{0x08, false}, Case{0x28, true},    // PPS: ref 0 rejected, ref 1 accepted
                 Case{0x07, false},                      // SPS with ref 0
                 Case{0x06, true}, Case{0x26, false},    // SEI: ref 0 only
                 Case{0x09, true}, Case{0x29, false},    // AUD: ref 0 only
                 Case{0x89, false},                      // forbidden bit
                 Case{0x02, false}, Case{0x03, false}, Case{0x04, false}, Case{0x0a, false}, Case{0x0c, false},
                 Case{0x14, false}, Case{0x1f, false}}) {
    Bytes unit = (c.header & 0x1f) == 8 ? test::kPpsHigh320 : Unit({c.header});
    unit[0] = c.header;
    EXPECT_EQ(r.Accepts(n, Window(uint32_t(unit.size()), 4, unit)), c.accepted) << std::hex << int(c.header);
  }
  // Slices: a P slice is fine with nal_ref_idc 0; an IDR with nal_ref_idc 0 is not.
  EXPECT_TRUE(r.Accepts(n, Window(300, 4, PSlice(0x01))));
  EXPECT_EQ(n.nal_ref_idc, 0);
  Bytes idr = BitWriter({0x65}).Ue(0).Ue(7).Ue(0).U(4, 0).Ue(0).U(6, 0).U(1, 0).U(1, 0).Se(-12).Finish();
  EXPECT_TRUE(r.Accepts(n, Window(300, 4, idr)));
  idr[0] = 0x05;
  EXPECT_FALSE(r.Accepts(n, Window(300, 4, idr)));
}

TEST(CNALU, H264IdrSliceMustBeIntra) {
  H264Refs r;
  CNALU n;
  for (int sliceType = 0; sliceType <= 10; ++sliceType) {
    Bytes idr = BitWriter({0x65}).Ue(0).Ue(sliceType).Ue(0).U(4, 0).Ue(0).U(6, 0).U(2, 0).Se(0).Finish();
    bool intra = sliceType == 2 || sliceType == 4 || sliceType == 7 || sliceType == 9;
    EXPECT_EQ(r.Accepts(n, Window(400, 4, idr)), intra) << sliceType;
    Bytes p = BitWriter({0x41}).Ue(0).Ue(sliceType).Ue(0).U(4, 0).U(6, 0).Se(0).Finish();
    EXPECT_EQ(r.Accepts(n, Window(400, 4, p)), sliceType <= 9) << sliceType;
  }
}

TEST(CNALU, H264InStreamSpsMustNameTheReferenceId) {
  H264Refs r;
  CNALU n;
  EXPECT_TRUE(r.Accepts(n, Window(uint32_t(test::kSpsMain1080.size()), 4, test::kSpsMain1080)));
  ASSERT_TRUE(n.sps);
  EXPECT_EQ(n.sps->profile_idc, 77);  // other values may differ
  Bytes other = BitWriter({0x67, 100, 0, 13}).Ue(1).Ue(1).Ue(0).Ue(0).U(2, 0).Ue(0).Ue(0).Ue(2).Ue(1).Finish();
  EXPECT_FALSE(r.Accepts(n, Window(uint32_t(other.size()), 4, other)));
  EXPECT_FALSE(n.sps);
  CNALU m;
  EXPECT_FALSE(m.Parse(test::kSpsMain1080.data(), 0, 4, nullptr, nullptr));
}

TEST(CNALU, H264PpsIsKeptAsPayload) {
  H264Refs r;
  CNALU n;
  ASSERT_TRUE(r.Accepts(n, Window(uint32_t(test::kPpsHigh444.size()), 4, test::kPpsHigh444)));
  ASSERT_TRUE(n.pps);
  EXPECT_EQ(n.pps->chroma_qp_index_offset, 4);
  EXPECT_EQ(n.frame_num, -1);
  EXPECT_EQ(n.slice_type, -1);
  EXPECT_EQ(n.firstUnit, -1);
}

TEST(CNALU, LengthFieldSizes) {
  H264Refs r;
  CNALU n;
  Bytes slice = PSlice();
  for (int ls : {1, 2, 3, 4}) {
    ASSERT_TRUE(r.Accepts(n, Window(200, ls, slice), ls)) << ls;
    EXPECT_EQ(n.totalSize, 200u + uint32_t(ls));
    EXPECT_EQ(n.nal_unit_type, 1);
    EXPECT_EQ(n.frame_num, 3);
  }
  for (int ls : {0, 5, -1}) EXPECT_FALSE(r.Accepts(n, Window(200, 4, slice), ls)) << ls;
}

TEST(CNALU, H264SliceWindowEndingAfterFrameNum) {
  // log2_max_frame_num_minus4 = 1: first_mb_in_slice, slice_type and
  // pic_parameter_set_id (one bit each) and the 5-bit frame_num fill one byte.
  Bytes spsBytes = BitWriter({0x67, 66, 0, 30}).Ue(0).Ue(1).Ue(2).Ue(1).U(1, 0).Ue(19).Ue(14).U(1, 1).U(1, 1)
                       .U(1, 0).U(1, 0).Finish();
  CSPS sps(spsBytes.data(), spsBytes.size());
  ASSERT_EQ(sps.log2_max_frame_num_minus4, 1);
  CPPS pps(test::kPpsHigh320.data(), test::kPpsHigh320.size());
  Bytes w = Window(5000, 4, {0x41, 0xF5});  // 1 1 1 10101
  CNALU n;
  ASSERT_TRUE(n.Parse(w.data(), w.size(), 4, &sps, &pps));
  EXPECT_EQ(n.frame_num, 21);
  EXPECT_EQ(n.slice_type, 0);
  EXPECT_EQ(n.firstUnit, 0);
  ASSERT_TRUE(n.sliceHeader);
  EXPECT_EQ(n.sliceHeader->slice_qp_delta, -1);
  // One bit short of frame_num: rejected.
  Bytes cut = Window(5000, 4, {0x41, 0xF5});
  CSPS longer = sps;
  longer.log2_max_frame_num_minus4 = 2;
  EXPECT_FALSE(n.Parse(cut.data(), cut.size(), 4, &longer, &pps));
}

TEST(CNALU, H264UnitMustHoldItsHeader) {
  H264Refs r;
  CNALU n;
  const Bytes slice = PSlice();
  // Four zero bytes and then a small big-endian PCM value (0x01f2): a length of
  // 0 whose "header byte" 0x01 and "slice header" are the bytes that follow.
  const Bytes pcm{0x00, 0x00, 0x00, 0x00, 0x01, 0xF2, 0x01, 0xF2, 0x03, 0xD5, 0x03, 0xD5, 0x05, 0x9B, 0x05, 0x9B};
  EXPECT_FALSE(r.Accepts(n, pcm));
  EXPECT_FALSE(r.Accepts(n, Window(0, 4, slice)));
  // A slice of only its header byte: the slice header would come from the next unit.
  EXPECT_FALSE(r.Accepts(n, Window(1, 4, slice)));
  // One byte after the header holds first_mb_in_slice, slice_type,
  // pic_parameter_set_id and the 4-bit frame_num of this SPS.
  ASSERT_TRUE(r.Accepts(n, Window(2, 4, slice)));
  EXPECT_EQ(n.frame_num, 3);
  EXPECT_EQ(n.totalSize, 6u);
}

struct H265Refs {
  CVPS vps;
  SPS_265 sps;
  PPS_265 pps;
  H265Refs() {
    vps.Parse(test::kVps1080.data(), test::kVps1080.size());
    sps.Parse(test::kSps1080.data(), test::kSps1080.size(), 1920, 1080);
    pps.Parse(test::kPps1080.data(), test::kPps1080.size(), &sps);
  }
  bool Accepts(CNALU& n, const Bytes& w, int lengthSize = 4) {
    return n.Parse(w.data(), w.size(), lengthSize, &sps, &pps, &vps);
  }
};

// A first slice segment of the given type: first_slice_segment_in_pic_flag 1,
// (no_output_of_prior_pics_flag for IRAP types), pps id 0, then with entropy
// sync on, num_entry_point_offsets 0.
Bytes Slice265(int type, int layer = 0, int tid = 1) {
  BitWriter w({uint8_t((type << 1) | (layer >> 5)), uint8_t(((layer & 31) << 3) | tid)});
  w.U(1, 1);
  if (type >= 16 && type <= 23) w.U(1, 0);
  return w.Ue(0).Ue(0).Finish();
}

TEST(CNALU, H265TypesKindsAndSizes) {
  H265Refs r;
  CNALU n;
  struct Case { int type; uint32_t total; bool accepted; const char* kind; };
  for (Case c : {Case{1, 5000, true, "Slice"}, Case{19, 30000, true, "Slice"}, Case{21, 900, true, "Slice"},
                 Case{9, 100, true, "Slice"}, Case{10, 100, false, ""}, Case{15, 100, false, ""},
                 Case{22, 100, false, ""}, Case{31, 100, false, ""}, Case{35, 800, true, "AUD"},
                 Case{35, 801, false, ""}, Case{36, 7, true, ""}, Case{36, 6, false, ""}, Case{37, 10, false, ""},
                 Case{38, 10, false, ""}, Case{39, 800, true, "SEI"}, Case{40, 801, false, ""},
                 Case{41, 10, false, ""}, Case{47, 10, false, ""}, Case{48, 1000, true, "Unspecified"},
                 Case{62, 1001, false, ""}, Case{63, 1000, true, ""}, Case{63, 6, false, ""}}) {
    Bytes unit = c.type <= 21 ? Slice265(c.type) : Unit({uint8_t(c.type << 1), 0x01});
    ASSERT_EQ(r.Accepts(n, Window(c.total - 4, 4, unit)), c.accepted) << c.type << " " << c.total;
    if (c.accepted) {
      EXPECT_EQ(n.kindName, c.kind) << c.type;
      EXPECT_EQ(n.nal_unit_type, c.type);
      EXPECT_EQ(n.nal_ref_idc, -1);
      EXPECT_EQ(n.firstUnit, c.type <= 21 ? 1 : -1);
    }
  }
}

TEST(CNALU, H265HeaderRules) {
  H265Refs r;
  CNALU n;
  EXPECT_TRUE(r.Accepts(n, Window(500, 4, Slice265(1, 0, 1))));
  EXPECT_EQ(n.nuh_temporal_id_plus1, 1);
  EXPECT_TRUE(r.Accepts(n, Window(500, 4, Slice265(1, 0, 7))));
  EXPECT_FALSE(r.Accepts(n, Window(500, 4, Slice265(1, 0, 0))));   // temporal id 0
  EXPECT_FALSE(r.Accepts(n, Window(500, 4, Slice265(1, 1, 1))));   // layer 1, reference layer 0
  EXPECT_FALSE(r.Accepts(n, Window(500, 4, Slice265(1, 32, 1))));  // layer from the first byte's low bit
  Bytes forbidden = Slice265(1);
  forbidden[0] |= 0x80;
  EXPECT_FALSE(r.Accepts(n, Window(500, 4, forbidden)));
  // The reference SPS's layer is the yardstick.
  r.sps.nuh_layer_id = 1;
  EXPECT_TRUE(r.Accepts(n, Window(500, 4, Slice265(1, 1, 1))));
  EXPECT_EQ(n.nuh_layer_id, 1);
  // Without a VPS nothing is accepted under the H.265 rules.
  EXPECT_FALSE(n.Parse(Window(500, 4, Slice265(1, 1, 1)).data(), 50, 4, &r.sps, &r.pps, nullptr));
}

TEST(CNALU, H265SlicePpsIdAbove63Fails) {
  H265Refs r;
  CNALU n;
  Bytes s = BitWriter({0x02, 0x01}).U(1, 1).Ue(64).Ue(0).Finish();
  EXPECT_FALSE(r.Accepts(n, Window(500, 4, s)));
  s = BitWriter({0x02, 0x01}).U(1, 1).Ue(63).Ue(0).Finish();
  EXPECT_TRUE(r.Accepts(n, Window(500, 4, s)));
}

TEST(CNALU, H265ParameterSetsInStream) {
  H265Refs r;
  CNALU n;
  ASSERT_TRUE(r.Accepts(n, Window(uint32_t(test::kSps1080.size()), 4, test::kSps1080)));
  EXPECT_EQ(n.kindName, "SPS");
  ASSERT_TRUE(n.sps265);
  EXPECT_EQ(n.sps265->pic_height_in_luma_samples, 1088);
  ASSERT_TRUE(r.Accepts(n, Window(uint32_t(test::kPps1080.size()), 4, test::kPps1080)));
  EXPECT_EQ(n.kindName, "PPS");
  ASSERT_TRUE(r.Accepts(n, Window(uint32_t(test::kVps1080.size()), 4, test::kVps1080)));
  EXPECT_EQ(n.kindName, "VPS");
  // A VPS or PPS is accepted whatever its parse says.
  ASSERT_TRUE(r.Accepts(n, Window(40, 4, Unit({0x40, 0x01}, 8))));
  EXPECT_TRUE(n.vps);
  // An SPS of another size or another id is not.
  SPS_265 small;
  ASSERT_EQ(small.Parse(test::kSps444.data(), test::kSps444.size(), 320, 240), 1);
  EXPECT_FALSE(r.Accepts(n, Window(uint32_t(test::kSps444.size()), 4, test::kSps444)));
  EXPECT_FALSE(n.sps265);
  r.sps.sps_seq_parameter_set_id = 1;
  EXPECT_FALSE(r.Accepts(n, Window(uint32_t(test::kSps1080.size()), 4, test::kSps1080)));
}

// Every cut of a window down to 0 bytes, as a block of exactly that size: no
// read past it (checked by the address sanitizer build).
TEST(CNALU, ShortWindowsNeverReadPastTheirEnd) {
  H264Refs r264;
  H265Refs r265;
  std::vector<Bytes> units264 = {test::kSpsHigh320, test::kPpsHigh320, PSlice(), Unit({0x06})};
  std::vector<Bytes> units265 = {test::kVps1080, test::kSps1080, test::kPps1080, Slice265(19), Slice265(1),
                                 Unit({0x48, 0x01})};
  CNALU n;
  for (const Bytes& u : units264) {
    Bytes full = Window(uint32_t(u.size()), 4, u);
    for (size_t len = 0; len <= full.size(); ++len) {
      Bytes w(full.begin(), full.begin() + len);
      bool ok = n.Parse(w.empty() ? nullptr : w.data(), w.size(), 4, &r264.sps, &r264.pps);
      if (len < 5) {
        EXPECT_FALSE(ok);
      }
    }
  }
  for (const Bytes& u : units265) {
    Bytes full = Window(uint32_t(u.size()), 4, u);
    for (size_t len = 0; len <= full.size(); ++len) {
      Bytes w(full.begin(), full.begin() + len);
      bool ok = n.Parse(w.empty() ? nullptr : w.data(), w.size(), 4, &r265.sps, &r265.pps, &r265.vps);
      if (len < 6) {
        EXPECT_FALSE(ok);
      }
    }
  }
}

// ---- Streams made by ffmpeg, walked unit by unit as the scan does ----

std::vector<Bytes> SplitAnnexB(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<Bytes> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    while (k + 1 < starts.size() && end > starts[k] && s[end - 1] == 0) --end;  // zero byte of a 4-byte start code
    units.emplace_back(s.begin() + long(starts[k]), s.begin() + long(end));
  }
  return units;
}

// Values of the named trace element, in order, from `ffmpeg -bsf:v trace_headers`.
std::vector<int> TraceValues(const std::string& trace, const std::string& name) {
  std::vector<int> v;
  std::regex line("\\] +[0-9]+ +" + name + " +[01]+ = (-?[0-9]+)");
  std::istringstream in(trace);
  std::string l;
  std::smatch m;
  while (std::getline(in, l))
    if (std::regex_search(l, m, line)) v.push_back(std::stoi(m[1]));
  return v;
}

struct EncodedStream {
  std::vector<Bytes> units;
  std::string trace;
};

EncodedStream Encode(const test::TempDir& dir, const std::vector<std::string>& codecArgs, const std::string& format) {
  const std::string out = (dir / ("stream." + format)).string();
  std::vector<std::string> args = {"ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                   "testsrc=size=320x240:rate=25", "-t", "0.4", "-pix_fmt", "yuv420p"};
  args.insert(args.end(), codecArgs.begin(), codecArgs.end());
  args.insert(args.end(), {"-f", format, out});
  EncodedStream e;
  if (test::RunProcess(args).exitCode != 0) return e;
  e.units = SplitAnnexB(test::ReadWholeFile(out));
  e.trace = test::RunProcess({"ffmpeg", "-v", "trace", "-i", out, "-c", "copy", "-bsf:v", "trace_headers", "-f",
                              "null", "-"})
                .err;
  return e;
}

// Length-prefixed media data as in an mdat, with the file offset of each unit.
Bytes ToMediaData(const std::vector<Bytes>& units, std::vector<size_t>& offsets) {
  Bytes md;
  for (const Bytes& u : units) {
    offsets.push_back(md.size());
    Bytes w = Window(uint32_t(u.size()), 4, u, SIZE_MAX);
    md.insert(md.end(), w.begin(), w.end());
  }
  return md;
}

// The window at a position: 50 bytes, fewer at the end, in a block of its own.
Bytes WindowAt(const Bytes& md, size_t p) {
  return Bytes(md.begin() + long(p), md.begin() + long(std::min(md.size(), p + 50)));
}

TEST(CNALU, AcceptsEveryUnitOfAnX264Stream) {
  ASSERT_TRUE(test::HaveProgram("ffmpeg")) << "ffmpeg is needed to judge this test";
  test::TempDir dir;
  EncodedStream e = Encode(dir, {"-c:v", "libx264", "-threads", "1"}, "h264");
  ASSERT_GE(e.units.size(), 5u);
  ASSERT_EQ(e.units[0][0] & 0x1f, 7);
  ASSERT_EQ(e.units[1][0] & 0x1f, 8);
  CSPS sps(e.units[0].data(), e.units[0].size());
  CPPS pps(e.units[1].data(), e.units[1].size());
  std::vector<int> firstMb = TraceValues(e.trace, "first_mb_in_slice");
  std::vector<int> sliceType = TraceValues(e.trace, "slice_type");
  std::vector<int> frameNum = TraceValues(e.trace, "frame_num");
  ASSERT_FALSE(sliceType.empty());

  std::vector<size_t> offsets;
  Bytes md = ToMediaData(e.units, offsets);
  size_t slices = 0;
  CNALU n;
  for (size_t i = 0; i < e.units.size(); ++i) {
    Bytes w = WindowAt(md, offsets[i]);
    ASSERT_TRUE(n.Parse(w.data(), w.size(), 4, &sps, &pps)) << "unit " << i;
    EXPECT_EQ(n.totalSize, e.units[i].size() + 4);
    EXPECT_EQ(n.nal_unit_type, e.units[i][0] & 0x1f);
    if (n.nal_unit_type == 1 || n.nal_unit_type == 5) {
      ASSERT_LT(slices, sliceType.size());
      EXPECT_EQ(n.firstUnit, firstMb[slices]) << "slice " << slices;
      EXPECT_EQ(n.slice_type, sliceType[slices]) << "slice " << slices;
      EXPECT_EQ(n.frame_num, frameNum[slices]) << "slice " << slices;
      ++slices;
    }
  }
  EXPECT_EQ(slices, sliceType.size());
  EXPECT_TRUE(std::find(sliceType.begin(), sliceType.end(), 6) != sliceType.end()) << "expected B slices";
}

TEST(CNALU, AcceptsEveryUnitOfAnX265Stream) {
  ASSERT_TRUE(test::HaveProgram("ffmpeg")) << "ffmpeg is needed to judge this test";
  test::TempDir dir;
  EncodedStream e = Encode(dir, {"-c:v", "libx265", "-x265-params", "info=0:log-level=error:pools=none:frame-threads=1"},
                           "hevc");
  ASSERT_GE(e.units.size(), 5u);
  ASSERT_EQ(e.units[0][0] >> 1, 32);
  ASSERT_EQ(e.units[1][0] >> 1, 33);
  ASSERT_EQ(e.units[2][0] >> 1, 34);
  CVPS vps;
  SPS_265 sps;
  PPS_265 pps;
  vps.Parse(e.units[0].data(), e.units[0].size());
  ASSERT_EQ(sps.Parse(e.units[1].data(), e.units[1].size(), 320, 240), 1);
  ASSERT_EQ(pps.Parse(e.units[2].data(), e.units[2].size(), &sps), 1);
  std::vector<int> firstSlice = TraceValues(e.trace, "first_slice_segment_in_pic_flag");
  ASSERT_FALSE(firstSlice.empty());

  std::vector<size_t> offsets;
  Bytes md = ToMediaData(e.units, offsets);
  size_t slices = 0;
  CNALU n;
  for (size_t i = 0; i < e.units.size(); ++i) {
    Bytes w = WindowAt(md, offsets[i]);
    const int type = e.units[i][0] >> 1;
    ASSERT_TRUE(n.Parse(w.data(), w.size(), 4, &sps, &pps, &vps)) << "unit " << i << " type " << type;
    EXPECT_EQ(n.totalSize, e.units[i].size() + 4);
    EXPECT_EQ(n.nal_unit_type, type);
    if (type <= 21) {
      EXPECT_EQ(n.kindName, "Slice");
      ASSERT_LT(slices, firstSlice.size());
      EXPECT_EQ(n.firstUnit, firstSlice[slices]);
      ++slices;
    }
  }
  EXPECT_EQ(slices, firstSlice.size());
}

}  // namespace
}  // namespace qv
