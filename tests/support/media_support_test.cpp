// Checks the ffprobe/ffmpeg helpers and damage helpers on the committed fixtures.
#include <gtest/gtest.h>

#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv::test {
namespace {

// One set of checks for each container and codec pair, with video expected as stream 0 and audio
// as stream 1. An empty audioTag, as in the AVI cases, skips the tag check.
TEST(MediaSupport, ProbesStreamsOfFixtures) {
  struct Case {
    const char* file;
    const char* video;
    const char* videoTag;
    const char* audio;  // "" when video only
    const char* audioTag;
  };
  const Case cases[] = {
      {"h264_aac.mp4", "h264", "avc1", "aac", "mp4a"},        {"hevc_aac.mp4", "hevc", "hvc1", "aac", "mp4a"},
      {"h264_sowt.mov", "h264", "avc1", "pcm_s16le", "sowt"}, {"h264_twos.mov", "h264", "avc1", "pcm_s16be", "twos"},
      {"h264_only.mp4", "h264", "avc1", "", ""},              {"mjpeg_pcm.avi", "mjpeg", "MJPG", "pcm_s16le", ""},
      {"xvid_mp3.avi", "mpeg4", "XVID", "mp3", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ProbeOutcome outcome;
    auto streams = ProbeStreams(Fixture(c.file), &outcome);
    ASSERT_TRUE(outcome.ok) << outcome.error;
    // *c.audio is the first character, so "" counts as false and one stream is expected. The
    // assertion also guards the streams[1] accesses below.
    ASSERT_EQ(streams.size(), *c.audio ? 2u : 1u);
    EXPECT_EQ(streams[0].codecType, "video");
    EXPECT_EQ(streams[0].codecName, c.video);
    EXPECT_EQ(streams[0].codecTag, c.videoTag);
    EXPECT_EQ(streams[0].width, 320);
    EXPECT_EQ(streams[0].avgFrameRate, "25/1");
    EXPECT_NEAR(streams[0].duration, 3.0, 0.1);
    if (*c.audio) {
      EXPECT_EQ(streams[1].codecName, c.audio);
      if (*c.audioTag) {
        EXPECT_EQ(streams[1].codecTag, c.audioTag);
      }
      EXPECT_EQ(streams[1].channels, 2);
    }
    EXPECT_EQ(DecodeErrors(Fixture(c.file)), "");
  }
}

// B-frames are stored in decoding order, so some packets must have a pts that differs from their
// dts. Decoded frames come out in display order, so their timestamps must rise strictly.
TEST(MediaSupport, PacketsAndFramesOfBFrameFile) {
  auto packets = ProbePackets(Fixture("h264_bframes_aac.mp4"));
  auto video = PacketsOfStream(packets, 0);
  ASSERT_EQ(video.size(), 75u);
  EXPECT_TRUE(video[0].key);
  // rfind with position 0 only matches at the start, which makes this a prefix test.
  EXPECT_EQ(video[0].hash.rfind("MD5:", 0), 0u);
  bool reordered = false;
  for (const auto& p : video) reordered |= p.pts != p.dts;
  EXPECT_TRUE(reordered);
  for (const auto& p : packets) EXPECT_GT(p.pos, 0);

  auto frames = DecodedVideoFrames(Fixture("h264_bframes_aac.mp4"));
  ASSERT_EQ(frames.size(), 75u);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_LT(frames[i - 1].timestamp, frames[i].timestamp);
  EXPECT_EQ(DecodedVideoHashes(Fixture("h264_bframes_aac.mp4")).size(), 75u);
}

TEST(MediaSupport, DamagedCopiesFailLikeTheOriginalFixtures) {
  // The damage is done to copies in this folder, so the committed fixtures stay as they are.
  TempDir dir;
  auto copy = CopyInto(Fixture("h264_aac.mp4"), dir.path(), "a.mp4");
  auto mdat = FindAtom(copy, "mdat");
  auto moov = FindAtom(copy, "moov");
  ASSERT_TRUE(mdat && moov);
  EXPECT_EQ(*mdat, 40u);
  ASSERT_TRUE(RemoveMoov(copy));
  // Byte for byte the same as the committed damaged file, so tests may use either one.
  EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(Fixture("h264_aac_no_moov.mp4")));
  ProbeOutcome outcome;
  EXPECT_TRUE(ProbeStreams(copy, &outcome).empty());
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(DecodeErrors(copy), "");

  // The 64-bit mdat header fixture holds the same packets as its original.
  EXPECT_EQ(FindAtom(Fixture("h264_aac_mdat64.mp4"), "moov"), moov);
  auto a = ProbePackets(Fixture("h264_aac.mp4")), b = ProbePackets(Fixture("h264_aac_mdat64.mp4"));
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].hash, b[i].hash);

  auto avi = CopyInto(Fixture("mjpeg_pcm.avi"), dir.path(), "a.avi");
  auto movi = FindChunk(avi, "movi"), idx1 = FindChunk(avi, "idx1");
  ASSERT_TRUE(movi && idx1);
  EXPECT_LT(*movi, *idx1);
  EXPECT_EQ(FindFourCC(avi, "idx1"), idx1);
  // Bytes 12 to 75 are zeroed here and 200 to 263 overwritten next. The ranges do not overlap, so
  // each can be checked on its own below.
  ASSERT_TRUE(ZeroRange(avi, *movi + 12, 64));
  ASSERT_TRUE(OverwriteRandom(avi, *movi + 200, 64, 7));
  std::string bytes = ReadWholeFile(avi);
  EXPECT_EQ(bytes.substr(*movi + 12, 64), std::string(64, '\0'));
  EXPECT_NE(bytes.substr(*movi + 200, 64), ReadWholeFile(Fixture("mjpeg_pcm.avi")).substr(*movi + 200, 64));
  // Starting 4 bytes before the end, 8 bytes would run 4 past it, so the call has to refuse.
  EXPECT_FALSE(ZeroRange(avi, bytes.size() - 4, 8));  // never grows the file
  // The edits above kept the file size, so the idx1 offset found earlier still holds. Cutting
  // there removes the chunk's own header too, and the search finds nothing.
  ASSERT_TRUE(CutAt(avi, *idx1));
  EXPECT_EQ(FindChunk(avi, "idx1"), std::nullopt);
}

}  // namespace
}  // namespace qv::test
