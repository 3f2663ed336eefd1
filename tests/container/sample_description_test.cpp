// Sample descriptions and decoder configuration records from byte arrays.
#include <gtest/gtest.h>

#include <cstring>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "container/AtomModel.h"
#include "tests/container/AtomBytes.h"

namespace qv {
namespace {

using test::Atom;
using test::Bytes;
using test::Cat;

Bytes FromHex(const std::string& hex) {
  Bytes b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// The avcC and (trimmed to its three parameter-set arrays) hvcC of the
// H.264 and H.265 fixtures, 320x240.
const char* kAvcC =
    "00000033617663430164000dffe100176764000dacb40a0fd808800000030080000019078a155001000568ef0472c0fdf8f800";
const char* kHvcC =
    "00000074687663430101600000009000000000003cf000fcfdf8f800000f03a00001001840010c01ffff01600000030090000003000003"
    "003cba0240a10001002842010101600000030090000003000003003ca00a080f165ba4a4c2f0168080000003008000000c84a2000100"
    "064401c073c089";

CStsd ParseStsd(const Bytes& b) { return CStsd(b.data(), b.size()); }

TEST(SampleDescription, AvcEntryWithItsParameterSets) {
  Bytes stsd = test::Stsd({test::VideoEntry("avc1", 320, 240, Cat({Atom("colr", Bytes(11, 0)), FromHex(kAvcC)}))});
  CStsd t = ParseStsd(stsd);
  EXPECT_EQ(t.CoderFormat(), "AVC1_VIDEO_CODER_FORMAT");
  EXPECT_EQ(CurrentVideoCoderFormat(), "AVC1_VIDEO_CODER_FORMAT");
  EXPECT_EQ(t.NalLengthSize(), 4u);
  ASSERT_NE(t.AvcSequenceParameterSet(), nullptr);
  ASSERT_NE(t.AvcPictureParameterSet(), nullptr);
  EXPECT_EQ(t.AvcSequenceParameterSet()->profile_idc, 100);
  EXPECT_EQ(t.AvcSequenceParameterSet()->pic_width_in_mbs_minus1, 19);
  EXPECT_EQ(t.VideoParameterSet(), nullptr);
  EXPECT_EQ(t.serialised, stsd);  // kept byte for byte

  // lengthSizeMinusOne 1: NAL length size 2.
  Bytes avcC = FromHex(kAvcC);
  avcC[12] = 0xFD;
  EXPECT_EQ(ParseStsd(test::Stsd({test::VideoEntry("avc1", 320, 240, avcC)})).NalLengthSize(), 2u);
  // An avc1 entry without avcC has no NAL length size and no parameter sets.
  CStsd bare = ParseStsd(test::Stsd({test::VideoEntry("avc1", 320, 240)}));
  EXPECT_EQ(bare.NalLengthSize(), 0u);
  EXPECT_EQ(bare.AvcSequenceParameterSet(), nullptr);
}

TEST(SampleDescription, HevcEntry) {
  CStsd t = ParseStsd(test::Stsd({test::VideoEntry("hvc1", 320, 240, FromHex(kHvcC))}));
  EXPECT_EQ(t.CoderFormat(), "HVC1_VIDEO_CODER_FORMAT");
  EXPECT_EQ(t.NalLengthSize(), 4u);
  ASSERT_NE(t.VideoParameterSet(), nullptr);
  ASSERT_NE(t.HevcSequenceParameterSet(), nullptr);
  ASSERT_NE(t.HevcPictureParameterSet(), nullptr);
  EXPECT_EQ(t.HevcSequenceParameterSet()->pic_width_in_luma_samples, 320);

  // Only two arrays: no decoder configuration.
  Bytes two = FromHex(kHvcC);
  two[30] = 2;
  CStsd t2 = ParseStsd(test::Stsd({test::VideoEntry("hvc1", 320, 240, two)}));
  EXPECT_EQ(t2.FirstVideoEntry()->decoderConfig, nullptr);
  EXPECT_EQ(t2.HevcSequenceParameterSet(), nullptr);
}

TEST(SampleDescription, DamagedChildBoxesEndCleanly) {
  // A colr of size 0, an avcC that runs past its entry and an hvcC too short
  // for its header: the child scan always moves on and finds nothing.
  Bytes colr0 = Atom("colr", Bytes(4, 0));
  colr0[0] = colr0[1] = colr0[2] = colr0[3] = 0;
  Bytes longAvcC = FromHex(kAvcC);
  longAvcC[3] = 0xF0;
  Bytes shortHvcC = Atom("hvcC", Bytes(10, 3));
  for (const Bytes& child : {colr0, longAvcC, shortHvcC}) {
    CStsd t = ParseStsd(test::Stsd({test::VideoEntry("avc1", 320, 240, child)}));
    ASSERT_NE(t.FirstVideoEntry(), nullptr);
    EXPECT_EQ(t.FirstVideoEntry()->decoderConfig, nullptr);
  }
  // An avcC whose parameter-set lengths run past the box keeps nothing.
  Bytes avcC = FromHex(kAvcC);
  avcC[14] = 0x7F;
  CStsd t = ParseStsd(test::Stsd({test::VideoEntry("avc1", 320, 240, avcC)}));
  EXPECT_EQ(t.AvcSequenceParameterSet(), nullptr);

  // An unknown first entry ends the reading of entries.
  CStsd u = ParseStsd(test::Stsd({test::VideoEntry("mp4v", 320, 240), test::VideoEntry("avc1", 320, 240)}));
  EXPECT_TRUE(u.entries.empty());
  EXPECT_EQ(u.CoderFormat(), "");
}

Bytes Esds(const Bytes& asc, bool padded) {
  auto len = [padded](Bytes& b, size_t n) {
    if (padded) b.insert(b.end(), {0x80, 0x80, 0x80});
    b.push_back(uint8_t(n));
  };
  Bytes dsi{0x05};
  len(dsi, asc.size());
  dsi.insert(dsi.end(), asc.begin(), asc.end());
  Bytes dcd{0x40, 0x15, 0, 0, 0, 0, 1, 0xF4, 0, 0, 1, 0xF4, 0};
  dcd.insert(dcd.end(), dsi.begin(), dsi.end());
  Bytes dcdAll{0x04};
  len(dcdAll, dcd.size());
  dcdAll.insert(dcdAll.end(), dcd.begin(), dcd.end());
  Bytes sl{0x06};
  len(sl, 1);
  sl.push_back(0x02);
  Bytes es{0, 1, 0};
  es.insert(es.end(), dcdAll.begin(), dcdAll.end());
  es.insert(es.end(), sl.begin(), sl.end());
  Bytes p{0, 0, 0, 0, 0x03};
  len(p, es.size());
  p.insert(p.end(), es.begin(), es.end());
  return Atom("esds", p);
}

TEST(SampleDescription, AudioEntries) {
  const Bytes asc{0x11, 0x90};
  for (bool padded : {false, true}) {
    CStsd t = ParseStsd(test::Stsd({test::AudioEntry("mp4a", 2, 16, 48000, 0, Esds(asc, padded))}));
    EXPECT_EQ(t.CoderFormat(), "MP4A_AUDIO_CODER_FORMAT");
    auto holder = t.AudioDecoderSpecificInfo();
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(holder->info, nullptr) << padded;
    EXPECT_EQ(*holder->info, asc);
  }
  // Version-1 QuickTime entry: the esds sits inside a wave extension box.
  Bytes v1Fields(16, 0);
  Bytes wave = Atom("wave", Cat({Atom("frma", {'m', 'p', '4', 'a'}), Esds(asc, false)}));
  CStsd v1 = ParseStsd(test::Stsd({test::AudioEntry("mp4a", 2, 16, 48000, 1, Cat({v1Fields, wave}))}));
  ASSERT_NE(v1.FirstAudioEntry()->DecoderSpecificInfo(), nullptr);
  EXPECT_EQ(*v1.FirstAudioEntry()->DecoderSpecificInfo(), asc);
  // Malformed esds: wrong first tag.
  Bytes bad = Esds(asc, false);
  bad[12] = 0x04;
  EXPECT_EQ(ParseStsd(test::Stsd({test::AudioEntry("mp4a", 2, 16, 48000, 0, bad)})).FirstAudioEntry()->DecoderSpecificInfo(),
            nullptr);

  // sowt version 1, 52 bytes: the four version-1 fields are read.
  Bytes v1Pcm;
  for (uint32_t v : {1u, 4u, 4u, 2u}) test::Put32(v1Pcm, v);
  CStsd s = ParseStsd(test::Stsd({test::AudioEntry("sowt", 2, 16, 48000, 1, v1Pcm)}));
  EXPECT_EQ(s.CoderFormat(), "SOWT_AUDIO_CODER_FORMAT");
  EXPECT_EQ(CurrentAudioCoderFormat(), "SOWT_AUDIO_CODER_FORMAT");
  ASSERT_NE(s.FirstAudioEntry(), nullptr);
  EXPECT_EQ(s.FirstAudioEntry()->size, 52u);
  EXPECT_EQ(s.FirstAudioEntry()->bytesPerFrame, 4u);
  EXPECT_EQ(s.FirstAudioEntry()->bytesPerSample, 2u);
  EXPECT_EQ(s.AudioDecoderSpecificInfo(), nullptr);
}

// An lpcm entry: version-2 sound description, its fields after the 36
// bytes of the common part (which says 3 channels of 16 bits, as the
// format asks, whatever the sound is).
Bytes LpcmEntry(double rate, uint32_t channels, uint32_t bits, uint32_t flags, uint32_t bytesPerPacket,
                uint32_t framesPerPacket) {
  Bytes v2;
  test::Put32(v2, 72);
  uint64_t rateBits = 0;
  std::memcpy(&rateBits, &rate, sizeof rateBits);
  test::Put32(v2, uint32_t(rateBits >> 32));
  test::Put32(v2, uint32_t(rateBits));
  for (uint32_t v : {channels, 0x7F000000u, bits, flags, bytesPerPacket, framesPerPacket}) test::Put32(v2, v);
  return test::AudioEntry("lpcm", 3, 16, 1, 2, v2);
}

TEST(SampleDescription, LpcmFlagsAndFrameSizes) {
  struct Case {
    const char* name;
    uint32_t channels, bits, flags, bytesPerPacket, framesPerPacket, frame;
  };
  const Case cases[] = {
      {"16-bit integer mono little-endian", 1, 16, 0xC, 2, 1, 2},
      {"24-bit integer stereo little-endian", 2, 24, 0xC, 6, 1, 6},
      {"32-bit integer stereo big-endian", 2, 32, 0xE, 8, 1, 8},
      {"32-bit float mono", 1, 32, 0x9, 4, 1, 4},
      {"64-bit float stereo big-endian", 2, 64, 0xB, 16, 1, 16},
      // No constant packet: the frame from the channels and bits.
      {"packet size not constant", 2, 24, 0xC, 0, 0, 6},
  };
  for (const Case& c : cases) {
    CStsd t = ParseStsd(test::Stsd({LpcmEntry(44100.0, c.channels, c.bits, c.flags, c.bytesPerPacket,
                                              c.framesPerPacket)}));
    EXPECT_EQ(t.CoderFormat(), "LPCM_AUDIO_CODER_FORMAT") << c.name;
    const CAudioSampleDescriptionEntery* e = t.FirstAudioEntry();
    ASSERT_NE(e, nullptr) << c.name;
    EXPECT_EQ(e->version, 2) << c.name;
    EXPECT_EQ(e->sampleRate64, 44100.0) << c.name;
    EXPECT_EQ(e->channels32, c.channels) << c.name;
    EXPECT_EQ(e->constBitsPerChannel, c.bits) << c.name;
    EXPECT_EQ(e->formatSpecificFlags, c.flags) << c.name;
    EXPECT_EQ(e->PcmFrameBytes(), c.frame) << c.name;
  }
  // Cut short before its version-2 fields: nothing read past the entry, no
  // frame size made up.
  Bytes shortEntry = test::AudioEntry("lpcm", 3, 16, 1, 2, Bytes(8, 0));
  CStsd cut = ParseStsd(test::Stsd({shortEntry}));
  ASSERT_NE(cut.FirstAudioEntry(), nullptr);
  EXPECT_EQ(cut.FirstAudioEntry()->channels32, 0u);
}

}  // namespace
}  // namespace qv
