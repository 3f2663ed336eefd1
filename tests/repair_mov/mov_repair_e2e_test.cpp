// End to end: a recording whose movie header is lost, repaired with the
// healthy original as reference, judged by ffprobe/ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "container/GFile.h"
#include "repair_mov/CRepairMOV.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"
#include "workflow/JobState.h"

namespace qv {
namespace {

using test::PacketProbe;

enum class Damage { None, Random, Zeroed };

struct E2eCase {
  const char* fixture;
  Damage damage;
};

struct Split {
  std::vector<PacketProbe> video, audio;
  std::string audioCodec;
};

Split SplitPackets(const std::filesystem::path& file) {
  Split s;
  const auto streams = test::ProbeStreams(file);
  for (const auto& p : test::ProbePackets(file)) {
    const auto& st = streams.at(size_t(p.stream));
    if (st.codecType == "video") s.video.push_back(p);
    if (st.codecType == "audio") {
      s.audio.push_back(p);
      s.audioCodec = st.codecName;
    }
  }
  return s;
}

class MovRepairE2e : public ::testing::TestWithParam<E2eCase> {};

TEST_P(MovRepairE2e, RepairedFilePlaysWithTheOriginalsPackets) {
  const E2eCase c = GetParam();
  test::TempDir dir;
  setenv("QV_REPAIR_HOME", dir.path().c_str(), 1);
  const auto original = test::Fixture(c.fixture);
  const auto damaged = test::CopyInto(original, dir.path(), "damaged.mov");
  ASSERT_TRUE(test::RemoveMoov(damaged));
  const Split before = SplitPackets(original);
  ASSERT_FALSE(before.video.empty());
  // Damage a stretch in the middle of the media data.
  const uint64_t mid = uint64_t(before.video[before.video.size() / 2].pos);
  const uint64_t stretch = 8192;
  if (c.damage == Damage::Random) {
    ASSERT_TRUE(test::OverwriteRandom(damaged, mid, stretch));
  }
  if (c.damage == Damage::Zeroed) {
    ASSERT_TRUE(test::ZeroRange(damaged, mid, stretch));
  }
  const std::string damagedBytes = test::ReadWholeFile(damaged);

  JobState& js = GetJobState();
  js.analysisPath = original;
  js.parsedFile = std::make_unique<GFile>();
  js.parsedFile->ParseFile();
  js.running.store(0);
  ASSERT_NE(js.parsedFile->GetMovie(), nullptr);
  js.corruptedPath = damaged;
  js.corruptedName = "damaged.mov";
  js.jobFailed.store(0);
  js.cancelRequested.store(0);
  const auto repaired = dir / "Repaired.mov";
  {
    CRepairMOV engine;
    engine.Analyze();
    engine.Repair(repaired, damaged);
  }
  js.parsedFile.reset();
  ASSERT_EQ(js.jobFailed.load(), 0);
  EXPECT_EQ(test::ReadWholeFile(damaged), damagedBytes);  // the input is never changed
  EXPECT_NE(js.previewParameters.find("$$damaged.mov$$"), std::string::npos);

  test::ProbeOutcome outcome;
  test::ProbeStreams(repaired, &outcome);
  ASSERT_TRUE(outcome.ok) << outcome.error;
  EXPECT_EQ(test::DecodeErrors(repaired), "");
  const Split after = SplitPackets(repaired);

  // Video: the original's packets and key flags, apart from those the damage
  // touched.
  auto touched = [&](const PacketProbe& p) {
    return c.damage != Damage::None && uint64_t(p.pos + p.size) > mid && uint64_t(p.pos) < mid + stretch;
  };
  std::vector<std::pair<std::string, bool>> expectedVideo, gotVideo;
  for (const auto& p : before.video)
    if (!touched(p)) expectedVideo.emplace_back(p.hash, p.key);
  for (const auto& p : after.video) gotVideo.emplace_back(p.hash, p.key);
  if (c.damage == Damage::None) {
    EXPECT_EQ(gotVideo, expectedVideo);
    // Shown in the original's order, picture for picture.
    EXPECT_EQ(test::DecodedVideoHashes(repaired), test::DecodedVideoHashes(original));
  } else {
    // Every repaired picture is one of the original's, in order.
    size_t k = 0;
    for (const auto& g : gotVideo) {
      while (k < expectedVideo.size() && expectedVideo[k] != g) ++k;
      EXPECT_LT(k, expectedVideo.size()) << "a picture that is not the original's";
    }
    EXPECT_GE(gotVideo.size() + 25, expectedVideo.size());
  }

  // AAC: the original's frames up to the last picture.
  if (before.audioCodec == "aac" && c.damage == Damage::None) {
    const auto& lastVideo = before.video.back();
    std::vector<std::string> expected, got;
    for (const auto& p : before.audio)
      if (p.pos < lastVideo.pos) expected.push_back(p.hash);
    for (const auto& p : after.audio) got.push_back(p.hash);
    EXPECT_EQ(got, expected);
  }

  // Video and audio durations agree within one GOP (one second here).
  const auto streams = test::ProbeStreams(repaired);
  double video = -1, audio = -1;
  for (const auto& s : streams) (s.codecType == "video" ? video : audio) = s.duration;
  if (audio >= 0) {
    EXPECT_NEAR(video, audio, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MovRepairE2e,
    ::testing::Values(E2eCase{"h264_aac.mp4", Damage::None}, E2eCase{"h264_aud_repeat_aac.mp4", Damage::None},
                      E2eCase{"h264_bframes_aac.mp4", Damage::None}, E2eCase{"hevc_aac.mp4", Damage::None},
                      E2eCase{"h264_sowt.mov", Damage::None}, E2eCase{"h264_only.mp4", Damage::None},
                      E2eCase{"hevc_only.mp4", Damage::None}, E2eCase{"h264_aac.mp4", Damage::Random},
                      E2eCase{"h264_aac.mp4", Damage::Zeroed}),
    [](const auto& info) {
      std::string n = info.param.fixture;
      std::replace(n.begin(), n.end(), '.', '_');
      if (info.param.damage == Damage::Random) n += "_random";
      if (info.param.damage == Damage::Zeroed) n += "_zeroed";
      return n;
    });

}  // namespace
}  // namespace qv
