// Raw AAC frames cut from the fixtures' media data, judged against ffprobe's
// packet list (offset and size of every AAC packet).
#include <gtest/gtest.h>

#include <random>

#include "bitstream/AacScan.h"
#include "platform/File.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {
namespace fs = std::filesystem;
using test::Fixture;

struct AudioRun {
  uint64_t offset = 0, size = 0;
  std::vector<AacFrame> frames;
};

// The AAC stream's config and its packets, grouped into runs of back-to-back
// packets (the audio that sits between two video runs in the media data).
struct AacLayout {
  std::vector<uint8_t> config;
  std::vector<AudioRun> runs;
};

AacLayout Layout(const fs::path& path) {
  AacLayout layout;
  int stream = -1;
  for (const auto& s : test::ProbeStreams(path))
    if (s.codecName == "aac") {
      stream = s.index;
      layout.config = s.extradata;
    }
  for (const auto& p : test::PacketsOfStream(test::ProbePackets(path), stream)) {
    if (layout.runs.empty() || layout.runs.back().offset + layout.runs.back().size != uint64_t(p.pos))
      layout.runs.push_back({uint64_t(p.pos), 0, {}});
    layout.runs.back().size += uint64_t(p.size);
    layout.runs.back().frames.push_back({uint64_t(p.pos), uint64_t(p.size)});
  }
  return layout;
}

// `prefix` followed by every AAC packet of `source`, back to back, with the
// place of each packet in those bytes.
struct Concatenated {
  std::string bytes;
  std::vector<AacFrame> frames;
  MemorySource Source() const { return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}; }
};

Concatenated Concatenate(const fs::path& source, const std::string& prefix) {
  const std::string data = test::ReadWholeFile(source);
  Concatenated c{prefix, {}};
  for (const auto& run : Layout(source).runs)
    for (const auto& f : run.frames) {
      c.frames.push_back({c.bytes.size(), f.size});
      c.bytes += data.substr(f.offset, f.size);
    }
  return c;
}

TEST(AacScan, CutsEveryAudioRunIntoTheOriginalPackets) {
  for (const char* name : {"h264_aac.mp4", "h264_bframes_aac.mp4", "hevc_aac.mp4", "h264_aac_mono.mp4"}) {
    SCOPED_TRACE(name);
    AacLayout layout = Layout(Fixture(name));
    ASSERT_GE(layout.config.size(), 2u);
    ASSERT_GT(layout.runs.size(), 3u);
    InputFile file;
    ASSERT_TRUE(file.Open(Fixture(name)));
    for (const auto& run : layout.runs) {
      SCOPED_TRACE(run.offset);
      EXPECT_EQ(ScanAacRange(file, run.offset, run.size, layout.config), run.frames);
    }
  }
}

// A reference may announce its sound with a config that signals SBR or
// parametric stereo explicitly (object type 5 or 29, then the extension
// rate and the underlying type): the AAC core frames are found as with the
// plain config.
TEST(AacScan, ExplicitSbrAndPsConfigsFindTheCoreFrames) {
  const AacLayout layout = Layout(Fixture("h264_aac_mono.mp4"));
  ASSERT_GE(layout.config.size(), 2u);
  ASSERT_EQ(layout.config[0], 0x11);  // AAC LC, 48 kHz
  ASSERT_EQ(layout.config[1], 0x88);  // mono
  InputFile file;
  ASSERT_TRUE(file.Open(Fixture("h264_aac_mono.mp4")));
  const AudioRun& run = layout.runs.at(layout.runs.size() / 2);
  // Type 5 or 29, 48 kHz, mono, extension at 96 kHz, core AAC LC.
  for (uint8_t first : {uint8_t(0x29), uint8_t(0xE9)}) {
    SCOPED_TRACE(int(first));
    EXPECT_EQ(ScanAacRange(file, run.offset, run.size, {first, 0x88, 0x04, 0x00}), run.frames);
  }
}

TEST(AacScan, StreamsLongRangesThroughASmallBuffer) {
  // Zero bytes ahead of the frames are stepped over without a decode attempt.
  const Concatenated c = Concatenate(Fixture("h264_aac.mp4"), std::string(3000, '\0'));
  const auto& expected = c.frames;
  ASSERT_GT(expected.size(), 100u);
  auto config = Layout(Fixture("h264_aac.mp4")).config;
  const MemorySource source = c.Source();
  EXPECT_EQ(ScanAacRange(source, 0, source.Size(), config), expected);
  // A buffer barely larger than one decode window refills many times mid-frame.
  EXPECT_EQ(ScanAacRange(source, 0, source.Size(), config, 2048), expected);
  // A range reaching past the end of the bytes is clipped to them.
  EXPECT_EQ(ScanAacRange(source, 0, UINT64_MAX, config, 4096), expected);
  // Starting inside the zeros finds the same frames.
  EXPECT_EQ(ScanAacRange(source, 1234, source.Size() - 1234, config), expected);
}

TEST(AacScan, GivesNothingForEmptyZeroOrUnusableInput) {
  const std::vector<uint8_t> zeroBytes(5000, 0);
  const MemorySource zero(zeroBytes.data(), zeroBytes.size());
  const std::vector<uint8_t> good = Layout(Fixture("h264_aac.mp4")).config;
  InputFile aac;
  ASSERT_TRUE(aac.Open(Fixture("h264_aac.mp4")));
  AudioRun run = Layout(Fixture("h264_aac.mp4")).runs.at(1);
  struct Case {
    const char* what;
    const ScanSource& source;
    uint64_t start, count;
    std::vector<uint8_t> config;
  };
  const Case cases[] = {
      {"empty range", aac, run.offset, 0, good},
      {"only zero bytes", zero, 0, 5000, good},
      {"start past end of file", aac, aac.Size(), 100, good},
      {"start far past end of file", aac, UINT64_MAX - 10, UINT64_MAX, good},
      {"no config", aac, run.offset, run.size, {}},
      {"one config byte", aac, run.offset, run.size, {0x11}},
      {"config the decoder rejects", aac, run.offset, run.size, {0x00, 0x00}},
  };
  for (const auto& c : cases) EXPECT_TRUE(ScanAacRange(c.source, c.start, c.count, c.config).empty()) << c.what;
  InputFile closed;
  EXPECT_TRUE(ScanAacRange(closed, 0, 100, good).empty());
}

TEST(AacScan, GarbageYieldsOnlyFramesInsideTheRange) {
  std::mt19937 gen(42);
  std::string garbage(20000, '\0');
  for (auto& b : garbage) b = char(gen() & 0xFF);
  const Concatenated c = Concatenate(Fixture("h264_aac.mp4"), garbage);
  const auto& expected = c.frames;
  const MemorySource file = c.Source();
  auto config = Layout(Fixture("h264_aac.mp4")).config;
  uint64_t end = 0;
  for (const auto& f : ScanAacRange(file, 0, garbage.size(), config)) {
    EXPECT_GE(f.offset, end);
    EXPECT_GT(f.size, 0u);
    end = f.offset + f.size;
  }
  EXPECT_LE(end, garbage.size());
  // Once the garbage is behind it, the scan falls back into step with the frames,
  // even though false frames in the garbage left the decoder on another channel
  // layout (the decoder is swapped for a fresh one on that error).
  auto found = ScanAacRange(file, 0, file.Size(), config);
  ASSERT_GE(found.size(), 10u);
  EXPECT_TRUE(std::equal(found.end() - 10, found.end(), expected.end() - 10));

  // A long range asks whether to stop every few thousand positions, so a
  // cancel is not held up by the decoder's slow way through garbage.
  int asked = 0;
  auto early = ScanAacRange(file, 0, file.Size(), config, kAacScanBufferBytes, [&asked] { return ++asked == 2; });
  EXPECT_EQ(asked, 2);
  EXPECT_LT(early.size(), found.size());
}

TEST(AacScan, EndToEndModeStopsAtTheFirstHoleWithTheSameFrames) {
  const Concatenated c = Concatenate(Fixture("h264_aac.mp4"), "");
  const auto& frames = c.frames;
  ASSERT_GT(frames.size(), 20u);
  auto config = Layout(Fixture("h264_aac.mp4")).config;
  const MemorySource file = c.Source();
  // Frames end to end: the whole list, as the full scan gives it.
  EXPECT_EQ(ScanAacRange(file, 0, file.Size(), config, kAacScanBufferBytes, {}, true), frames);
  // A range that ends a few bytes into a frame (a false picture start just
  // before the real one): the full scan goes on byte by byte, the end-to-end
  // scan stops where that frame fails, with the frames before it.
  const AacFrame& cut = frames[10];
  const uint64_t count = cut.offset + cut.size - 3;
  const auto full = ScanAacRange(file, 0, count, config);
  const auto quick = ScanAacRange(file, 0, count, config, kAacScanBufferBytes, {}, true);
  ASSERT_GE(full.size(), 10u);
  EXPECT_TRUE(std::equal(frames.begin(), frames.begin() + 10, full.begin()));
  EXPECT_EQ(quick, std::vector<AacFrame>(frames.begin(), frames.begin() + 10));
}

// The fixtures with AAC sound, each with damage: random bytes over part of
// an audio run, zeros over another, random bytes over the pictures and sound
// of a later stretch.
constexpr const char* kSoundFixtures[] = {"h264_aac.mp4", "h264_aac_mono.mp4", "hevc_aac.mp4", "own_h264_aac44.mp4",
                                          "h264_aac_interleaved.mp4"};
struct Damaged {
  AacLayout layout;
  std::string bytes;
  MemorySource Source() const { return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}; }
};
Damaged Damage(const char* name) {
  Damaged d{Layout(Fixture(name)), test::ReadWholeFile(Fixture(name))};
  std::mt19937 gen(7);
  auto overwrite = [&](uint64_t at, uint64_t n, bool random) {
    for (uint64_t i = at; i < std::min<uint64_t>(at + n, d.bytes.size()); ++i) d.bytes[i] = random ? char(gen()) : 0;
  };
  const auto& runs = d.layout.runs;
  if (runs.size() > 4) {
    overwrite(runs[runs.size() / 4].offset + 5, 300, true);
    overwrite(runs[runs.size() / 2].offset + 100, 200, false);
    overwrite(runs[3 * runs.size() / 4].offset - 3000, 6000, true);
  }
  return d;
}

// The scans an engine makes of one gap: end to end, then the whole gap,
// then with the bytes around it.
struct Scan {
  uint64_t start, count;
  bool endToEnd;
  uint64_t maxHole;
};
std::vector<Scan> ScansOf(const AudioRun& run) {
  const uint64_t wide = std::min<uint64_t>(run.offset, 700);
  return {Scan{run.offset, run.size, true, 64}, Scan{run.offset, run.size, false, 0},
          Scan{run.offset - wide, run.size + 2 * wide, false, 0}, Scan{run.offset - wide, run.size + wide, true, 64}};
}

// A decoder kept from one scan to the next finds exactly the frames a fresh
// decoder for each scan finds, on recordings with damage, one scan after the
// other, with and without a keeper.
TEST(AacScan, KeptDecoderFindsWhatFreshDecodersFind) {
  for (const char* name : kSoundFixtures) {
    SCOPED_TRACE(name);
    const Damaged d = Damage(name);
    ASSERT_GT(d.layout.runs.size(), 4u);
    const MemorySource file = d.Source();
    AacDecoderKeeper keeper;
    bool kept = false;
    for (const AudioRun& run : d.layout.runs) {
      SCOPED_TRACE(run.offset);
      for (const Scan& s : ScansOf(run)) {
        kept = kept || keeper.Holding();
        EXPECT_EQ(ScanAacRange(file, s.start, s.count, d.layout.config, kAacScanBufferBytes, {}, s.endToEnd, nullptr,
                               s.maxHole, &keeper),
                  ScanAacRange(file, s.start, s.count, d.layout.config, kAacScanBufferBytes, {}, s.endToEnd, nullptr,
                               s.maxHole));
      }
    }
    EXPECT_TRUE(kept);
  }
}

// Reading the frame syntax finds exactly the frames (offsets, sizes, tracks)
// that decoding every position finds, on recordings with damage: the scans of
// each gap with and without a keeper and with neighbours (which ask for the
// config's channels), and one scan over the whole file, pictures and all.
TEST(AacScan, SyntaxReaderFindsWhatTheDecoderFinds) {
  for (const char* name : kSoundFixtures) {
    SCOPED_TRACE(name);
    const Damaged d = Damage(name);
    const MemorySource file = d.Source();
    const std::vector<uint8_t>& config = d.layout.config;
    const RangeNeighbours none;
    AacDecoderKeeper readerKeeper, decoderKeeper;
    size_t frames = 0;
    auto both = [&](const Scan& s, const RangeNeighbours* neighbours, bool keep) {
      const auto read = ScanAacRange(file, s.start, s.count, config, kAacScanBufferBytes, {}, s.endToEnd, neighbours,
                                     s.maxHole, keep ? &readerKeeper : nullptr, true);
      EXPECT_EQ(read, ScanAacRange(file, s.start, s.count, config, kAacScanBufferBytes, {}, s.endToEnd, neighbours,
                                   s.maxHole, keep ? &decoderKeeper : nullptr, false));
      frames += read.size();
    };
    for (const AudioRun& run : d.layout.runs) {
      SCOPED_TRACE(run.offset);
      const std::vector<Scan> scans = ScansOf(run);
      for (const Scan& s : scans) both(s, nullptr, true);
      both(scans[2], &none, false);
    }
    both({0, d.bytes.size(), false, 0}, nullptr, false);
    EXPECT_GT(frames, 100u);
  }
}

}  // namespace
}  // namespace qv
