// Remembered cameras, as a user meets them in the terminal: a healthy file
// given once serves every later recording of the same camera.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class RememberedCameraRuns : public ::testing::Test {
 protected:
  test::ProcessResult Cli(std::vector<std::string> args) {
    args.insert(args.begin(), QV_CLI);
    return test::RunProcess(args, {"QV_REPAIR_HOME=" + (dir / "home").string(), "LANG=C.UTF-8", "LC_ALL="});
  }
  // A copy of a recording whose movie header is lost.
  fs::path Lost(const fs::path& original) {
    const fs::path p = test::CopyInto(original, dir.path(), "lost_" + original.filename().string());
    const auto moov = test::FindAtom(p, "moov");
    EXPECT_TRUE(moov && test::WriteBytes(p, *moov + 4, "free"));
    return p;
  }
  static nlohmann::json Json(const std::string& out) { return nlohmann::json::parse(out.substr(0, out.find('\n'))); }
  std::vector<nlohmann::json> Listed() {
    const auto r = Cli({"cameras", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return Json(r.out)["cameras"].get<std::vector<nlohmann::json>>();
  }
  fs::path Folder() { return dir / "home" / "cameras"; }
  test::TempDir dir;
};

// Every packet of each kind of the original, byte for byte, and a clean decode.
void ExpectWhole(const fs::path& original, const fs::path& repaired) {
  std::map<std::string, std::vector<std::string>> want, got;
  const auto kinds = [](const fs::path& f) {
    std::map<int, std::string> k;
    for (const auto& s : test::ProbeStreams(f)) k[s.index] = s.codecType;
    return k;
  };
  const auto wk = kinds(original), gk = kinds(repaired);
  for (const auto& p : test::ProbePackets(original)) want[wk.at(p.stream)].push_back(p.hash);
  for (const auto& p : test::ProbePackets(repaired)) got[gk.at(p.stream)].push_back(p.hash);
  EXPECT_EQ(got["video"], want["video"]);
  EXPECT_EQ(got["audio"], want["audio"]);
  EXPECT_EQ(test::DecodeErrors(repaired), "");
}

// A recording made here with one camera's settings: 320 x 240, 25 fps,
// H.264 and AAC, of `seconds`, with its sound at `tone` Hz.
fs::path Record(const fs::path& dir, const char* name, int seconds, int tone) {
  const fs::path out = dir / name;
  const std::string d = std::to_string(seconds);
  const auto r = test::RunProcess(
      {"ffmpeg", "-v", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
       "testsrc2=size=320x240:rate=25:duration=" + d, "-f", "lavfi", "-i",
       "sine=frequency=" + std::to_string(tone) + ":sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset", "veryfast", "-crf", "30",
       "-pix_fmt", "yuv420p", "-g", "25", "-bf", "0", "-x264-params", "threads=1", "-c:a", "aac", "-b:a", "64k",
       "-ac", "2", "-map_metadata", "-1", "-flags:v", "+bitexact", "-flags:a", "+bitexact", out.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return out;
}

TEST_F(RememberedCameraRuns, AReferenceGivenOnceServesTheNextRecordings) {
  ASSERT_TRUE(test::HaveProgram("ffprobe") && test::HaveProgram("ffmpeg")) << "ffmpeg and ffprobe judge this test";
  EXPECT_TRUE(Listed().empty());
  const fs::path healthy = Record(dir.path(), "healthy.mp4", 2, 440);
  const fs::path later = Record(dir.path(), "later.mp4", 4, 660);
  // The first recording needs its reference; the repair remembers it.
  auto r = Cli({"repair", Lost(healthy).string(), "--reference", healthy.string(), "--output",
                (dir / "first.mov").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto cams = Listed();
  ASSERT_EQ(cams.size(), 1u);
  EXPECT_EQ(cams[0]["name"], "H.264 320 \u00d7 240 25 fps, AAC 48 kHz stereo");

  // Another recording of the same settings repairs without one, whole.
  const fs::path second = dir / "second.mov";
  r = Cli({"repair", Lost(later).string(), "--output", second.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = Json(r.out);
  EXPECT_EQ(j["reference"], "remembered");
  EXPECT_EQ(j["camera"], cams[0]["name"]);
  ExpectWhole(later, second);

  // Recordings of other settings are not forced into the remembered one:
  // another coding, and the same coding at another picture size.
  for (const char* other : {"hevc_aac.mp4", "h264_aac_long.mp4"}) {
    r = Cli({"repair", Lost(test::Fixture(other)).string(), "--output", (dir / "other.mov").string()});
    EXPECT_EQ(r.exitCode, 3) << other << "\n" << r.err;
    EXPECT_FALSE(fs::exists(dir / "other.mov"));
  }

  // --no-remember neither uses the camera nor learns a new one.
  r = Cli({"repair", Lost(later).string(), "--output", (dir / "fourth.mov").string(), "--no-remember"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  r = Cli({"repair", Lost(test::Fixture("hevc_aac.mp4")).string(), "--reference",
           test::Fixture("hevc_aac.mp4").string(), "--output", (dir / "fifth.mov").string(), "--no-remember"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Listed().size(), 1u);
}

TEST_F(RememberedCameraRuns, LearnForgetAndDamagedProfiles) {
  ASSERT_TRUE(test::HaveProgram("ffprobe") && test::HaveProgram("ffmpeg")) << "ffmpeg and ffprobe judge this test";
  // Learning twice keeps one profile; a file without a movie teaches nothing.
  auto r = Cli({"cameras", "--learn", test::Fixture("hevc_aac.mp4").string(), test::Fixture("hevc_aac.mp4").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = Cli({"cameras", "--learn", Lost(test::Fixture("h264_aac.mp4")).string()});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Not remembered"), std::string::npos) << r.err;
  ASSERT_EQ(Listed().size(), 1u);

  const fs::path repaired = dir / "hevc.mov";
  r = Cli({"repair", Lost(test::Fixture("hevc_aac.mp4")).string(), "--output", repaired.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ExpectWhole(test::Fixture("hevc_aac.mp4"), repaired);

  // Damaged, foreign and truncated profile files are reported and left
  // alone; the good one still serves.
  std::ofstream(Folder() / "garbage.qvcam") << "not a profile at all";
  std::ofstream(Folder() / "empty.qvcam");
  std::string bytes = test::ReadWholeFile(Listed().at(0)["file"].get<std::string>());
  std::ofstream(Folder() / "cut.qvcam", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  r = Cli({"cameras"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("garbage.qvcam"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("cut.qvcam"), std::string::npos) << r.err;
  EXPECT_EQ(Listed().size(), 1u);
  r = Cli({"repair", Lost(test::Fixture("hevc_aac.mp4")).string(), "--output", (dir / "again.mov").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;

  // Forgotten by name: the next recording needs its reference again.
  r = Cli({"cameras", "--forget", Listed().at(0)["name"].get<std::string>()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(Cli({"cameras", "--forget", "nothing of that name"}).exitCode, 1);
  r = Cli({"repair", Lost(test::Fixture("hevc_aac.mp4")).string(), "--output", (dir / "later.mov").string()});
  EXPECT_EQ(r.exitCode, 3) << r.err;
}

}  // namespace
}  // namespace qv
