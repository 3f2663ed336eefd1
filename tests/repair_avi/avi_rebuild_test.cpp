// Stream lists rebuilt from the stream chunks of an AVI whose header list is
// lost: the PCM fit, the engine's paths into the rebuild, and the files it
// must still refuse.
#include <gtest/gtest.h>

#include "repair_avi/AviStreamRebuild.h"
#include "tests/repair_avi/AviTestUtil.h"

namespace qv::test::avi {
namespace {

TEST(FitPcm, ByteRateAndFrameRateThatExplainTheSoundOfAPicture) {
  struct {
    double bytesPerFrame;
    uint32_t sampleRate;
    uint16_t channels, bits;
    uint32_t rate, scale;
  } cases[] = {
      {2560, 16000, 2, 16, 25, 1},           // also 32 kHz stereo at 50: the more common rate wins
      {6400, 48000, 2, 16, 30, 1},
      {192000 / (30000.0 / 1001), 48000, 2, 16, 30000, 1001},
      {533.3333, 8000, 1, 16, 30, 1},        // 16 bits mono before 8 bits stereo
      {7056, 44100, 2, 16, 25, 1},
      {7000, 44100, 2, 16, 25, 1},           // 0.8 % off: the nearest still wins
  };
  for (const auto& c : cases) {
    const PcmFit fit = FitPcm(c.bytesPerFrame);
    EXPECT_EQ(fit.format.sampleRate, c.sampleRate) << c.bytesPerFrame;
    EXPECT_EQ(fit.format.channels, c.channels) << c.bytesPerFrame;
    EXPECT_EQ(fit.format.bits, c.bits) << c.bytesPerFrame;
    EXPECT_EQ(fit.frameRate.rate, c.rate) << c.bytesPerFrame;
    EXPECT_EQ(fit.frameRate.scale, c.scale) << c.bytesPerFrame;
  }
  const AviFrameRate fixed{24, 1};
  EXPECT_EQ(FitPcm(2000, &fixed).format.ByteRate(), 48000u);  // only 24 frames a second is tried
}

// A JPEG picture of w x h that the frame-header reader accepts, padded to n bytes.
std::string Jpeg(int w, int h, size_t n) {
  std::string s = {char(0xFF), char(0xD8), char(0xFF), char(0xC0), 0, 11, 8, char(h >> 8), char(h), char(w >> 8),
                   char(w), 1, 1, 0x11, 0};
  s += Payload(n - s.size() - 2, uint32_t(n));
  return s + std::string{char(0xFF), char(0xD9)};
}

// Where the engine writes the main header (avih data) of a file without one.
constexpr uint64_t kMainHeader = 12 + 12 + 8;

class AviRebuild : public ::testing::Test {
 protected:
  RepairHome home;
  TempDir dir;
  fs::path Input(const std::string& bytes) {
    fs::path p = dir / "in.avi";
    WriteFile(p, bytes);
    return p;
  }
  // A synthetic recording of `pictures` JPEG chunks with 16-bit stereo
  // 16 kHz sound at 25 frames a second (2560 bytes a picture), header list zeroed.
  std::string Recording(int pictures, bool sound = true, const std::string& soundCode = "01wb") {
    SynthAvi s;
    s.audio = sound;
    s.idx1 = false;
    for (int i = 0; i < pictures; ++i) {
      s.movi.emplace_back("00dc", Jpeg(160, 120, 900 + 10 * size_t(i)));
      if (sound) s.movi.emplace_back(soundCode, Payload(2560, uint32_t(i)));
    }
    std::string in = s.Build();
    const size_t hdrl = in.find("hdrl") - 8;
    in.replace(hdrl, 8 + Le32(in, hdrl + 4), std::string(8 + Le32(in, hdrl + 4), '\0'));
    return in;
  }
};

TEST_F(AviRebuild, ListsComeFromTheChunks) {
  CRepairAVI engine;
  ASSERT_TRUE(RunRepair(Input(Recording(50)), &engine));
  EXPECT_TRUE(engine.Facts().headersRebuilt);
  EXPECT_STREQ(engine.Facts().codec, "MJPG");
  EXPECT_EQ(engine.Facts().microSecPerFrame, 40000u);
  const std::string out = ReadWholeFile(home.Repaired());
  EXPECT_EQ(uint64_t(Le32(out, 4)) + 8, out.size());
  const Headers h = ReadHeaders(out);
  EXPECT_EQ(h.streams, 2u);
  ASSERT_EQ(h.streamTypes, (std::vector<std::string>{"vids", "auds"}));
  EXPECT_EQ(h.streamLengths[0], 50u);
  EXPECT_EQ(h.streamLengths[1], 50u * 2560 / 4);  // in sound blocks of 4 bytes
  EXPECT_EQ(h.totalFrames, 50u);
  EXPECT_EQ(MoviChunks(out).size(), 100u);
  EXPECT_EQ(Le32(out, kMainHeader + 0), 40000u);  // dwMicroSecPerFrame
  EXPECT_EQ(Le32(out, kMainHeader + 32), 160u);   // dwWidth
  EXPECT_EQ(Le32(out, kMainHeader + 36), 120u);   // dwHeight
  EXPECT_EQ(GetJobState().aviHeadersRebuilt.load(), 1);
}

TEST_F(AviRebuild, EveryWayIntoTheStreamData) {
  // The movi list's head lost as well; then the file's head up to the first chunk.
  const std::string whole = Recording(20);
  const size_t movi = whole.find("movi") - 8;
  std::string noMoviList = whole, noHead = whole;
  noMoviList.replace(movi, 8, std::string(8, '\0'));
  noHead.replace(0, movi + 12, std::string(movi + 12, '\0'));
  for (const std::string& in : {noMoviList, noHead}) {
    CRepairAVI engine;
    ASSERT_TRUE(RunRepair(Input(in), &engine));
    EXPECT_TRUE(engine.Facts().headersRebuilt);
    const std::string out = ReadWholeFile(home.Repaired());
    EXPECT_EQ(ReadHeaders(out).streamTypes, (std::vector<std::string>{"vids", "auds"}));
    EXPECT_EQ(MoviChunks(out).size(), 40u);
  }
}

TEST_F(AviRebuild, FilesThatStillFail) {
  // Pictures of no kind the rebuild knows; a sound stream alone.
  SynthAvi unknown;
  unknown.idx1 = false;
  unknown.movi = SomeChunks(10);
  std::string in = unknown.Build();
  const size_t hdrl = in.find("hdrl") - 8;
  in.replace(hdrl, 8 + Le32(in, hdrl + 4), std::string(8 + Le32(in, hdrl + 4), '\0'));
  std::string soundOnly = Recording(10);
  for (size_t at = soundOnly.find("00dc"); at != std::string::npos; at = soundOnly.find("00dc", at + 4))
    soundOnly.replace(at, 4, "02wb");
  for (const std::string& bytes : {in, soundOnly}) {
    EXPECT_FALSE(RunRepair(Input(bytes)));
    EXPECT_FALSE(fs::exists(home.Repaired()));
    EXPECT_FALSE(fs::exists(home.Work() / "index"));
    EXPECT_FALSE(fs::exists(home.Work() / "$tmp$.bmp"));
  }
}

TEST_F(AviRebuild, StreamNumbersEndAtTheFirstGap) {
  // Chunks of stream 03 with no stream 02: the file keeps streams 0 and 1.
  std::string in = Recording(10, true);
  in.replace(in.rfind("01wb"), 4, "03wb");
  ASSERT_TRUE(RunRepair(Input(in)));
  const Headers h = ReadHeaders(ReadWholeFile(home.Repaired()));
  EXPECT_EQ(h.streams, 2u);
  EXPECT_EQ(h.streamTypes, (std::vector<std::string>{"vids", "auds"}));
}

}  // namespace
}  // namespace qv::test::avi
