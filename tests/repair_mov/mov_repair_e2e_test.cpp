// End to end: a recording whose movie header is lost, repaired with the
// healthy original as reference, judged by ffprobe/ffmpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "container/GFile.h"
#include "repair_mov/CRepairMOV.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"
#include "workflow/JobState.h"
#include "workflow/RepairJob.h"

namespace qv {
namespace {

using test::PacketProbe;

enum class Damage { None, Random, Zeroed };

struct E2eCase {
  const char* fixture;
  Damage damage;
  // The healthy file of the same recording repaired with, when it is not
  // the fixture itself (the same recording written another way).
  const char* reference = nullptr;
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
  // Key pictures as the file's sync-sample table lists them: ffprobe's H.264
  // key flags come from the bitstream and would not see a wrong table.
  const auto sync = test::VideoSyncSamples(file);
  for (size_t i = 0; i < s.video.size(); ++i)
    s.video[i].key = !sync || std::binary_search(sync->begin(), sync->end(), uint32_t(i + 1));
  return s;
}

// The bytes of `packets` of `file`, back to back.
std::string PacketBytes(const std::string& file, const std::vector<PacketProbe>& packets) {
  std::string out;
  for (const auto& p : packets) out += file.substr(size_t(p.pos), size_t(p.size));
  return out;
}

// Whether every line the decoder wrote says that a picture's reference is
// missing: what it says of pictures kept after damage that refer to
// pictures the damage destroyed.
bool OnlyLostReferences(const std::string& errors) {
  std::istringstream in(errors);
  std::string line;
  while (std::getline(in, line)) {
    const bool lost = line.find("Could not find ref with POC") != std::string::npos ||
                      line.find("co located POCs unavailable") != std::string::npos ||
                      line.find("reference picture missing") != std::string::npos ||
                      line.find("Missing reference picture") != std::string::npos;
    if (!lost) return false;
  }
  return true;
}

// Where two byte strings first differ, or npos.
size_t FirstDifference(const std::string& a, const std::string& b) {
  const auto m = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return m.first == a.end() && m.second == b.end() ? std::string::npos : size_t(m.first - a.begin());
}

// Repairs `damaged` (named "damaged.mov") with `original` as the reference,
// as the repair job does, and checks that the input was left alone and that
// ffprobe opens the result.
void RepairWithReference(const std::filesystem::path& original, const std::filesystem::path& damaged,
                         const std::filesystem::path& repaired) {
  const std::string damagedBytes = test::ReadWholeFile(damaged);
  JobState& js = GetJobState();
  js.analysisPath = original;
  js.parsedFile = std::make_unique<GFile>();
  ParseForJob(*js.parsedFile);
  js.running.store(0);
  ASSERT_NE(js.parsedFile->GetMovie(), nullptr);
  js.corruptedPath = damaged;
  js.corruptedName = "damaged.mov";
  js.jobFailed.store(0);
  js.cancelRequested.store(0);
  {
    CRepairMOV engine(js.parsedFile.get(), original);
    RunMovEngine(engine, repaired);
  }
  js.parsedFile.reset();
  ASSERT_EQ(js.jobFailed.load(), 0);
  EXPECT_EQ(test::ReadWholeFile(damaged), damagedBytes);  // the input is never changed
  EXPECT_NE(js.previewParameters.find("$$damaged.mov$$"), std::string::npos);
  test::ProbeOutcome outcome;
  test::ProbeStreams(repaired, &outcome);
  ASSERT_TRUE(outcome.ok) << outcome.error;
}

// Durations of the first video and the first audio stream, -1 when absent.
std::pair<double, double> Durations(const std::filesystem::path& file) {
  double video = -1, audio = -1;
  for (const auto& s : test::ProbeStreams(file)) {
    if (s.codecType == "video" && video < 0) video = s.duration;
    if (s.codecType == "audio" && audio < 0) audio = s.duration;
  }
  return {video, audio};
}

std::string CaseName(const E2eCase& c) {
  std::string n = c.fixture;
  std::replace(n.begin(), n.end(), '.', '_');
  if (c.damage == Damage::Random) n += "_random";
  if (c.damage == Damage::Zeroed) n += "_zeroed";
  if (c.reference) n += std::string("_with_") + c.reference;
  std::replace(n.begin(), n.end(), '.', '_');
  return n;
}
// Cases print as their names, so test listings stay the same from run to run.
void PrintTo(const E2eCase& c, std::ostream* os) { *os << CaseName(c); }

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
  const auto repaired = dir / "Repaired.mov";
  RepairWithReference(c.reference ? test::Fixture(c.reference) : original, damaged, repaired);
  if (HasFatalFailure()) return;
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

  // AAC: every frame of the original, the sound after the last picture too.
  if (before.audioCodec == "aac" && c.damage == Damage::None) {
    std::vector<std::string> expected, got;
    for (const auto& p : before.audio) expected.push_back(p.hash);
    for (const auto& p : after.audio) got.push_back(p.hash);
    EXPECT_EQ(got, expected);
  }

  // PCM: the original's sound from its first picture to the end, the chunk
  // after the last picture too, byte for byte (packets of PCM need not be
  // cut where the original's were).
  if (before.audioCodec.rfind("pcm_", 0) == 0 && c.damage == Damage::None) {
    std::vector<PacketProbe> between;
    for (const auto& p : before.audio)
      if (p.pos > before.video.front().pos) between.push_back(p);
    const std::string expected = PacketBytes(test::ReadWholeFile(original), between);
    const std::string got = PacketBytes(test::ReadWholeFile(repaired), after.audio);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(FirstDifference(got, expected), std::string::npos) << "the sound differs from the original's";
  }

  // Video and audio durations agree within one GOP (one second here).
  const auto [video, audio] = Durations(repaired);
  if (audio >= 0) {
    EXPECT_NEAR(video, audio, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MovRepairE2e,
    ::testing::Values(E2eCase{"h264_aac.mp4", Damage::None}, E2eCase{"h264_aud_repeat_aac.mp4", Damage::None},
                      E2eCase{"h264_bframes_aac.mp4", Damage::None}, E2eCase{"hevc_aac.mp4", Damage::None},
                      E2eCase{"h264_sowt.mov", Damage::None}, E2eCase{"h264_twos.mov", Damage::None},
                      E2eCase{"h264_only.mp4", Damage::None},
                      E2eCase{"hevc_only.mp4", Damage::None}, E2eCase{"h264_aac.mp4", Damage::Random},
                      E2eCase{"h264_aac.mp4", Damage::Zeroed}, E2eCase{"h264_aac_mono.mp4", Damage::None},
                      E2eCase{"h264_aac_mono_720p.mp4", Damage::None}, E2eCase{"hevc_inband_sei.mp4", Damage::None},
                      E2eCase{"h264_sowt_quiet.mov", Damage::None}, E2eCase{"h264_twos_quiet.mov", Damage::None},
                      E2eCase{"h264_aac_interleaved.mp4", Damage::None},
                      E2eCase{"h264_aac_nal2.mp4", Damage::None},
                      // lpcm in its flag variants; no file type record; the
                      // reference's movie header first.
                      E2eCase{"h264_lpcm_s16le_mono.mov", Damage::None},
                      E2eCase{"h264_lpcm_s24le_stereo.mov", Damage::None},
                      E2eCase{"h264_lpcm_s32be_stereo.mov", Damage::None},
                      E2eCase{"h264_lpcm_f32le_mono.mov", Damage::None},
                      E2eCase{"h264_sowt_wide.mov", Damage::None},
                      E2eCase{"h264_aac.mp4", Damage::None, "h264_aac_faststart.mp4"}),
    [](const auto& info) { return CaseName(info.param); });

// Damage over the media data of a longer recording (h264_aac_long.mp4: 500
// pictures, a key picture every 25, one picture and its AAC frames after
// another, no B-frames), its movie header removed as well.
//
// The damage is centred on the middle of the media data and starts where a
// picture starts, so no picture keeps its head while losing its tail; one
// case starts it in the middle of a picture instead (see kCutsPicture).
//
// What may be lost, and no more:
// - video: the pictures the damage touches, plus at most the rest of the GOP
//   after the damage, because after bytes that are neither audio nor video
//   only a key picture takes the video up again;
// - AAC: the frames from the damage to the key picture that takes the video
//   up again: in a damaged gap only the frames joined without a hole to the
//   picture before it or to the picture after it are kept.
// Audio after the last picture is left out by design.
struct LongCase {
  const char* name;
  Damage damage;
  uint64_t length;
  bool cutsPicture = false;  // the damage starts in the middle of a picture
};

// Known limitation: a picture whose head lies before random bytes and whose
// tail inside them is kept whole, destroyed bytes and all: the scan takes a
// unit's length from its prefix and cannot tell that random bytes the length
// covers were destroyed. That one picture then decodes with errors. The test
// allows it, only it, and only in a case that cuts a picture with random
// bytes; zeros the scan finds in the picture's last unit, and leaves it out.
constexpr bool kCutsPicture = true;

void PrintTo(const LongCase& c, std::ostream* os) { *os << c.name; }

class MovRepairLongDamage : public ::testing::TestWithParam<LongCase> {};

TEST_P(MovRepairLongDamage, EverythingOutsideTheDamagesReachComesBack) {
  const LongCase c = GetParam();
  constexpr size_t kGop = 25;
  test::TempDir dir;
  setenv("QV_REPAIR_HOME", dir.path().c_str(), 1);
  const auto original = test::Fixture("h264_aac_long.mp4");
  const Split before = SplitPackets(original);
  ASSERT_EQ(before.video.size(), 500u);
  ASSERT_EQ(before.audioCodec, "aac");
  const auto mdat = test::FindAtom(original, "mdat");
  const auto moov = test::FindAtom(original, "moov");
  ASSERT_TRUE(mdat && moov && *mdat < *moov);

  const auto damaged = test::CopyInto(original, dir.path(), "damaged.mov");
  ASSERT_TRUE(test::RemoveMoov(damaged));
  // Centred on the middle of the media data.
  const int64_t start = int64_t(*mdat + *moov) / 2 - int64_t(c.length / 2);
  const auto at = std::find_if(before.video.begin(), before.video.end(),
                               [&](const PacketProbe& p) { return p.pos >= start; });
  ASSERT_NE(at, before.video.end());
  const int64_t from = c.cutsPicture ? at->pos + at->size / 2 : at->pos;
  const int64_t to = from + int64_t(c.length);
  ASSERT_LT(uint64_t(to), *moov);
  if (c.damage == Damage::Random) {
    ASSERT_TRUE(test::OverwriteRandom(damaged, uint64_t(from), c.length));
  } else {
    ASSERT_TRUE(test::ZeroRange(damaged, uint64_t(from), c.length));
  }
  auto touched = [&](const PacketProbe& p) { return p.pos + p.size > from && p.pos < to; };

  // The damage's reach in the video: [firstLost, nextKey).
  size_t firstLost = before.video.size(), lastTouched = 0;
  for (size_t i = 0; i < before.video.size(); ++i) {
    if (!touched(before.video[i])) continue;
    firstLost = std::min(firstLost, i);
    lastTouched = i;
  }
  ASSERT_LT(firstLost, before.video.size());
  size_t nextKey = lastTouched + 1;
  while (nextKey < before.video.size() && !before.video[nextKey].key) ++nextKey;
  ASSERT_LT(nextKey, before.video.size());
  // The bound: the touched pictures plus less than one GOP after them.
  ASSERT_LT(nextKey - lastTouched - 1, kGop);
  // Several whole GOPs stay on each side of it.
  ASSERT_GE(firstLost, 3 * kGop);
  ASSERT_GE(before.video.size() - nextKey, 3 * kGop);

  // Every whole picture comes back: the damage's reach is what it touched.
  const size_t resume = lastTouched + 1;
  SCOPED_TRACE("damage [" + std::to_string(from) + ", " + std::to_string(to) + "), pictures " +
               std::to_string(firstLost) + " to " + std::to_string(resume) + " within its reach");
  const auto repaired = dir / "Repaired.mov";
  RepairWithReference(original, damaged, repaired);
  if (HasFatalFailure()) return;
  const Split after = SplitPackets(repaired);

  // Video: every repaired picture is one of the original's untouched pictures,
  // in order, with its key flag; every picture outside the reach is there.
  std::vector<bool> videoBack(before.video.size(), false);
  bool cutPictureKept = false;  // the known limitation above
  {
    size_t k = 0;
    for (const auto& g : after.video) {
      if (c.cutsPicture && !cutPictureKept && k == firstLost && g.size == before.video[firstLost].size &&
          g.hash != before.video[firstLost].hash) {
        cutPictureKept = true;
        continue;
      }
      while (k < before.video.size() && (before.video[k].hash != g.hash || touched(before.video[k]))) ++k;
      ASSERT_LT(k, before.video.size()) << "a picture that is not one of the original's untouched ones";
      EXPECT_EQ(g.key, before.video[k].key) << "picture " << k;
      videoBack[k++] = true;
    }
  }
  for (size_t i = 0; i < before.video.size(); ++i) {
    if (i < firstLost || i >= resume) {
      EXPECT_TRUE(videoBack[i]) << "picture " << i << " is outside the damage's reach";
    }
  }

  // It decodes with no message but of references the damage destroyed and,
  // in presentation order, gives the original's pictures without the lost
  // ones: those before the damage and from the next key picture on as the
  // original's, those between as the decoder makes them without their
  // references.
  if (!cutPictureKept) {
    const std::string errors = test::DecodeErrors(repaired);
    EXPECT_TRUE(OnlyLostReferences(errors)) << errors;
  }
  {
    const std::vector<std::string> shown = test::DecodedVideoHashes(original);
    ASSERT_EQ(shown.size(), before.video.size());
    std::vector<std::string> got = test::DecodedVideoHashes(repaired);
    if (cutPictureKept && got.size() > firstLost) got.erase(got.begin() + ptrdiff_t(firstLost));
    // The decoder may leave out a picture it cannot make.
    ASSERT_LE(got.size(), shown.size() - (resume - firstLost));
    ASSERT_GE(got.size(), shown.size() - (nextKey - firstLost));
    const size_t fromKey = shown.size() - nextKey;
    EXPECT_TRUE(std::equal(shown.begin(), shown.begin() + ptrdiff_t(firstLost), got.begin()));
    EXPECT_TRUE(std::equal(shown.begin() + ptrdiff_t(nextKey), shown.end(), got.end() - ptrdiff_t(fromKey), got.end()));
  }

  // AAC: the frames before the damage and those after the key picture that
  // takes the video up again (up to the last picture) come back, in order.
  // The frames just before that key picture are kept only when the scan of the
  // gap, which runs forward through the damage and the lost pictures, meets
  // them in step; the decoder may also take a frame out of the damage (random
  // bytes can decode as AAC, and the frame scan trusts the decoder), but only
  // at that seam.
  const auto& lastPicture = before.video.back();
  const int64_t reachEnd = before.video[resume].pos;
  auto mustComeBack = [&](const PacketProbe& p) {
    return p.pos < lastPicture.pos && (p.pos + p.size <= from || p.pos >= reachEnd);
  };
  std::vector<bool> audioBack(before.audio.size(), false);
  size_t foreign = 0;
  {
    size_t k = 0;
    for (const auto& g : after.audio) {
      size_t m = k;
      while (m < before.audio.size() && before.audio[m].hash != g.hash) ++m;
      if (m == before.audio.size()) {
        // Not one of the original's frames: it must sit inside the damage.
        ++foreign;
        EXPECT_TRUE(k > 0 && k < before.audio.size() && before.audio[k - 1].pos < from && before.audio[k].pos >= from)
            << "a foreign audio frame after original frame " << k;
        continue;
      }
      EXPECT_FALSE(touched(before.audio[m])) << "audio frame " << m;
      audioBack[m] = true;
      k = m + 1;
    }
  }
  size_t audioLost = 0;
  for (size_t i = 0; i < before.audio.size(); ++i) {
    if (mustComeBack(before.audio[i])) {
      EXPECT_TRUE(audioBack[i]) << "audio frame " << i << " is outside the damage's reach";
    }
    if (!audioBack[i]) ++audioLost;
  }

  // Video and audio durations agree within one GOP.
  const auto [video, audio] = Durations(repaired);
  EXPECT_NEAR(video, audio, 1.0);
  // The lost pictures leave their time behind: the video lasts as long as
  // the original's.
  EXPECT_NEAR(video, double(before.video.size()) / 25.0, 0.05);

  RecordProperty("pictures_lost", int(nextKey - firstLost));
  RecordProperty("audio_frames_lost", int(audioLost));
  RecordProperty("foreign_audio_frames", int(foreign));
  EXPECT_FALSE(cutPictureKept && c.damage == Damage::Zeroed) << "a picture cut by zeros was kept";
  RecordProperty("cut_picture_kept", cutPictureKept ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Damaged, MovRepairLongDamage,
                         ::testing::Values(LongCase{"random_64k", Damage::Random, 64 * 1024},
                                           LongCase{"zeroed_1m", Damage::Zeroed, 1024 * 1024},
                                           LongCase{"zeroed_1m_from_inside_a_picture", Damage::Zeroed, 1024 * 1024,
                                                    kCutsPicture}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// Recordings as cameras write them: timecode, text, telemetry and data
// tracks, or a second sound track, whose chunks lie between the pictures and
// the sound. Repaired with the original as the reference, or with a 3-second
// `ffmpeg -c copy` cut of it (which keeps video, sound and timecode only), and
// once more with random bytes over the middle of the media data.
enum class CameraReference { Itself, Cut };

struct CameraCase {
  const char* name;
  const char* file;  // a fixture, or a path below the project's parent folder
  CameraReference reference;
  Damage damage;
  uint64_t stretch = 0;  // bytes of damage
  // The pictures' durations vary (a phone's first pictures come at half
  // the rate of the later ones): where the repair places them in time is
  // not judged here.
  bool picturesVary = false;
  // The original's edit list ends its sound before the sound's media ends
  // (a live photo hides most of a second of it): the repair, which has no
  // such edit, plays the rest too.
  bool soundPastEdit = false;
  // The kind of a track whose chunks the reference does not let the scan
  // tell apart (a text track with samples of a few zero bytes): left out.
  const char* leftOut = nullptr;
  // Known limitation: the original's edit lists hide its first second of
  // pictures and start its sound 80 ms late, and the repair takes no edits
  // from the reference. Both files are then compared on their tracks' own
  // time lines, the edits left aside.
  bool mediaTimeline = false;
  // After damage every whole picture comes back (chains of many pictures);
  // otherwise the pictures up to the next key picture may be lost: a chain
  // of one picture after damage is taken up only at a key picture.
  bool everyPicture = false;
};
void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

std::filesystem::path CameraFile(const std::string& file) {
  if (file.rfind("../", 0) == 0) return std::filesystem::path(QV_SOURCE_DIR) / file;
  return test::Fixture(file);
}

// Each stream's codec type and tag and its packets' hashes, in stream order.
struct StreamPackets {
  std::string kind;
  std::vector<std::string> hashes;
  bool operator==(const StreamPackets&) const = default;
};
std::vector<StreamPackets> PacketsByStream(const std::filesystem::path& file, bool ignoreEdits = false) {
  std::vector<StreamPackets> out;
  std::map<int, size_t> at;
  for (const auto& s : test::ProbeStreams(file)) {
    at[s.index] = out.size();
    out.push_back({s.codecType + "/" + s.codecTag, {}});
  }
  for (const auto& p : test::ProbePackets(file, nullptr, ignoreEdits))
    if (auto it = at.find(p.stream); it != at.end()) out[it->second].hashes.push_back(p.hash);
  return out;
}
void PrintTo(const StreamPackets& s, std::ostream* os) { *os << s.kind << " x " << s.hashes.size(); }

// One stream's packets with their presentation times in seconds.
struct TimedPacket {
  PacketProbe p;
  double time = 0;
};
struct FirstTracks {
  std::vector<TimedPacket> video, audio;
  int videoStreams = 0, audioStreams = 0;
  double frameDuration = 0;
};

double TimeBase(const std::string& tb) {
  const auto slash = tb.find('/');
  if (slash == std::string::npos) return 0;
  return std::stod(tb.substr(0, slash)) / std::stod(tb.substr(slash + 1));
}

FirstTracks FirstTracksOf(const std::filesystem::path& file, bool ignoreEdits = false) {
  FirstTracks t;
  int video = -1, audio = -1;
  std::map<int, double> base;
  for (const auto& s : test::ProbeStreams(file)) {
    base[s.index] = TimeBase(s.timeBase);
    if (s.codecType == "video" && t.videoStreams++ == 0) {
      video = s.index;
      const double fps = TimeBase(s.avgFrameRate);  // "30000/1001"
      t.frameDuration = fps > 0 ? 1 / fps : 0;
    }
    if (s.codecType == "audio" && t.audioStreams++ == 0) audio = s.index;
  }
  for (const auto& p : test::ProbePackets(file, nullptr, ignoreEdits)) {
    if (p.stream != video && p.stream != audio) continue;
    (p.stream == video ? t.video : t.audio).push_back({p, double(p.pts) * base[p.stream]});
  }
  return t;
}

// A repaired packet matched to the original's by its bytes: when the
// original presented it, and how much later (or earlier) the repair does.
struct Match {
  double originalTime, shift;
};

// Matches each repaired packet to the original's by its bytes, in order,
// skipping the originals `touched` says the damage destroyed. `back` tells
// which originals came back; packets without a match are counted `foreign`.
template <typename Touched>
void MatchPackets(const std::vector<TimedPacket>& orig, const std::vector<TimedPacket>& got, Touched touched,
                  std::vector<bool>& back, std::vector<Match>& matches, size_t& foreign,
                  std::vector<const TimedPacket*>* foreignPackets = nullptr) {
  back.assign(orig.size(), false);
  size_t k = 0;
  for (const auto& g : got) {
    size_t m = k;
    while (m < orig.size() && (orig[m].p.hash != g.p.hash || touched(orig[m].p))) ++m;
    if (m == orig.size()) {
      ++foreign;
      if (foreignPackets) foreignPackets->push_back(&g);
      continue;
    }
    back[m] = true;
    matches.push_back({orig[m].time, g.time - orig[m].time});
    k = m + 1;
  }
}

// The yardstick of time: where the original played a sound packet and a
// picture together (presentation times less than one frame duration apart)
// and both came back, how far apart the repair plays them: the difference
// of their shifts. `worst` holds the largest difference before the first
// of the `damageTimes` (original times, increasing), between it and the
// next, and after the last.
struct InStep {
  std::vector<double> worst;
  size_t pairs = 0;
};

InStep MeasureStep(std::vector<Match> video, const std::vector<Match>& audio, double frame,
                   const std::vector<double>& damageTimes) {
  InStep r;
  r.worst.assign(damageTimes.size() + 1, 0);
  if (std::isinf(damageTimes.back())) r.worst.resize(damageTimes.size());
  std::sort(video.begin(), video.end(), [](const Match& a, const Match& b) { return a.originalTime < b.originalTime; });
  for (const Match& a : audio) {
    auto it = std::lower_bound(video.begin(), video.end(), a.originalTime,
                               [](const Match& v, double t) { return v.originalTime < t; });
    const Match* nearest = nullptr;
    if (it != video.end()) nearest = &*it;
    if (it != video.begin() && (!nearest || a.originalTime - (it - 1)->originalTime < nearest->originalTime - a.originalTime))
      nearest = &*(it - 1);
    if (!nearest || std::abs(nearest->originalTime - a.originalTime) >= frame) continue;
    ++r.pairs;
    const double t = std::max(a.originalTime, nearest->originalTime);
    size_t part = size_t(std::upper_bound(damageTimes.begin(), damageTimes.end(), t) - damageTimes.begin());
    part = std::min(part, r.worst.size() - 1);
    r.worst[part] = std::max(r.worst[part], std::abs(a.shift - nearest->shift));
  }
  return r;
}

class CameraRepairE2e : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraRepairE2e, EveryPictureAndSoundFrameComesBackInStep) {
  const CameraCase c = GetParam();
  test::TempDir dir;
  setenv("QV_REPAIR_HOME", dir.path().c_str(), 1);
  const auto original = CameraFile(c.file);
  ASSERT_TRUE(std::filesystem::exists(original)) << original;
  auto reference = original;
  if (c.reference == CameraReference::Cut) {
    reference = dir / "cut.mp4";
    const auto r = test::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-i", original.string(), "-t", "3", "-c",
                                     "copy", reference.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  const FirstTracks before = FirstTracksOf(original, c.mediaTimeline);
  ASSERT_FALSE(before.video.empty());
  ASSERT_FALSE(before.audio.empty());
  ASSERT_GT(before.frameDuration, 0);

  const auto damaged = test::CopyInto(original, dir.path(), "damaged.mov");
  // A movie header after the media data is cut off; one before it is
  // renamed, as a lost one leaves its bytes.
  const auto moov = test::FindAtom(original, "moov");
  const auto mdat = test::FindAtom(original, "mdat");
  ASSERT_TRUE(moov && mdat);
  ASSERT_TRUE(*moov > *mdat ? test::RemoveMoov(damaged) : test::HideMoov(damaged));
  // The damage starts where a picture in the middle starts.
  int64_t from = INT64_MAX, to = INT64_MAX;
  if (c.damage != Damage::None) {
    from = before.video[before.video.size() / 2].p.pos;
    to = from + int64_t(c.stretch);
    if (c.damage == Damage::Zeroed) {
      ASSERT_TRUE(test::ZeroRange(damaged, uint64_t(from), c.stretch));
    } else {
      ASSERT_TRUE(test::OverwriteRandom(damaged, uint64_t(from), c.stretch));
    }
  }
  auto touched = [&](const PacketProbe& p) { return p.pos + p.size > from && p.pos < to; };
  size_t firstLost = before.video.size(), lastTouched = 0;
  for (size_t i = 0; i < before.video.size(); ++i)
    if (touched(before.video[i].p)) {
      firstLost = std::min(firstLost, i);
      lastTouched = i;
    }
  // The damage's reach in the video: the touched pictures, up to the next
  // key picture unless every picture comes back.
  size_t nextKey = c.damage == Damage::None ? before.video.size() : lastTouched + 1;
  while (!c.everyPicture && nextKey < before.video.size() && !before.video[nextKey].p.key) ++nextKey;
  // The sound frames between the damage and the first picture after its
  // reach are kept only when the scan of the gap, which starts inside the
  // damage, falls into step with them before that picture.
  const int64_t resumesAt = nextKey < before.video.size() ? before.video[nextKey].p.pos : INT64_MAX;

  const auto repaired = dir / "Repaired.mov";
  RepairWithReference(reference, damaged, repaired);
  if (HasFatalFailure()) return;
  // After damage the decoder may say that what a picture refers to is gone.
  if (c.damage == Damage::None) {
    EXPECT_EQ(test::DecodeErrors(repaired), "");
  }
  const FirstTracks after = FirstTracksOf(repaired, c.mediaTimeline);
  // The reference's tracks, none of them empty: the pictures, the sound and
  // the other tracks whose chunks can be told apart. Repaired with itself
  // and nothing destroyed, every track of the original comes back whole, in
  // its order.
  EXPECT_EQ(after.videoStreams, before.videoStreams);
  EXPECT_GE(after.audioStreams, 1);
  if (c.reference == CameraReference::Itself && c.damage == Damage::None) {
    std::vector<StreamPackets> expected = PacketsByStream(original, c.mediaTimeline),
                               got = PacketsByStream(repaired, c.mediaTimeline);
    std::erase_if(expected, [&](const StreamPackets& s) { return c.leftOut && s.kind == c.leftOut; });
    if (c.soundPastEdit)
      for (size_t i = 0; i < got.size() && i < expected.size(); ++i)
        if (got[i].kind.rfind("audio/", 0) == 0 && got[i].hashes.size() > expected[i].hashes.size())
          got[i].hashes.resize(expected[i].hashes.size());
    EXPECT_EQ(got, expected);
  }

  std::vector<bool> videoBack, audioBack;
  std::vector<Match> videoMatches, audioMatches;
  size_t foreignVideo = 0, foreignAudio = 0;
  MatchPackets(before.video, after.video, touched, videoBack, videoMatches, foreignVideo);
  std::vector<TimedPacket> afterAudio = after.audio;
  if (c.soundPastEdit && afterAudio.size() > before.audio.size()) afterAudio.resize(before.audio.size());
  MatchPackets(before.audio, afterAudio, touched, audioBack, audioMatches, foreignAudio);
  EXPECT_EQ(foreignVideo, 0u) << "pictures that are not the original's untouched ones";
  // Random bytes can decode as a sound frame at the edge of the damage.
  EXPECT_LE(foreignAudio, c.damage == Damage::None ? 0u : 1u) << "sound frames that are not the original's";
  // Every picture and sound frame outside the damage's reach comes back.
  for (size_t i = 0; i < before.video.size(); ++i) {
    if (i < firstLost || i >= nextKey) {
      EXPECT_TRUE(videoBack[i]) << "picture " << i;
    }
  }
  const int64_t lastPicture = before.video.back().p.pos;
  for (size_t i = 0; i < before.audio.size(); ++i) {
    const PacketProbe& p = before.audio[i].p;
    // Sound after the last picture is left out by design.
    if (p.pos < lastPicture && (p.pos + p.size <= from || p.pos >= resumesAt)) {
      EXPECT_TRUE(audioBack[i]) << "sound frame " << i << " at " << p.pos;
    }
  }
  if (c.damage == Damage::None && !c.mediaTimeline) {
    EXPECT_EQ(after.video.size(), before.video.size());
    EXPECT_EQ(test::DecodedVideoHashes(repaired), test::DecodedVideoHashes(original));
  }

  if (c.picturesVary) return;
  // In step before the damage and after it.
  const double damageTime = c.damage == Damage::None ? INFINITY : before.video[firstLost].time;
  const InStep step = MeasureStep(videoMatches, audioMatches, before.frameDuration, {damageTime});
  ASSERT_EQ(step.worst.size(), c.damage == Damage::None ? 1u : 2u);
  const size_t untouchedSound =
      size_t(std::count_if(before.audio.begin(), before.audio.end(), [&](const TimedPacket& a) { return !touched(a.p); }));
  EXPECT_GT(step.pairs, untouchedSound / 2);
  for (size_t k = 0; k < step.worst.size(); ++k)
    EXPECT_LE(step.worst[k], before.frameDuration + 1e-6) << "picture and sound drift apart after stretch " << k;
  const double worst = step.worst.front();
  const double worstAfterDamage = step.worst.size() > 1 ? step.worst[1] : 0;
  RecordProperty("largest_picture_to_sound_offset_ms", int(worst * 1000));
  RecordProperty("offset_after_damage_ms", int(worstAfterDamage * 1000));
  RecordProperty("pictures", int(after.video.size()));
  RecordProperty("sound_frames", int(after.audio.size()));
}

constexpr const char* kKarma = "../shared/real-samples/action-camera-karma.mp4";
constexpr const char* kLivePhoto = "../shared/real-samples/phone-live-photo-lpcm.mov";
constexpr const char* kScreen = "../shared/real-samples/screen-recording-silent-aac.mp4";
constexpr const char* kMuxer = "../shared/real-samples/android-muxer.mp4";

INSTANTIATE_TEST_SUITE_P(
    Cameras, CameraRepairE2e,
    ::testing::Values(
        CameraCase{"karma", kKarma, CameraReference::Itself, Damage::None},
        CameraCase{"karma_random_64k", kKarma, CameraReference::Itself, Damage::Random, 64 * 1024},
        CameraCase{"karma_cut_reference", kKarma, CameraReference::Cut, Damage::None},
        CameraCase{"karma_cut_reference_random_64k", kKarma, CameraReference::Cut, Damage::Random, 64 * 1024},
        // A phone's live-photo movie: the whole sound (lpcm) ahead of the
        // pictures, two timed-metadata tracks between them, `wide` before
        // the media data.
        CameraCase{"live_photo", kLivePhoto, CameraReference::Itself, Damage::None, 0, true, true},
        CameraCase{"live_photo_random_64k", kLivePhoto, CameraReference::Itself, Damage::Random, 64 * 1024, true,
                   true},
        CameraCase{"text_tmcd", "camera_text_tmcd.mov", CameraReference::Itself, Damage::None, 0, false, false,
                   "subtitle/text"},
        CameraCase{"text_tmcd_random", "camera_text_tmcd.mov", CameraReference::Itself, Damage::Random, 8192},
        CameraCase{"aac_mebx", "camera_aac_mebx.mp4", CameraReference::Itself, Damage::None},
        CameraCase{"aac_mebx_random", "camera_aac_mebx.mp4", CameraReference::Itself, Damage::Random, 8192},
        CameraCase{"two_sound", "camera_two_sound.mov", CameraReference::Itself, Damage::None},
        CameraCase{"two_sound_random", "camera_two_sound.mov", CameraReference::Itself, Damage::Random, 8192},
        CameraCase{"one_per_chunk", "camera_one_per_chunk.mov", CameraReference::Itself, Damage::None, 0, false,
                   false, "subtitle/text"},
        CameraCase{"one_per_chunk_random", "camera_one_per_chunk.mov", CameraReference::Itself, Damage::Random,
                   8192},
        // A screen recorder: chunks on 4096-byte pages with zeros between,
        // every sound frame the same silent one, B-frames.
        CameraCase{"screen", kScreen, CameraReference::Itself, Damage::None, 0, false, false, nullptr, true, true},
        CameraCase{"screen_random_64k", kScreen, CameraReference::Itself, Damage::Random, 64 * 1024, false, false,
                   nullptr, true, true},
        CameraCase{"screen_cut_reference_zeroed_256k", kScreen, CameraReference::Cut, Damage::Zeroed, 256 * 1024,
                   false, false, nullptr, true, true},
        // A phone's platform muxer: a second of sound, then a second of
        // pictures.
        CameraCase{"muxer_random_64k", kMuxer, CameraReference::Itself, Damage::Random, 64 * 1024, false, false,
                   nullptr, false, true},
        CameraCase{"muxer_cut_reference_zeroed_1m", kMuxer, CameraReference::Cut, Damage::Zeroed, 1024 * 1024, false,
                   false, nullptr, false, true},
        // x264's B-frames, a picture and its sound frames after another.
        CameraCase{"bframes_random", "h264_bframes_aac.mp4", CameraReference::Itself, Damage::Random, 8192, false,
                   false, nullptr, false, true},
        CameraCase{"bframes_zeroed", "h264_bframes_aac.mp4", CameraReference::Itself, Damage::Zeroed, 8192, false,
                   false, nullptr, false, true},
        // Variable frame rate: the pictures' times come from the sound.
        CameraCase{"vfr", "h264_vfr_aac.mp4", CameraReference::Itself, Damage::None},
        CameraCase{"vfr_cut_reference", "h264_vfr_aac.mp4", CameraReference::Cut, Damage::None},
        CameraCase{"vfr_random", "h264_vfr_aac.mp4", CameraReference::Itself, Damage::Random, 16 * 1024, false, false,
                   nullptr, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Picture and sound resume together after damage: a stretch over the middle
// of the media data (random bytes, or 1 MiB of zeros), and a second, shorter
// one later, destroyed in a recording whose movie header is lost as well.
// The PCM recordings are the long H.264 one with its sound made PCM by
// `ffmpeg -c:v copy` (same pictures, same interleave by time).
struct SyncCase {
  const char* name;
  const char* fixture;
  const char* pcm;  // "" for the fixture's own sound, else the PCM codec
  Damage damage;
  uint64_t length;
};
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

// "MD5:..." of `size` zero bytes, as ffprobe writes a packet's hash.
std::string SilenceHash(const test::TempDir& dir, int64_t size) {
  static std::map<int64_t, std::string> known;
  auto it = known.find(size);
  if (it != known.end()) return it->second;
  const auto file = dir / "zeros";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(size_t(size), '\0');
  const auto r = test::RunProcess({"md5sum", file.string()});
  return known[size] = "MD5:" + r.out.substr(0, 32);
}

class SyncAfterDamage : public ::testing::TestWithParam<SyncCase> {};

TEST_P(SyncAfterDamage, PictureAndSoundResumeTogether) {
  const SyncCase c = GetParam();
  test::TempDir dir;
  setenv("QV_REPAIR_HOME", dir.path().c_str(), 1);
  auto original = test::Fixture(c.fixture);
  if (*c.pcm) {
    const auto pcm = dir / "pcm.mov";
    const auto r = test::RunProcess({"ffmpeg", "-v", "error", "-nostdin", "-fflags", "+bitexact", "-i",
                                     original.string(), "-c:v", "copy", "-c:a", c.pcm, "-ar", "16000", "-flags:a",
                                     "+bitexact", pcm.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    original = pcm;
  }
  const FirstTracks before = FirstTracksOf(original);
  ASSERT_GT(before.video.size(), 300u);
  ASSERT_FALSE(before.audio.empty());
  const auto mdat = test::FindAtom(original, "mdat");
  const auto moov = test::FindAtom(original, "moov");
  ASSERT_TRUE(mdat && moov && *mdat < *moov);

  // The first stretch centred on the middle of the media data, the second
  // (64 KiB of random bytes) at four fifths of it; each starts where a
  // picture starts.
  const auto damaged = test::CopyInto(original, dir.path(), "damaged.mov");
  ASSERT_TRUE(test::RemoveMoov(damaged));
  const int64_t size = int64_t(*moov - *mdat);
  struct Stretch {
    int64_t from, to;
  };
  std::vector<Stretch> stretches;
  for (auto [at, length] : {std::pair{int64_t(*mdat) + size / 2 - int64_t(c.length / 2), int64_t(c.length)},
                            std::pair{int64_t(*mdat) + size * 4 / 5, int64_t(64 * 1024)}}) {
    const auto p = std::find_if(before.video.begin(), before.video.end(),
                                [&](const TimedPacket& v) { return v.p.pos >= at; });
    ASSERT_NE(p, before.video.end());
    stretches.push_back({p->p.pos, p->p.pos + length});
  }
  ASSERT_LT(stretches[0].to, stretches[1].from);
  ASSERT_LT(uint64_t(stretches[1].to), *moov);
  for (size_t k = 0; k < stretches.size(); ++k) {
    const uint64_t from = uint64_t(stretches[k].from), length = uint64_t(stretches[k].to - stretches[k].from);
    if (k == 0 && c.damage == Damage::Zeroed) {
      ASSERT_TRUE(test::ZeroRange(damaged, from, length));
    } else {
      ASSERT_TRUE(test::OverwriteRandom(damaged, from, length, uint32_t(k + 1)));
    }
  }
  auto touched = [&](const PacketProbe& p) {
    for (const Stretch& d : stretches)
      if (p.pos + p.size > d.from && p.pos < d.to) return true;
    return false;
  };

  const auto repaired = dir / "Repaired.mov";
  RepairWithReference(original, damaged, repaired);
  if (HasFatalFailure()) return;
  const std::string errors = test::DecodeErrors(repaired);
  EXPECT_TRUE(OnlyLostReferences(errors)) << errors;
  const FirstTracks after = FirstTracksOf(repaired);

  std::vector<bool> videoBack, audioBack;
  std::vector<Match> videoMatches, audioMatches;
  std::vector<const TimedPacket*> foreign;
  size_t foreignVideo = 0, foreignAudio = 0;
  MatchPackets(before.video, after.video, touched, videoBack, videoMatches, foreignVideo);
  MatchPackets(before.audio, after.audio, touched, audioBack, audioMatches, foreignAudio, &foreign);
  EXPECT_EQ(foreignVideo, 0u) << "pictures that are not the original's untouched ones";
  if (*c.pcm) {
    // Destroyed bytes are never sound: what is not the original's is the
    // silence that keeps the time of what was lost.
    for (const TimedPacket* f : foreign)
      EXPECT_EQ(f->p.hash, SilenceHash(dir, f->p.size)) << "PCM at " << f->time << " s is not the original's";
  } else {
    // Random bytes can decode as a sound frame at the edge of the damage.
    EXPECT_LE(foreignAudio, stretches.size()) << "sound frames that are not the original's";
  }
  // Most of each track comes back: everything but the stretches' reach.
  EXPECT_GE(videoMatches.size() * 10, before.video.size() * (c.damage == Damage::Zeroed ? 4 : 7));
  EXPECT_GE(audioMatches.size() * 10, before.audio.size() * (c.damage == Damage::Zeroed ? 4 : 7));

  std::vector<double> damageTimes;
  for (const Stretch& d : stretches) {
    const auto p = std::find_if(before.video.begin(), before.video.end(),
                                [&](const TimedPacket& v) { return v.p.pos >= d.from; });
    damageTimes.push_back(p->time);
  }
  const InStep step = MeasureStep(videoMatches, audioMatches, before.frameDuration, damageTimes);
  EXPECT_GT(step.pairs, before.audio.size() / 3);
  const char* part[] = {"before the damage", "after the first stretch", "after the second stretch"};
  for (size_t k = 0; k < step.worst.size(); ++k) {
    EXPECT_LE(step.worst[k], before.frameDuration + 1e-6) << "picture and sound apart " << part[k];
    RecordProperty(std::string("offset_ms_") + std::to_string(k), int(std::lround(step.worst[k] * 1000)));
  }
  // The time the stretches stood for is left behind: the pictures after the
  // last stretch play about when they did (the estimate is from bytes).
  const double lateness = videoMatches.back().shift;
  EXPECT_LT(std::abs(lateness), 3.0) << "the lost time left behind is far off";
  RecordProperty("picture_lateness_at_end_ms", int(std::lround(lateness * 1000)));
  RecordProperty("pictures", int(videoMatches.size()));
  RecordProperty("sound_packets", int(audioMatches.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Damaged, SyncAfterDamage,
    ::testing::Values(SyncCase{"h264_aac_random", "h264_aac_long.mp4", "", Damage::Random, 256 * 1024},
                      SyncCase{"h264_aac_zeroed_1m", "h264_aac_long.mp4", "", Damage::Zeroed, 1024 * 1024},
                      SyncCase{"h264_sowt_random", "h264_aac_long.mp4", "pcm_s16le", Damage::Random, 256 * 1024},
                      SyncCase{"h264_sowt_zeroed_1m", "h264_aac_long.mp4", "pcm_s16le", Damage::Zeroed, 1024 * 1024},
                      SyncCase{"h264_twos_random", "h264_aac_long.mp4", "pcm_s16be", Damage::Random, 256 * 1024},
                      SyncCase{"h264_twos_zeroed_1m", "h264_aac_long.mp4", "pcm_s16be", Damage::Zeroed, 1024 * 1024},
                      SyncCase{"hevc_aac_random", "hevc_aac_long.mp4", "", Damage::Random, 256 * 1024},
                      SyncCase{"hevc_aac_zeroed_1m", "hevc_aac_long.mp4", "", Damage::Zeroed, 1024 * 1024}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qv
