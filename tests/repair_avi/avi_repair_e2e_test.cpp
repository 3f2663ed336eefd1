// End-to-end: healthy AVI originals made by ffmpeg are damaged in a temporary
// folder, repaired by the engine, and the result is judged by ffprobe/ffmpeg
// and by comparing its stream chunks with the original's byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "tests/repair_avi/AviTestUtil.h"
#include "tests/support/Media.h"

namespace qv::test::avi {
namespace {

enum class Damage { NoIdx1, Cut60, Random64K, Zeros1M, MainHeaderZeroed };

struct Case {
  const char* fixture;
  Damage damage;
};

std::string Name(Damage d) {
  switch (d) {
    case Damage::NoIdx1: return "NoIdx1";
    case Damage::Cut60: return "Cut60";
    case Damage::Random64K: return "Random64K";
    case Damage::Zeros1M: return "Zeros1M";
    case Damage::MainHeaderZeroed: return "MainHeaderZeroed";
  }
  return "?";
}

struct Range {
  uint64_t begin, end;  // damaged bytes of the original, [begin, end)
};

// Damages `file` (a copy of the original `orig`); returns the original's
// bytes the damage touched.
Range Apply(Damage d, const fs::path& file, const std::string& orig) {
  const uint64_t moviPos = *FindChunk(file, "movi");
  const uint64_t idx1Pos = *FindChunk(file, "idx1");
  const uint64_t moviMid = moviPos + (idx1Pos - moviPos) / 2;
  switch (d) {
    case Damage::NoIdx1:
      CutAt(file, idx1Pos);
      return {idx1Pos, UINT64_MAX};
    case Damage::Cut60: {
      uint64_t at = orig.size() * 6 / 10;
      CutAt(file, at);
      return {at, UINT64_MAX};
    }
    case Damage::Random64K:
      OverwriteRandom(file, moviMid, 65536, 7);
      return {moviMid, moviMid + 65536};
    case Damage::Zeros1M: {
      // The originals are smaller than 1 MiB: the zeros go in between.
      std::string bytes = orig.substr(0, moviMid) + std::string(1 << 20, '\0') + orig.substr(moviMid);
      WriteFile(file, bytes);
      return {moviMid, moviMid + 1};
    }
    case Damage::MainHeaderZeroed: {
      uint64_t hdrl = *FindChunk(file, "hdrl");
      ZeroRange(file, hdrl, 76);  // the header list's head and its main header
      return {hdrl, hdrl + 76};
    }
  }
  return {0, 0};
}

bool IsVideo(const std::string& code) {
  return code.compare(2, 2, "dc") == 0 || code.compare(2, 2, "db") == 0 || code.compare(2, 2, "xx") == 0;
}

std::string CaseName(const Case& c) {
  std::string f = c.fixture;
  return f.substr(0, f.find('.')) + "_" + Name(c.damage);
}
// Cases print as their names, so test listings stay the same from run to run.
void PrintTo(const Case& c, std::ostream* os) { *os << CaseName(c); }

class AviRepairEndToEnd : public ::testing::TestWithParam<Case> {};

TEST_P(AviRepairEndToEnd, RepairedFilePlaysAndKeepsEverySoundChunk) {
  ASSERT_TRUE(HaveProgram("ffprobe") && HaveProgram("ffmpeg")) << "ffmpeg and ffprobe are needed to judge this test";
  const Case c = GetParam();
  RepairHome home;
  TempDir dir;
  const fs::path original = Fixture(c.fixture);
  const std::string orig = ReadWholeFile(original);
  ASSERT_FALSE(orig.empty());
  const fs::path damaged = CopyInto(original, dir.path(), "broken.avi");
  const Range hit = Apply(c.damage, damaged, orig);
  const std::string damagedBytes = ReadWholeFile(damaged);

  ASSERT_TRUE(RunRepair(damaged));
  EXPECT_EQ(ReadWholeFile(damaged), damagedBytes) << "the input must never change";
  EXPECT_FALSE(fs::exists(home.Work() / "index"));
  const std::string rep = ReadWholeFile(home.Repaired());
  ASSERT_GT(rep.size(), 12u);

  // The RIFF size, the counts and the index agree with the file.
  Headers h = ReadHeaders(rep);
  EXPECT_EQ(uint64_t(h.riffSize) + 8, rep.size());
  // The RIFF list's children, walked by their sizes, end where the file
  // ends, and the index begins right after the movi list's last byte (whose
  // chunks are padded to even sizes, so a pad byte never follows the list).
  {
    std::vector<std::pair<std::string, uint64_t>> top;  // id (and list type), start
    uint64_t pos = 12, moviEnd = 0;
    while (pos + 8 <= rep.size()) {
      const uint32_t size = Le32(rep, pos + 4);
      const bool list = rep.compare(pos, 4, "LIST") == 0;
      top.emplace_back(rep.substr(pos, 4) + (list ? rep.substr(pos + 8, 4) : ""), pos);
      if (top.back().first == "LISTmovi") moviEnd = pos + 8 + uint64_t(size);
      pos += 8 + uint64_t(size) + (size & 1);
    }
    EXPECT_EQ(pos, rep.size());
    auto movi = std::find_if(top.begin(), top.end(), [](const auto& t) { return t.first == "LISTmovi"; });
    ASSERT_NE(movi, top.end());
    ASSERT_NE(movi + 1, top.end());
    EXPECT_EQ(movi[1].first, "idx1");
    EXPECT_EQ(moviEnd, movi[1].second) << "the movi list's size";
  }
  std::vector<Chunk> got = MoviChunks(rep);
  ASSERT_FALSE(got.empty());
  uint32_t video = 0, audio = 0;
  for (const Chunk& k : got) {
    if (IsVideo(k.code)) video++;
    else audio++;
  }
  EXPECT_EQ(h.totalFrames, video);
  ASSERT_FALSE(h.streamLengths.empty());
  EXPECT_EQ(h.streamTypes[0], "vids");
  EXPECT_EQ(h.streamLengths[0], video);
  for (size_t i = 1; i < h.streamTypes.size(); ++i) {
    if (h.streamTypes[i] == "auds") {
      EXPECT_EQ(h.streamLengths[i], audio);
    }
  }
  ASSERT_TRUE(h.hasIdx1);
  ASSERT_EQ(h.idx1.size(), got.size());
  const uint64_t moviCode = *FindChunk(home.Repaired(), "movi") + 8;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(h.idx1[i].substr(0, 4), got[i].code);
    EXPECT_EQ(Le32(h.idx1[i], 4), 0x10u);
    EXPECT_EQ(Le32(h.idx1[i], 8), got[i].pos - moviCode);
    EXPECT_EQ(Le32(h.idx1[i], 12), got[i].size);
  }

  // Every repaired chunk is an original chunk, in order; every original chunk
  // the damage left alone is there, except the one just before damage that
  // leaves bytes after it (what follows it is no longer a chunk code). A
  // chunk that ends the file is kept.
  const std::vector<Chunk> want = MoviChunks(orig);
  std::set<size_t> matched;
  size_t j = 0;
  for (const Chunk& k : got) {
    while (j < want.size() && !(want[j].code == k.code && want[j].data == k.data)) ++j;
    ASSERT_LT(j, want.size()) << "repaired chunk at " << k.pos << " is not an original chunk in order";
    matched.insert(j++);
  }
  size_t lastBefore = SIZE_MAX;
  for (size_t i = 0; i < want.size(); ++i)
    if (want[i].pos + 8 + want[i].size <= hit.begin) lastBefore = i;
  for (size_t i = 0; i < want.size(); ++i) {
    const uint64_t b = want[i].pos, e = want[i].pos + 8 + want[i].size + (want[i].size & 1);
    const bool touched = e > hit.begin && b < hit.end;
    if (!touched && (i != lastBefore || c.damage == Damage::NoIdx1)) {
      EXPECT_TRUE(matched.count(i)) << "lost sound chunk " << i << " at " << b;
    }
  }

  // An independent decoder accepts it.
  ProbeOutcome probe;
  auto streams = ProbeStreams(home.Repaired(), &probe);
  ASSERT_TRUE(probe.ok) << probe.error;
  auto origStreams = ProbeStreams(original);
  ASSERT_EQ(streams.size(), origStreams.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(streams[i].codecType, origStreams[i].codecType);
    EXPECT_EQ(streams[i].codecName, origStreams[i].codecName);
  }
  EXPECT_EQ(DecodeErrors(home.Repaired()), "");

  if (c.damage == Damage::NoIdx1) {
    // Only the index was lost: the decoder gets every packet of the original,
    // the last one included.
    const auto before = ProbePackets(original), after = ProbePackets(home.Repaired());
    for (size_t s = 0; s < origStreams.size(); ++s) {
      const auto a = PacketsOfStream(before, int(s)), b = PacketsOfStream(after, int(s));
      ASSERT_EQ(b.size(), a.size()) << "stream " << s;
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].hash, a[i].hash) << "stream " << s << " packet " << i;
    }
  }
}

// With the whole header list zeroed no stream list says what the chunks are:
// the lists are rebuilt from the chunks. The repaired file plays without
// errors with every chunk of the original, at its picture size, at its frame
// rate within 1 % when the sound tells it, else at the rate the MPEG-4 layer
// header gives or the default of 24 frames a second. With only the file's
// first 2 KiB after the RIFF header zeroed (the main header and the picture
// stream's list), the sound's list survives and describes its stream.
struct RebuildCase {
  const char* fixture;
  bool dropSound;      // the sound chunks are taken out first: pictures only
  const char* wantRate;  // "" when it must match the original's within 1 %
  uint64_t zeroed = 0;   // bytes zeroed after the RIFF header; 0: the whole header list
};

std::string CaseName(const RebuildCase& c) {
  std::string f = c.fixture;
  return f.substr(0, f.find('.')) + (c.dropSound ? "_PicturesOnly" : "") + (c.zeroed ? "_FirstListLost" : "");
}
void PrintTo(const RebuildCase& c, std::ostream* os) { *os << CaseName(c); }

class AviRebuildEndToEnd : public ::testing::TestWithParam<RebuildCase> {};

double RateOf(const std::string& fraction) {
  const size_t slash = fraction.find('/');
  const double num = std::stod(fraction.substr(0, slash)), den = std::stod(fraction.substr(slash + 1));
  return den ? num / den : 0;
}

TEST_P(AviRebuildEndToEnd, ZeroedHeaderListIsRebuiltFromTheChunks) {
  ASSERT_TRUE(HaveProgram("ffprobe") && HaveProgram("ffmpeg")) << "ffmpeg and ffprobe are needed to judge this test";
  const RebuildCase c = GetParam();
  RepairHome home;
  TempDir dir;
  fs::path original = Fixture(c.fixture);
  std::string orig = ReadWholeFile(original);
  if (c.dropSound) {
    // The same recording without its sound: the movi list keeps the pictures only.
    const uint64_t movi = *FindChunk(original, "movi");
    std::string body;
    for (const Chunk& k : MoviChunks(orig))
      if (IsVideo(k.code)) body += ChunkBytes(k.code, k.data);
    orig = orig.substr(0, movi) + ListBytes("movi", body);
    SetLe32(orig, 4, uint32_t(orig.size() - 8));
    original = dir.path() / "pictures.avi";
    WriteFile(original, orig);
  }
  std::string bytes = orig;
  const uint64_t hdrl = *FindChunk(original, "hdrl");
  if (c.zeroed) {
    ASSERT_LT(bytes.find("strl", hdrl + 12), 12 + c.zeroed) << "the first stream list is lost";
    ASSERT_NE(bytes.find("strl", 12 + c.zeroed), std::string::npos) << "a later stream list survives";
    bytes.replace(12, c.zeroed, std::string(c.zeroed, '\0'));
  } else {
    bytes.replace(hdrl, 8 + Le32(bytes, hdrl + 4), std::string(8 + Le32(bytes, hdrl + 4), '\0'));
  }
  const fs::path damaged = dir.path() / "broken.avi";
  WriteFile(damaged, bytes);

  CRepairAVI engine;
  ASSERT_TRUE(RunRepair(damaged, &engine));
  EXPECT_TRUE(engine.Facts().headersRebuilt);
  EXPECT_EQ(ReadWholeFile(damaged), bytes) << "the input must never change";
  const std::string rep = ReadWholeFile(home.Repaired());
  EXPECT_EQ(uint64_t(ReadHeaders(rep).riffSize) + 8, rep.size());

  ProbeOutcome probe;
  const auto streams = ProbeStreams(home.Repaired(), &probe);
  ASSERT_TRUE(probe.ok) << probe.error;
  auto want = ProbeStreams(original);
  if (c.dropSound) std::erase_if(want, [](const StreamProbe& p) { return p.codecType != "video"; });
  ASSERT_EQ(streams.size(), want.size());
  for (size_t i = 0; i < streams.size(); ++i) {
    EXPECT_EQ(streams[i].codecName, want[i].codecName) << i;
    if (want[i].codecType == "video") {
      EXPECT_EQ(streams[i].width, want[i].width);
      EXPECT_EQ(streams[i].height, want[i].height);
      const double got = RateOf(streams[i].avgFrameRate), wanted = RateOf(want[i].avgFrameRate);
      if (*c.wantRate)
        EXPECT_EQ(streams[i].rFrameRate, c.wantRate);
      else
        EXPECT_NEAR(got, wanted, wanted * 0.01) << streams[i].avgFrameRate << " against " << want[i].avgFrameRate;
    } else {
      EXPECT_EQ(streams[i].sampleRate, want[i].sampleRate);
      EXPECT_EQ(streams[i].channels, want[i].channels);
    }
  }
  // Every packet of the original, byte for byte, in each stream.
  const auto before = ProbePackets(original), after = ProbePackets(home.Repaired());
  for (size_t s = 0; s < want.size(); ++s) {
    const auto a = PacketsOfStream(before, int(s)), b = PacketsOfStream(after, int(s));
    ASSERT_EQ(b.size(), a.size()) << "stream " << s;
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].hash, a[i].hash) << "stream " << s << " packet " << i;
  }
  EXPECT_EQ(DecodeErrors(home.Repaired()), "");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AviRebuildEndToEnd,
                         ::testing::Values(RebuildCase{"mjpeg_pcm.avi", false, ""},
                                           RebuildCase{"xvid_mp3.avi", false, ""},
                                           RebuildCase{"mjpeg_pcm.avi", true, "24/1"},
                                           RebuildCase{"xvid_only.avi", false, "25/1"},
                                           RebuildCase{"mjpeg_pcm.avi", false, "", 2048},
                                           RebuildCase{"xvid_mp3.avi", false, "", 2048}),
                         [](const ::testing::TestParamInfo<RebuildCase>& info) { return CaseName(info.param); });

// The damaged AVI sample shipped with the program repairs into a file that
// plays whole.
TEST(AviRepairSample, BundledDamagedAviRepairs) {
  ASSERT_TRUE(HaveProgram("ffprobe") && HaveProgram("ffmpeg")) << "ffmpeg and ffprobe are needed to judge this test";
  RepairHome home;
  TempDir dir;
  const fs::path sample = CopyInto(fs::path(QV_SOURCE_DIR) / "resources" / "samples" / "damaged.avi", dir.path(),
                                   "damaged.avi");
  ASSERT_TRUE(RunRepair(sample));
  const std::string rep = ReadWholeFile(home.Repaired());
  EXPECT_EQ(uint64_t(ReadHeaders(rep).riffSize) + 8, rep.size());
  ProbeOutcome probe;
  auto streams = ProbeStreams(home.Repaired(), &probe);
  ASSERT_TRUE(probe.ok) << probe.error;
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].codecName, "mjpeg");
  EXPECT_EQ(streams[1].codecType, "audio");
  EXPECT_EQ(DecodeErrors(home.Repaired()), "");
  // Every chunk is kept, the last one (the file ends with it) included.
  EXPECT_EQ(MoviChunks(rep).size(), MoviChunks(ReadWholeFile(sample)).size());
}

std::vector<Case> AllCases() {
  std::vector<Case> v;
  for (const char* f : {"mjpeg_pcm.avi", "xvid_mp3.avi", "xvid_pcm.avi", "xvid_only.avi"})
    for (Damage d : {Damage::NoIdx1, Damage::Cut60, Damage::Random64K, Damage::Zeros1M, Damage::MainHeaderZeroed})
      v.push_back({f, d});
  return v;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AviRepairEndToEnd, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return CaseName(info.param); });

}  // namespace
}  // namespace qv::test::avi
