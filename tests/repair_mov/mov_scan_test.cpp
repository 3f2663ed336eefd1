// The media-data scan against the original files: with the movie header cut
// off, the samples it finds must be exactly the original's packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <numeric>

#include "container/GFile.h"
#include "platform/File.h"
#include "repair_mov/CRepairMOV.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

using test::PacketProbe;

struct ScanCase {
  const char* fixture;
  bool hasAac;
};

std::string CaseName(const ScanCase& c) {
  std::string n = c.fixture;
  std::replace(n.begin(), n.end(), '.', '_');
  return n;
}
// Cases print as their names, so test listings stay the same from run to run.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << CaseName(c); }

class MovScan : public ::testing::TestWithParam<ScanCase> {};

// Parses `path` as the reference model.
std::unique_ptr<GFile> ParseReference(const std::filesystem::path& path) {
  auto g = std::make_unique<GFile>();
  g->ParseFile(path);
  return g;
}

TEST_P(MovScan, FindsEveryPacketOfTheOriginal) {
  const ScanCase c = GetParam();
  test::TempDir dir;
  setenv("QV_REPAIR_HOME", dir.path().c_str(), 1);
  const auto original = test::Fixture(c.fixture);
  const auto damaged = test::CopyInto(original, dir.path(), "damaged.mp4");
  ASSERT_TRUE(test::RemoveMoov(damaged));

  auto reference = ParseReference(original);
  ASSERT_NE(reference->GetMovie(), nullptr);
  CRepairMOV engine;
  InputFile damagedFile;
  ASSERT_TRUE(damagedFile.Open(damaged));
  ASSERT_TRUE(engine.AnalyzeWith(ReadReferenceProfile(*reference), damagedFile));
  ASSERT_TRUE(engine.HasRequests());

  const auto packets = test::ProbePackets(original);
  std::vector<PacketProbe> video, audio;
  const auto streams = test::ProbeStreams(original);
  for (const auto& p : packets) {
    const auto& s = streams.at(size_t(p.stream));
    (s.codecType == "video" ? video : audio).push_back(p);
  }

  // Every picture is one sample, at the original's place, with its key flag.
  const auto& samples = engine.VideoSamples();
  ASSERT_EQ(samples.size(), video.size());
  for (size_t i = 0; i < video.size(); ++i) {
    EXPECT_EQ(int64_t(samples[i].offset), video[i].pos) << i;
    EXPECT_EQ(int64_t(samples[i].size), video[i].size) << i;
    EXPECT_EQ(samples[i].sync, video[i].key) << i;
  }

  // Presentation order: the composition offsets rank the pictures as the
  // original's timestamps do.
  int64_t delay = 0;
  const auto offsets = CompositionOffsets(engine.PictureOrder(), delay);
  std::vector<size_t> ours(video.size()), theirs(video.size());
  std::iota(ours.begin(), ours.end(), 0);
  std::iota(theirs.begin(), theirs.end(), 0);
  auto slot = [&](size_t i) { return int64_t(i) + (offsets.empty() ? 0 : offsets[i]); };
  std::stable_sort(ours.begin(), ours.end(), [&](size_t a, size_t b) { return slot(a) < slot(b); });
  std::stable_sort(theirs.begin(), theirs.end(), [&](size_t a, size_t b) { return video[a].pts < video[b].pts; });
  EXPECT_EQ(ours, theirs);

  // AAC frames: all of the original's, the ones after the last picture too.
  if (c.hasAac) {
    std::map<int64_t, int64_t> expected;
    for (const auto& p : audio) expected[p.pos] = p.size;
    std::map<int64_t, int64_t> found;
    for (const auto& s : engine.AudioSamples()) found[int64_t(s.offset)] = int64_t(s.size);
    EXPECT_EQ(found, expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MovScan,
                         ::testing::Values(ScanCase{"h264_aac.mp4", true}, ScanCase{"h264_aud_repeat_aac.mp4", true},
                                           ScanCase{"h264_bframes_aac.mp4", true}, ScanCase{"hevc_aac.mp4", true},
                                           ScanCase{"hevc_only.mp4", false}, ScanCase{"h264_only.mp4", false},
                                           ScanCase{"h264_sowt.mov", false}, ScanCase{"h264_twos.mov", false},
                                           ScanCase{"h264_aac_long.mp4", true}),
                         [](const auto& info) { return CaseName(info.param); });

}  // namespace
}  // namespace qv
