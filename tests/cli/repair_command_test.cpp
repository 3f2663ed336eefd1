/*
 * Starts the repair command as a child process and judges it from outside: by exit status, by its
 * two text streams and by the files it leaves. The fixture gives every test a fresh temporary
 * folder with three noise files, and one helper runs the command with its home inside that folder.
 * Tests that expect a successful repair first place or damage sample media there. Exit status 0
 * goes with a saved repair, 1 with a failed one, 2 with a refused call and 3 with a reference
 * still needed.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// Bytes with no movie and no AVI structure in them.
void WriteNoise(const fs::path& p, size_t n) {
  std::string s(n, '\0');
  // The fixed seed gives the same bytes on every run; the first one is 0xD3.
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // The top byte is taken because the low bits of such a generator repeat after short periods.
    c = char(x >> 24);
  }
  std::ofstream(p, std::ios::binary) << s;
}

class RepairCommand : public ::testing::Test {
 protected:
  test::ProcessResult Run(std::vector<std::string> args) {
    args.insert(args.begin(), {QV_CLI, "repair"});
    // The home lies in the temporary folder, so runs within one test share settings and other
    // tests see none of them. An empty LC_ALL counts as unset, which lets LANG decide.
    return test::RunProcess(args, {"QV_REPAIR_HOME=" + (dir / "home").string(), "LANG=C.UTF-8", "LC_ALL="});
  }
  void SetUp() override {
    WriteNoise(clip, 200000);
    WriteNoise(bad, 5000);
    WriteNoise(avi, 5000);
  }
  // Must stay declared before the paths below: members are initialized in declaration order, and
  // their initializers use it.
  test::TempDir dir;
  fs::path clip = dir / "clip.mov";
  fs::path bad = dir / "bad.mov";
  fs::path avi = dir / "old.avi";
};

TEST_F(RepairCommand, NeedsAReferenceThenTriesIt) {
  auto r = Run({clip.string()});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(r.err.find("Please add a healthy file"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--reference"), std::string::npos);

  // The reference is noise too, so having one moves the result from 3 to 1 without a repair
  // becoming possible.
  r = Run({clip.string(), "--reference", bad.string()});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(r.err.find("The video could not be repaired"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "clip_repaired.mov"));
  // The damaged file is left as it was and no work file stays behind.
  EXPECT_EQ(fs::file_size(clip), 200000u);
  const fs::path work = dir / "home" / "$tp";
  // The existence test comes first because is_empty throws on a missing path.
  EXPECT_TRUE(!fs::exists(work) || fs::is_empty(work)) << "a run's folder was left";
}

TEST_F(RepairCommand, ExitStatusesAndJson) {
  auto r = Run({clip.string(), avi.string(), "--json"});
  EXPECT_EQ(r.exitCode, 3) << r.err;  // the first file's failure
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  while (start < r.out.size()) {
    // Output is one JSON object per line, each ended by a newline. For "{}\n{}\n" start goes 0, 3,
    // 6 and the loop ends.
    size_t end = r.out.find('\n', start);
    lines.push_back(nlohmann::json::parse(r.out.substr(start, end - start)));
    start = end + 1;
  }
  // An assertion that stops the test, since both elements are indexed below.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["status"], "reference_needed");
  EXPECT_EQ(lines[0]["exit_status"], 3);
  // The second file is still handled after the first one failed, and results keep the order of the
  // arguments.
  EXPECT_EQ(lines[1]["file"], avi.string());
  EXPECT_EQ(lines[1]["status"], "not_repaired");
  EXPECT_EQ(lines[1]["message_key"], "IDS_UNHEALTHY_1");

  // Calls refused with status 2: a missing input of either kind, one output name for two inputs,
  // an unknown language, an output folder that doesn't exist, and no input.
  EXPECT_EQ(Run({(dir / "missing.mov").string()}).exitCode, 2);
  EXPECT_EQ(Run({(dir / "missing.avi").string()}).exitCode, 2);
  EXPECT_EQ(Run({clip.string(), avi.string(), "--output", (dir / "x.mov").string()}).exitCode, 2);
  EXPECT_EQ(Run({clip.string(), "--lang", "Klingon"}).exitCode, 2);
  EXPECT_EQ(Run({clip.string(), "--output-dir", (dir / "nowhere").string()}).exitCode, 2);
  EXPECT_EQ(Run({}).exitCode, 2);
}

TEST_F(RepairCommand, ExistingOutputIsKeptWithoutForce) {
  fs::path out = dir / "clip_repaired.mov";
  std::ofstream(out) << "keep me";
  // No reference is given here either, yet the status is 2 and not 3: the existing output is
  // reported ahead of the missing reference.
  auto r = Run({clip.string()});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("--force"), std::string::npos) << r.err;
  EXPECT_EQ(test::ReadWholeFile(out), "keep me");
  // The damaged file itself is never an output, not even with --force.
  r = Run({clip.string(), "--output", clip.string(), "--force"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(fs::file_size(clip), 200000u);
  // The reference is protected in the same way as the damaged file; its unchanged size shows it
  // was not truncated.
  r = Run({clip.string(), "--reference", bad.string(), "--output", bad.string(), "--force"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(fs::file_size(bad), 5000u);
}

TEST_F(RepairCommand, LanguageForOneRun) {
  auto r = Run({clip.string(), "--lang", "german"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("intakte Datei"), std::string::npos) << r.err;
  // Same home folder as the run before, so a language that had been saved would show up here.
  r = Run({clip.string()});
  EXPECT_EQ(r.err.find("intakte Datei"), std::string::npos) << r.err;  // settings.ini unchanged
}

TEST_F(RepairCommand, HelpDocumentsExitStatuses) {
  auto r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* s : {"130", "reference", "disk space"}) EXPECT_NE(r.out.find(s), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

TEST_F(RepairCommand, FixtureWithoutMovieHeader) {
  fs::path damaged = dir / "clip.mp4";
  fs::copy_file(test::Fixture("h264_aac_no_moov.mp4"), damaged);
  auto r = Run({damaged.string()});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  r = Run({damaged.string(), "--reference", test::Fixture("h264_aac.mp4").string(), "--json"});
  // The reference was used at once, and the repair was saved.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto j = nlohmann::json::parse(r.out);
  // Judge the saved file with an independent decoder.
  fs::path out = dir / "clip_repaired.mov";
  EXPECT_EQ(j["output"], out.string());
  // Prints just the codec name of each stream, and at this log level standard error carries errors
  // alone.
  auto probe = test::RunProcess({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                 out.string()});
  EXPECT_EQ(probe.exitCode, 0) << probe.err;
  EXPECT_NE(probe.out.find("h264"), std::string::npos);
  EXPECT_EQ(j["info"]["codec"], "AVC1");
  EXPECT_EQ(j["recovered"]["small_share"], false);
  EXPECT_FALSE(j.contains("note"));
  EXPECT_EQ(test::ReadWholeFile(damaged), test::ReadWholeFile(test::Fixture("h264_aac_no_moov.mp4")));
}

// A repair that kept less than half of the damaged file's media still saves
// what it found, and says on the terminal and in --json how little that is.
TEST_F(RepairCommand, SmallShareIsSaid) {
  const fs::path damaged = dir / "clip.mp4", reference = test::Fixture("h264_aac.mp4");
  fs::copy_file(reference, damaged);
  // Both offsets are taken before the moov atom is removed, as they are needed afterwards to place
  // the damage.
  const auto mdat = test::FindAtom(damaged, "mdat"), moov = test::FindAtom(damaged, "moov");
  ASSERT_TRUE(mdat && moov && *mdat < *moov);
  ASSERT_TRUE(test::RemoveMoov(damaged));
  // Keeps the first three tenths of the span and zeroes the rest. With mdat at 40 and moov at
  // 1040, from is 340 and 700 bytes are cleared. The limit of 0.35 below leaves some room above
  // that share.
  const uint64_t from = *mdat + (*moov - *mdat) * 3 / 10;
  ASSERT_TRUE(test::ZeroRange(damaged, from, *moov - from));

  auto r = Run({damaged.string(), "--reference", reference.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const auto j = nlohmann::json::parse(r.out);
  ASSERT_TRUE(j.contains("recovered")) << r.out;
  EXPECT_EQ(j["recovered"]["small_share"], true);
  const double share = j["recovered"]["share"];
  EXPECT_GT(share, 0.0);
  EXPECT_LT(share, 0.35);
  // The percentage is cut, not rounded: a share of 0.298 reads 29 %.
  const std::string note = "Only a small part of the damaged file could be recovered. (" +
                           std::to_string(int(share * 100)) + " %)";
  EXPECT_EQ(j["note"], note);
  EXPECT_NE(r.err.find(note), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "clip_repaired.mov"));
}

// An AVI whose header list was zeroed is repaired from its stream data, and
// both the terminal and --json say that its headers were rebuilt; a healthy
// one says nothing of the kind.
TEST_F(RepairCommand, AviHeadersRebuiltFromTheData) {
  const std::string healthy = test::ReadWholeFile(test::Fixture("xvid_mp3.avi"));
  std::string zeroed = healthy;
  // The list type follows a four-byte tag and a four-byte size, so the list starts 8 bytes before
  // it.
  const size_t hdrl = zeroed.find("hdrl") - 8;
  // The size is little-endian: bytes 2C 01 00 give 300. The casts prevent sign extension, and
  // three bytes are enough for a list below 16 MiB.
  const uint32_t size = uint8_t(zeroed[hdrl + 4]) | uint8_t(zeroed[hdrl + 5]) << 8 | uint8_t(zeroed[hdrl + 6]) << 16;
  // Clears tag, size and contents, 308 bytes for a size of 300, and keeps the file length so that
  // later data stays at its offset.
  zeroed.replace(hdrl, 8 + size, std::string(8 + size, '\0'));
  const fs::path damaged = dir / "cam.avi", good = dir / "good.avi";
  std::ofstream(damaged, std::ios::binary) << zeroed;
  std::ofstream(good, std::ios::binary) << healthy;

  auto r = Run({damaged.string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("stream headers were lost; they were rebuilt from the video data"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "cam_repaired.avi"));

  // The folder has to exist before the run. A separate one also avoids the cam_repaired.avi saved
  // above, which would need --force.
  fs::create_directory(dir / "out");
  r = Run({damaged.string(), good.string(), "--output-dir", (dir / "out").string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const size_t nl = r.out.find('\n');
  const auto first = nlohmann::json::parse(r.out.substr(0, nl)), second = nlohmann::json::parse(r.out.substr(nl + 1));
  EXPECT_EQ(first["headers_rebuilt"], true);
  // The same video reports a different codec tag once its headers are rebuilt; the healthy copy
  // keeps XVID.
  EXPECT_EQ(first["info"]["codec"], "FMP4");
  EXPECT_EQ(second["headers_rebuilt"], false);
  EXPECT_EQ(second["info"]["codec"], "XVID");
  EXPECT_EQ(test::ReadWholeFile(damaged), zeroed) << "the damaged file is only read";
}

// A recording that repeats its parameter sets is repaired without a
// reference, and says so; a reference, when given, is still the one used.
TEST_F(RepairCommand, OwnSettingsWithoutReference) {
  fs::path damaged = dir / "clip.mp4";
  fs::copy_file(test::Fixture("h264_aud_repeat_aac.mp4"), damaged);
  ASSERT_TRUE(test::RemoveMoov(damaged));
  // Read after the moov atom is gone, so the later comparison covers what the repair does and not
  // the test's own damage.
  const std::string before = test::ReadWholeFile(damaged);
  auto r = Run({damaged.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.err.find("No reference file was used"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("25.00 fps (stream), AAC-LC 48000 Hz stereo"), std::string::npos) << r.err;
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["reference"], "none");
  EXPECT_EQ(j["guessed"]["codec"], "h264");
  EXPECT_EQ(j["guessed"]["frame_rate"], 25.0);
  EXPECT_EQ(j["guessed"]["frame_rate_from"], "stream");
  EXPECT_EQ(j["guessed"]["sound"], "aac");
  EXPECT_EQ(j["guessed"]["sample_rate"], 48000);
  EXPECT_EQ(j["guessed"]["channels"], 2);
  const fs::path out = dir / "clip_repaired.mov";
  EXPECT_EQ(test::DecodeErrors(out), "");
  EXPECT_EQ(test::ReadWholeFile(damaged), before);

  // The first run already saved clip_repaired.mov, hence --force.
  r = Run({damaged.string(), "--json", "--force", "--reference", test::Fixture("h264_aud_repeat_aac.mp4").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err.find("No reference file was used"), std::string::npos) << r.err;
  j = nlohmann::json::parse(r.out);
  // With a reference used, both keys are absent rather than set to another value.
  EXPECT_FALSE(j.contains("reference"));
  EXPECT_FALSE(j.contains("guessed"));
}

}  // namespace
}  // namespace qv
