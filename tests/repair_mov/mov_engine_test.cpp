// The engine on small synthetic H.264 streams: run rules, unit size limits,
// units cut off by the end of the file, PCM gaps, size texts and cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <thread>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "container/CSampleToChunkEntery.h"
#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/File.h"
#include "platform/ScanSource.h"
#include "repair_mov/CRepairMOV.h"
#include "tests/bitstream/BitWriter.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"
#include "workflow/JobState.h"
#include "workflow/JobStateContext.h"

namespace qv {
namespace {

using test::BitWriter;

// A length-prefixed H.264 slice of `total` file bytes (prefix included).
std::vector<uint8_t> Slice(bool idr, int frameNum, size_t total = 40) {
  BitWriter b;
  b.U(8, idr ? 0x65 : 0x41);  // nal_ref_idc 3 / 2, type 5 / 1
  b.Ue(0).Ue(idr ? 7 : 5).Ue(0).U(4, uint32_t(frameNum));
  if (idr) b.Ue(0);
  b.U(2, 0).Ue(0);
  std::vector<uint8_t> unit = b.Pad();
  unit.resize(total - 4, 0x80);
  std::vector<uint8_t> out(unit.size() + 4);
  for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(unit.size() >> (24 - 8 * i));
  std::copy(unit.begin(), unit.end(), out.begin() + 4);
  return out;
}

class MovEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REPAIR_HOME", dir.path().c_str(), 1);
    GetJobState().cancelRequested.store(0);
    GetJobState().paused.store(0);
    sps.seq_parameter_set_id = 0;
    sps.separate_colour_plane_flag = 0;
    sps.log2_max_frame_num_minus4 = 0;
    sps.pic_order_cnt_type = 2;
    sps.frame_mbs_only_flag = 1;
    pps.pic_parameter_set_id = 0;
    pps.bottom_field_pic_order_in_frame_present_flag = 0;
    profile.videoKind = std::string(AVC1_VIDEO_CODER_FORMAT);
    profile.lengthSize = 4;
    profile.sps = &sps;
    profile.pps = &pps;
  }
  void Add(const std::vector<uint8_t>& bytes) { data.insert(data.end(), bytes.begin(), bytes.end()); }
  void Gap(size_t n) { data.insert(data.end(), n, 0); }
  void Gop(int pictures, size_t size = 40) {
    for (int i = 0; i < pictures; ++i) Add(Slice(i == 0, i, size));
  }
  // The damaged file's bytes, scanned from memory.
  MemorySource Media() const { return {data.data(), data.size()}; }

  test::TempDir dir;
  CSPS sps{nullptr, 0};
  CPPS pps{nullptr, 0};
  ReferenceProfile profile;
  std::vector<uint8_t> data;
  CRepairMOV engine;
};

TEST_F(MovEngine, ChainsOfTwoNonKeyUnitsAreDroppedThreeAreKept) {
  Add(Slice(false, 5));
  Add(Slice(false, 6));  // two units that start nowhere
  Gap(7);
  Gop(3);
  ASSERT_TRUE(engine.AnalyzeWith(profile, Media()));
  ASSERT_EQ(engine.VideoSamples().size(), 3u);
  EXPECT_EQ(engine.VideoSamples()[0].offset, 40u + 40u + 7u);
  EXPECT_TRUE(engine.VideoSamples()[0].sync);
  EXPECT_FALSE(engine.VideoSamples()[1].sync);
}

TEST_F(MovEngine, UnitSizeLimit) {
  for (size_t big : {size_t(2199999), size_t(2200000)}) {
    data.clear();
    Add(Slice(true, 0));
    Add(Slice(false, 1, big));
    Add(Slice(false, 2));
    CRepairMOV e;
    ASSERT_TRUE(e.AnalyzeWith(profile, Media()));
    // The key frame alone still starts the video; the large unit either
    // belongs to the run or ends it.
    ASSERT_FALSE(e.VideoSamples().empty());
    if (big < 2200000) {
      ASSERT_EQ(e.VideoSamples().size(), 3u);
      EXPECT_EQ(e.VideoSamples()[1].size, big);
    } else {
      EXPECT_EQ(e.VideoSamples().size(), 1u);
    }
  }
}

TEST_F(MovEngine, UnitRunningPastTheEndOfTheFileEndsTheChain) {
  Gop(3);
  auto cut = Slice(false, 3, 1000);
  cut.resize(20);  // the recording stopped inside this unit
  Add(cut);
  ASSERT_TRUE(engine.AnalyzeWith(profile, Media()));
  ASSERT_EQ(engine.VideoSamples().size(), 3u);
  const CSample& last = engine.VideoSamples().back();
  EXPECT_LE(last.offset + last.size, data.size());
}

TEST_F(MovEngine, SowtGapsBecomeChunksOfOneSampleFramePerFourBytes) {
  profile.audioKind = std::string(SOWT_AUDIO_CODER_FORMAT);
  Gop(3);
  Gap(4000);
  Gop(3);
  Gap(4000);
  Gop(3);
  Gap(4004);
  Gop(3);
  Gap(100);  // after the last run: left out
  ASSERT_TRUE(engine.AnalyzeWith(profile, Media()));
  ASSERT_EQ(engine.AudioSamples().size(), 3u);
  EXPECT_EQ(engine.AudioSamples()[0].size, 4000u);
  EXPECT_EQ(std::string(engine.AudioSamples()[0].KindName()), "SOWT");
  const auto& stsc = engine.AudioSampleToChunk();
  ASSERT_EQ(stsc.size(), 2u);
  EXPECT_EQ(stsc[0].firstChunk, 1u);
  EXPECT_EQ(stsc[0].samplesPerChunk, 1000u);
  EXPECT_EQ(stsc[1].firstChunk, 3u);
  EXPECT_EQ(stsc[1].samplesPerChunk, 1001u);
  // Video chunks count pictures.
  ASSERT_EQ(engine.VideoSampleToChunk().size(), 1u);
  EXPECT_EQ(engine.VideoSampleToChunk()[0].samplesPerChunk, 3u);
  // Chunk order follows the file: V A V A V A V.
  std::string order;
  for (const auto& c : engine.Chunks()) order += c.video ? 'V' : 'A';
  EXPECT_EQ(order, "VAVAVAV");
}

TEST_F(MovEngine, DamagedAacGapKeepsTheFramesOnBothSidesOfTheDamage) {
  // Real AAC frames of a fixture around garbage: garbage, frames, pictures,
  // frames, garbage, frames, and a key picture that takes the video up again.
  const auto fixture = test::Fixture("h264_aac.mp4");
  const std::string bytes = test::ReadWholeFile(fixture);
  std::vector<std::string> frames;
  for (const auto& s : test::ProbeStreams(fixture))
    if (s.codecName == "aac") {
      profile.aacConfig = s.extradata;
      for (const auto& p : test::PacketsOfStream(test::ProbePackets(fixture), s.index))
        frames.push_back(bytes.substr(size_t(p.pos), size_t(p.size)));
    }
  ASSERT_GE(frames.size(), 140u);
  profile.audioKind = std::string(MP4A_AUDIO_CODER_FORMAT);
  std::vector<uint64_t> expected;
  std::vector<std::pair<uint64_t, uint64_t>> garbage;
  auto addFrames = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      expected.push_back(data.size());
      Add(std::vector<uint8_t>(frames[i].begin(), frames[i].end()));
    }
  };
  uint32_t x = 99;
  auto addGarbage = [&](int n) {
    garbage.emplace_back(data.size(), data.size() + uint64_t(n));
    for (int i = 0; i < n; ++i) {
      x = x * 1664525u + 1013904223u;
      data.push_back(uint8_t(x >> 24));
    }
  };
  addGarbage(50000);
  addFrames(0, 4);
  Gop(3);
  addFrames(4, 10);
  addGarbage(200000);
  // More audio after the damage than the first look back covers.
  addFrames(10, 140);
  ASSERT_GT(data.size() - expected[10], 20000u);
  Gop(3);
  ASSERT_TRUE(engine.AnalyzeWith(profile, Media()));
  ASSERT_EQ(engine.VideoSamples().size(), 6u);
  std::vector<uint64_t> got;
  for (const auto& a : engine.AudioSamples()) got.push_back(a.offset);
  // The decoder's word decides: where garbage meets audio it may take one
  // false frame, which can swallow the real frames that start within one
  // decode window (1024 bytes) after the garbage. Every other real frame
  // comes back, and nothing else of the garbage.
  size_t inGarbage = 0;
  for (uint64_t g : got) {
    if (std::find(expected.begin(), expected.end(), g) != expected.end()) continue;
    bool inside = false;
    for (const auto& [from, to] : garbage) inside = inside || (g >= from && g < to);
    EXPECT_TRUE(inside) << g;
    ++inGarbage;
  }
  EXPECT_LE(inGarbage, garbage.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    bool nearGarbage = false;
    for (const auto& [from, to] : garbage) nearGarbage = nearGarbage || (expected[i] >= to && expected[i] < to + 1024);
    if (!nearGarbage) {
      EXPECT_NE(std::find(got.begin(), got.end(), expected[i]), got.end()) << "frame " << i;
    }
  }
}

TEST_F(MovEngine, RandomBytesHoldNoVideo) {
  uint32_t x = 12345;
  for (int i = 0; i < 300000; ++i) {
    x = x * 1664525u + 1013904223u;
    data.push_back(uint8_t(x >> 24));
  }
  ASSERT_TRUE(engine.AnalyzeWith(profile, Media()));
  EXPECT_TRUE(engine.VideoSamples().empty());
  EXPECT_TRUE(engine.Chunks().empty());
}

// Cancel reaches a scan held by Pause: it ends while the pause still holds
// (the scan would otherwise wait for the pause to be lifted, for ever).
TEST_F(MovEngine, CancelWhilePausedStopsTheScan) {
  Gop(3);
  Gap(1 << 20);
  const MemorySource media = Media();
  JobState& js = GetJobState();
  js.paused.store(1);
  bool result = true;
  JobStateContext job(JobStateContext::Work::MovRepair);
  std::promise<void> ended;
  std::future<void> end = ended.get_future();
  std::thread worker([&] {
    result = engine.AnalyzeWith(profile, media, job);
    ended.set_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  js.cancelRequested.store(1);
  // Generous: only a scan that waits for the pause to end misses it.
  const bool endedWhilePaused = end.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  js.paused.store(0);
  worker.join();
  js.cancelRequested.store(0);
  EXPECT_TRUE(endedWhilePaused);
  EXPECT_FALSE(result);
  EXPECT_FALSE(engine.HasRequests());
}

TEST(MovEngineSource, BytesInMemoryRepairLikeTheFile) {
  test::TempDir dir;
  const auto damaged = test::Fixture("h264_aac_no_moov.mp4");
  GFile fromFile, fromMemory;  // a reference model serves one repair
  ASSERT_EQ(fromFile.ParseFile(test::Fixture("h264_aac.mp4")).end, ParseEnd::Scanned);
  ASSERT_EQ(fromMemory.ParseFile(test::Fixture("h264_aac.mp4")).end, ParseEnd::Scanned);
  CRepairMOV fileEngine(&fromFile);
  ASSERT_TRUE(fileEngine.Repair(damaged, dir / "file.mov", QuietJob()).Written());
  const std::string bytes = test::ReadWholeFile(damaged);
  const MemorySource media(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  CRepairMOV memoryEngine(&fromMemory);
  ASSERT_TRUE(memoryEngine.AnalyzeWith(ReadReferenceProfile(fromMemory), media));
  OutputFile memoryOut;
  ASSERT_TRUE(memoryOut.Create(dir / "memory.mov"));
  ASSERT_TRUE(memoryEngine.WriteRepaired(media, memoryOut).Written());
  const std::string written = test::ReadWholeFile(dir / "file.mov");
  EXPECT_GT(written.size(), 1000u);
  EXPECT_EQ(test::ReadWholeFile(dir / "memory.mov"), written);
}

// The repair copies the media data while it scans and the writer leaves
// out what is in place (the test above: nothing lost, all in place). Where
// damage was cut out, or silence put in for it, what follows moves and is
// copied again: the file must still come out as the scan-then-write steps
// make it.
TEST(MovPrecopy, DamagedRecordingRepairsAsTheStepsOneAfterTheOther) {
  struct Case {
    const char* damaged;
    const char* reference;
  };
  for (const Case& c : {Case{"h264_aac_no_moov.mp4", "h264_aac.mp4"}, Case{"h264_sowt.mov", "h264_sowt.mov"}}) {
    SCOPED_TRACE(c.damaged);
    test::TempDir dir;
    std::string bytes = test::ReadWholeFile(test::Fixture(c.damaged));
    // 4 KiB in the middle of the media data destroyed.
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 4096 && i < bytes.size(); ++i) bytes[i] = char(i * 7);
    const auto damaged = dir / "damaged.mov";
    std::ofstream(damaged, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    GFile forRepair, forSteps;  // a reference model serves one repair
    ASSERT_EQ(forRepair.ParseFile(test::Fixture(c.reference)).end, ParseEnd::Scanned);
    ASSERT_EQ(forSteps.ParseFile(test::Fixture(c.reference)).end, ParseEnd::Scanned);
    CRepairMOV repairEngine(&forRepair);
    ASSERT_TRUE(repairEngine.Repair(damaged, dir / "repair.mov", QuietJob()).Written());
    const MemorySource media(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    CRepairMOV stepsEngine(&forSteps);
    ASSERT_TRUE(stepsEngine.AnalyzeWith(ReadReferenceProfile(forSteps), media));
    OutputFile stepsOut;
    ASSERT_TRUE(stepsOut.Create(dir / "steps.mov"));
    ASSERT_TRUE(stepsEngine.WriteRepaired(media, stepsOut).Written());
    const std::string written = test::ReadWholeFile(dir / "repair.mov");
    EXPECT_GT(written.size(), 1000u);
    EXPECT_TRUE(written == test::ReadWholeFile(dir / "steps.mov"));
  }
}

}  // namespace
}  // namespace qv
