// End to end: recordings that carry their own settings (parameter sets before
// every key picture, frame rate in the VUI), their movie header lost,
// repaired without a reference and judged by ffprobe/ffmpeg against the
// original and against the repair that used the original as reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "container/GFile.h"
#include "platform/File.h"
#include "repair_mov/CRepairMOV.h"
#include "repair_mov/RecordingSettings.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

using test::PacketProbe;

struct OwnCase {
  const char* name;
  const char* fixture;
  const char* sound;  // what must be told: "aac", "sowt", "twos" or "none"
  uint64_t damage = 0;  // bytes of random damage over the middle of the media data
  // The repair with the original as reference gives the same packets.
  bool sameAsWithReference = true;
  bool zeros = false;  // the damage is zeros, not random bytes
};
void PrintTo(const OwnCase& c, std::ostream* os) { *os << c.name; }

struct Timed {
  PacketProbe p;
  double time = 0;
};
struct Tracks {
  std::vector<Timed> video, audio;
  std::string videoRate, audioCodec;
  int sampleRate = 0, channels = 0;
  double frameDuration = 0;
};

double Fraction(const std::string& f) {
  const auto slash = f.find('/');
  if (slash == std::string::npos) return 0;
  const double den = std::stod(f.substr(slash + 1));
  return den == 0 ? 0 : std::stod(f.substr(0, slash)) / den;
}

Tracks TracksOf(const std::filesystem::path& file) {
  Tracks t;
  std::map<int, double> base;
  int video = -1, audio = -1;
  for (const auto& s : test::ProbeStreams(file)) {
    base[s.index] = Fraction(s.timeBase);
    if (s.codecType == "video" && video < 0) {
      video = s.index;
      t.videoRate = s.rFrameRate;
      t.frameDuration = 1 / Fraction(s.avgFrameRate);
    }
    if (s.codecType == "audio" && audio < 0) {
      audio = s.index;
      t.audioCodec = s.codecName;
      t.sampleRate = s.sampleRate;
      t.channels = s.channels;
    }
  }
  for (const auto& p : test::ProbePackets(file)) {
    if (p.stream != video && p.stream != audio) continue;
    (p.stream == video ? t.video : t.audio).push_back({p, double(p.pts) * base[p.stream]});
  }
  return t;
}

// The raw bytes of the first sound stream's packets, in order.
std::string SoundBytes(const std::filesystem::path& file) {
  const auto r = test::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", file.string(), "-map", "0:a:0", "-c",
                                   "copy", "-f", "data", "-"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return r.out;
}

std::vector<std::pair<std::string, bool>> HashesAndKeys(const std::vector<Timed>& packets) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& t : packets) out.emplace_back(t.p.hash, t.p.key);
  return out;
}

class OwnSettingsE2e : public ::testing::TestWithParam<OwnCase> {};

TEST_P(OwnSettingsE2e, RepairsFromTheRecordingsOwnSettings) {
  const OwnCase c = GetParam();
  test::TempDir dir;
  const auto original = test::Fixture(c.fixture);
  const Tracks before = TracksOf(original);
  ASSERT_FALSE(before.video.empty());
  const auto damaged = test::CopyInto(original, dir.path(), "damaged.mov");
  ASSERT_TRUE(test::RemoveMoov(damaged));
  // The damage starts where a picture in the middle starts.
  int64_t from = INT64_MAX, to = INT64_MAX;
  if (c.damage != 0) {
    from = before.video[before.video.size() / 2].p.pos;
    to = from + int64_t(c.damage);
    ASSERT_TRUE(c.zeros ? test::ZeroRange(damaged, uint64_t(from), c.damage)
                        : test::OverwriteRandom(damaged, uint64_t(from), c.damage));
  }
  const std::string damagedBytes = test::ReadWholeFile(damaged);

  // What the recording tells of itself.
  InputFile in;
  ASSERT_TRUE(in.Open(damaged));
  const RecordingSettings settings = ReadRecordingSettings(in, QuietJob());
  in.Close();
  ASSERT_TRUE(settings.Found());
  EXPECT_EQ(settings.rateFrom, RecordingSettings::RateFrom::Stream);
  const char* told[] = {"none", "unknown", "aac", "sowt", "twos"};
  EXPECT_STREQ(told[int(settings.sound)], c.sound);
  RecordProperty("guessed", std::string(settings.CodecName()) + ", " + std::to_string(settings.FrameRate()) +
                                " fps, " + settings.SoundText());

  const auto repaired = dir / "own.mov";
  {
    std::unique_ptr<GFile> model = DescriptionModel(settings);
    CRepairMOV engine(model.get());
    ASSERT_TRUE(engine.Repair(damaged, repaired, QuietJob()).Written());
  }
  EXPECT_EQ(test::ReadWholeFile(damaged), damagedBytes);  // the input is never changed
  EXPECT_EQ(test::DecodeErrors(repaired), "");
  const Tracks after = TracksOf(repaired);

  // The frame rate is the original's, the sound its rate and channels.
  EXPECT_EQ(after.videoRate, before.videoRate);
  if (std::string(c.sound) == "none") {
    EXPECT_TRUE(after.audio.empty());
  } else {
    EXPECT_EQ(after.sampleRate, before.sampleRate);
    EXPECT_EQ(after.channels, before.channels);
  }

  // Every picture is one of the original's untouched ones, in order, with
  // its key flag; without damage all of them are there.
  auto touched = [&](const PacketProbe& p) { return p.pos + p.size > from && p.pos < to; };
  {
    size_t k = 0;
    for (const auto& g : after.video) {
      while (k < before.video.size() && (before.video[k].p.hash != g.p.hash || touched(before.video[k].p))) ++k;
      ASSERT_LT(k, before.video.size()) << "a picture that is not one of the original's untouched ones";
      EXPECT_EQ(g.p.key, before.video[k].p.key) << "picture " << k;
      ++k;
    }
  }
  if (c.damage == 0) {
    EXPECT_EQ(after.video.size(), before.video.size());
    EXPECT_EQ(test::DecodedVideoHashes(repaired), test::DecodedVideoHashes(original));
  } else {
    // At most the touched pictures and the rest of their group are lost.
    EXPECT_GE(after.video.size() + 25 + size_t(c.damage / 1000), before.video.size());
  }

  // The sound: AAC frame for frame the original's (the sound after the last
  // picture too), PCM byte for byte.
  if (before.audioCodec == "aac" && std::string(c.sound) == "aac") {
    size_t k = 0, foreign = 0;
    for (const auto& g : after.audio) {
      size_t m = k;
      while (m < before.audio.size() && (before.audio[m].p.hash != g.p.hash || touched(before.audio[m].p))) ++m;
      if (m == before.audio.size()) {
        ++foreign;
        continue;
      }
      k = m + 1;
    }
    // Random bytes can decode as one sound frame at the edge of the damage.
    EXPECT_LE(foreign, c.damage == 0 ? 0u : 1u);
    if (c.damage == 0) {
      EXPECT_EQ(after.audio.size(), before.audio.size());
    } else {
      // Damage elsewhere does not lose the sound: nearly every untouched frame is back.
      const size_t untouched =
          size_t(std::count_if(before.audio.begin(), before.audio.end(), [&](const Timed& t) { return !touched(t.p); }));
      EXPECT_GE((after.audio.size() - foreign) * 10, untouched * 9) << untouched << " untouched sound frames";
    }
  } else if (std::string(c.sound) == "sowt" || std::string(c.sound) == "twos") {
    const std::string got = SoundBytes(repaired), all = SoundBytes(original);
    EXPECT_EQ(got.size(), all.size());
    EXPECT_TRUE(all.compare(0, got.size(), got) == 0) << "the sound is not the original's";
  }

  // Picture and sound in step: each AAC frame is presented as much later
  // (or earlier) than in the original as the picture nearest to it, within
  // one frame duration; PCM starts with the pictures and lasts as long.
  if (!after.audio.empty() && c.damage == 0) {
    if (after.audioCodec == "aac") {
      double worst = 0;
      size_t v = 0, a = 0;
      for (const auto& g : after.audio) {
        while (a < before.audio.size() && before.audio[a].p.hash != g.p.hash) ++a;
        if (a == before.audio.size()) break;
        while (v + 1 < before.video.size() && before.video[v + 1].time <= before.audio[a].time) ++v;
        const double videoShift = after.video[v].time - before.video[v].time;
        worst = std::max(worst, std::abs(g.time - before.audio[a].time - videoShift));
      }
      EXPECT_LE(worst, before.frameDuration + 1e-6) << "picture and sound drift apart";
      RecordProperty("largest_picture_to_sound_offset_ms", int(worst * 1000));
    } else {
      EXPECT_NEAR(after.audio.front().time, after.video.front().time, before.frameDuration);
    }
  }

  // The same recording repaired with the original as reference gives the
  // same packets.
  const auto withReference = dir / "reference.mov";
  {
    GFile reference;
    ASSERT_EQ(reference.ParseFile(original).end, ParseEnd::Scanned);
    ASSERT_NE(reference.GetMovie(), nullptr);
    CRepairMOV engine(&reference, original);
    ASSERT_TRUE(engine.Repair(damaged, withReference, QuietJob()).Written());
  }
  const Tracks referenced = TracksOf(withReference);
  if (c.sameAsWithReference) {
    EXPECT_EQ(HashesAndKeys(after.video), HashesAndKeys(referenced.video));
    if (after.audioCodec == "aac") {
      EXPECT_EQ(HashesAndKeys(after.audio), HashesAndKeys(referenced.audio));
    }
  }
  RecordProperty("pictures", int(after.video.size()));
  RecordProperty("pictures_with_reference", int(referenced.video.size()));
  RecordProperty("sound_packets", int(after.audio.size()));
  RecordProperty("sound_packets_with_reference", int(referenced.audio.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, OwnSettingsE2e,
    ::testing::Values(OwnCase{"x264_aud_aac48_stereo", "h264_aud_repeat_aac.mp4", "aac"},
                      OwnCase{"x264_aac44_stereo", "own_h264_aac44.mp4", "aac"},
                      OwnCase{"x264_aac48_mono", "own_h264_aac48_mono.mp4", "aac"},
                      OwnCase{"x265_aac44_mono", "own_hevc_aac44_mono.mp4", "aac"},
                      // Around the damage the two repairs need not keep the same
                      // packets; each keeps only the original's.
                      OwnCase{"x264_aac44_stereo_random_64k", "own_h264_aac44.mp4", "aac", 64 * 1024, false},
                      OwnCase{"x264_aac44_stereo_zeros_64k", "own_h264_aac44.mp4", "aac", 64 * 1024, false, true},
                      OwnCase{"x264_sowt", "own_h264_sowt.mov", "sowt"},
                      // The reference's big-endian PCM layout does not fit this
                      // recording's chunks: that repair does not play.
                      OwnCase{"x264_twos", "own_h264_twos.mov", "twos", 0, false},
                      OwnCase{"x264_video_only", "own_h264_only.mp4", "none"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording whose parameter sets live only in its lost movie header
// carries no settings of its own.
TEST(OwnSettings, NotFoundWithoutInBandParameterSets) {
  InputFile in;
  ASSERT_TRUE(in.Open(test::Fixture("h264_aac_no_moov.mp4")));
  EXPECT_FALSE(ReadRecordingSettings(in, QuietJob()).Found());
}

}  // namespace
}  // namespace qv
