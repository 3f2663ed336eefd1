// `qv-repair-cli info --json` against ffprobe on every QuickTime/MP4 fixture.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/Process.h"

namespace qv {
namespace {

using nlohmann::json;

// Runs the command-line tool as a child process and compares what it reports with independent
// sources: ffprobe's output for healthy fixtures, fixed expectations for damaged ones. RunJson
// parses standard output alone, with exceptions off, so output that is not JSON comes back as a
// discarded value that callers can test with is_discarded(). The exit code is stored before
// parsing and so is available either way. Fraction turns ffprobe's ratio strings into doubles for
// the comparisons.
json RunJson(const std::vector<std::string>& argv, int* exitCode = nullptr) {
  auto r = test::RunProcess(argv);
  if (exitCode) *exitCode = r.exitCode;
  return json::parse(r.out, nullptr, false);
}

// The text must contain a slash. "30000/1001" stores about 29.97 and returns 1001; a zero
// denominator, as in "0/0", stores 0 instead of dividing.
int Fraction(const std::string& f, double* value) {
  auto slash = f.find('/');
  double num = std::stod(f.substr(0, slash)), den = std::stod(f.substr(slash + 1));
  *value = den == 0 ? 0 : num / den;
  return int(den);
}

const char* kHealthy[] = {"h264_aac.mp4",        "h264_aac_faststart.mp4", "h264_bframes_aac.mp4",
                          "h264_aud_repeat_aac.mp4", "hevc_aac.mp4",       "hevc_only.mp4",
                          "h264_sowt.mov",       "h264_twos.mov",          "h264_only.mp4",
                          "h264_aac_mdat64.mp4"};

// Our tracks and ffprobe's streams are paired by index, so both must list them in the same order.
// A failed ASSERT ends the whole test, leaving the remaining fixtures unchecked; a failed EXPECT
// lets the loop go on.
TEST(InfoCommand, AgreesWithFfprobeOnEveryFixture) {
  ASSERT_TRUE(test::HaveProgram("ffprobe")) << "ffprobe is needed to judge this test";
  for (const char* name : kHealthy) {
    SCOPED_TRACE(name);
    auto path = test::Fixture(name).string();
    int rc = -1;
    json ours = RunJson({QV_CLI, "info", "--json", path}, &rc);
    json probe = RunJson({"ffprobe", "-v", "error", "-show_streams", "-of", "json", path});
    ASSERT_FALSE(ours.is_discarded());
    ASSERT_FALSE(probe.is_discarded());
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(ours["usableMovie"].get<bool>());
    const json& streams = probe["streams"];
    ASSERT_EQ(ours["trackCount"].get<size_t>(), streams.size());
    for (size_t i = 0; i < streams.size(); ++i) {
      const json& s = streams[i];
      const json& t = ours["tracks"][i];
      std::string type = s["codec_type"];
      EXPECT_EQ(t["kind"], type == "video" ? "VIDEO_TRACK" : "AUDIO_TRACK");
      EXPECT_EQ(t["sampleEntry"], s["codec_tag_string"]);
      double tb = 0;
      Fraction(s["time_base"], &tb);
      // The time base is the reciprocal of the media time scale: "1/48000" gives 48 000.
      EXPECT_EQ(t["mediaTimeScale"].get<double>(), 1 / tb);
      // ffprobe prints this count as a JSON string, so our number is converted to text before
      // comparing.
      EXPECT_EQ(std::to_string(t["sampleCount"].get<uint32_t>()), s["nb_frames"].get<std::string>());
      if (type == "video") {
        double fps = 0;
        Fraction(s["avg_frame_rate"], &fps);
        EXPECT_NEAR(t["rate"].get<double>(), fps, 1e-6);
        EXPECT_EQ(ours["videoRate"], t["rate"]);
        EXPECT_EQ(ours["videoTimeScale"], t["mediaTimeScale"]);
        EXPECT_EQ(ours["nalLengthSize"].get<int>(), 4);
        // The key is tested first because s is const, and indexing a const json object with an
        // absent key is undefined.
        if (s.contains("nal_length_size")) {
          EXPECT_EQ(std::to_string(t["nalLengthSize"].get<int>()), s["nal_length_size"]);
        }
        const json& sps = ours["sps"];
        ASSERT_TRUE(sps.is_object());
        // The coded size can exceed the displayed size, since cropping hides the padding: 1080
        // lines are coded as 1088 in H.264 macroblocks.
        EXPECT_EQ(sps["codedWidth"], s["coded_width"]);
        EXPECT_EQ(sps["codedHeight"], s["coded_height"]);
        EXPECT_EQ(t["width"], s["width"]);
        ASSERT_TRUE(ours["pps"].is_object());
        if (s["codec_tag_string"] == "avc1") {
          EXPECT_EQ(sps["levelIdc"], s["level"]);
          // Any profile name other than High or Main is expected to be Baseline, 66.
          EXPECT_EQ(sps["profileIdc"].get<int>(), s["profile"] == "High" ? 100 : s["profile"] == "Main" ? 77 : 66);
          EXPECT_TRUE(ours["vps"].is_null());
        } else {
          // Only HEVC has a video parameter set, hence the null for avc1 above.
          EXPECT_TRUE(ours["vps"].is_object());
        }
      } else {
        EXPECT_EQ(std::to_string(t["sampleRate"].get<int>()), s["sample_rate"]);
        EXPECT_EQ(t["channelCount"], s["channels"]);
        EXPECT_EQ(ours["audioTimeScale"], t["mediaTimeScale"]);
        // Samples per second: ffprobe's duration leaves out the encoder delay
        // that the media duration counts, so they agree to about 1 %.
        double perSecond = std::stod(s["nb_frames"].get<std::string>()) / (s["duration_ts"].get<double>() * tb);
        // An AAC sample is a whole frame: with 1024 PCM samples in each, 48 000 Hz gives 46.875
        // per second.
        EXPECT_NEAR(t["rate"].get<double>(), perSecond, perSecond * 0.01);
        if (s["codec_tag_string"] == "mp4a") {
          // AudioSpecificConfig: object type, sampling frequency index, channels.
          std::string asc = ours["audioSpecificConfig"];
          ASSERT_GE(asc.size(), 4u);
          // Four hex digits are the first 16 bits: 5 for object type, 4 for frequency index, 4 for
          // channels. For example, 0x1190 gives 2, 3 and 2: LC, 48 000 Hz, stereo.
          unsigned v = std::stoul(asc.substr(0, 4), nullptr, 16);
          EXPECT_EQ(v >> 11, s["profile"] == "LC" ? 2u : 0u);
          const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
          EXPECT_EQ(std::to_string(rates[(v >> 7) & 15]), s["sample_rate"]);
          EXPECT_EQ(int((v >> 3) & 15), s["channels"].get<int>());
          // Two hex digits stand for one byte.
          EXPECT_EQ(asc.size() / 2, s["extradata_size"].get<size_t>());
        } else {
          EXPECT_TRUE(ours["audioSpecificConfig"].is_null());
          // For PCM one sample is one sample frame, so the rate equals the sampling rate exactly
          // and needs no tolerance.
          EXPECT_EQ(t["rate"].get<double>(), std::stod(s["sample_rate"].get<std::string>()));
        }
      }
    }
    EXPECT_EQ(ours["mdat"]["type"], "mdat");
    EXPECT_EQ(ours["ftyp"]["type"], "ftyp");
  }
}

TEST(InfoCommand, DamagedAndUnusableFiles) {
  // The movie header cut off: no usable movie, exit 1.
  int rc = -1;
  json j = RunJson({QV_CLI, "info", "--json", test::Fixture("h264_aac_no_moov.mp4").string()}, &rc);
  // Exit code 1 still comes with a full JSON report, which the next checks read; 2 is for a
  // missing file or wrong usage.
  EXPECT_EQ(rc, 1);
  EXPECT_FALSE(j["usableMovie"].get<bool>());
  EXPECT_EQ(j["trackCount"], 0);
  EXPECT_EQ(j["mdat"]["type"], "mdat");
  // An mdat whose size field is 0 is not taken, but the scan walks through it
  // and still finds the movie after it.
  j = RunJson({QV_CLI, "info", "--json", test::Fixture("h264_aac_mdat_size0.mp4").string()}, &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_TRUE(j["mdat"].is_null());
  EXPECT_EQ(j["trackCount"], 2);

  // A file that does not exist: a readable message, exit 2.
  auto r = test::RunProcess({QV_CLI, "info", "/nonexistent/clip.mov"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("/nonexistent/clip.mov"), std::string::npos);
  EXPECT_EQ(r.err.find("IDS_"), std::string::npos);
  // Text output names the tracks.
  r = test::RunProcess({QV_CLI, "info", test::Fixture("h264_sowt.mov").string()});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("SOWT_AUDIO_CODER_FORMAT"), std::string::npos);
  // Usage error.
  EXPECT_EQ(test::RunProcess({QV_CLI, "info"}).exitCode, 2);
}

}  // namespace
}  // namespace qv
