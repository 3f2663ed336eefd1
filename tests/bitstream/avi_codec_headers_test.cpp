// The small header readers that tell what an AVI's stream chunks hold when no
// stream header says so: JPEG frame headers, MPEG-4 Part 2 layer headers,
// H.264 parameter sets in start-code form and MPEG audio frame headers.
#include <gtest/gtest.h>

#include <vector>

#include "bitstream/AnnexBSps.h"
#include "bitstream/JpegHeader.h"
#include "bitstream/Mpeg4Vol.h"
#include "bitstream/MpegAudioHeader.h"
#include "tests/bitstream/BitWriter.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

// Cuts an input at an exact byte for the truncation cases. `n` must not exceed `b.size()`, since
// nothing here clips it. `Prefix(kSof0, 7)`, for example, keeps the marker, length, precision and
// height but loses the width.
Bytes Prefix(const Bytes& b, size_t n) { return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n)); }

// Adds nothing between the parts, so each part has to bring its own marker or start code.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kSoi = {0xFF, 0xD8};
// The length 5 counts its own two bytes plus three of payload. Those three are far too few for a
// real quantisation table, so the cases that expect a size need this segment passed over by its
// length.
const Bytes kDqt = {0xFF, 0xDB, 0x00, 0x05, 1, 2, 3};
// Height comes before width: 0x00F0 is 240 lines and 0x0140 is 320 columns. The length 0x11 is 17,
// that is 8 fixed bytes plus 3 for each of the three components.
const Bytes kSof0 = {0xFF, 0xC0, 0x00, 0x11, 8, 0x00, 0xF0, 0x01, 0x40, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1};
// A bare scan header with no component data. It serves as the point where the search for a frame
// header must give up, even when `kSof0` comes after it.
const Bytes kSos = {0xFF, 0xDA, 0x00, 0x02};
// The length 8 covers itself, the four letters, the polarity byte and one zero. A polarity of 0
// marks a whole frame. With 1 the picture is a single field, so the 240 lines of `kSof0` are
// expected back as 480.
Bytes Avi1(uint8_t polarity) { return {0xFF, 0xE0, 0x00, 0x08, 'A', 'V', 'I', '1', polarity, 0}; }

TEST(JpegHeader, FrameSizeFromTheMarkers) {
  struct {
    const char* name;
    Bytes bytes;
    JpegError error;
    // Both stay 0 in every failing case, also for "zero lines", where the width field itself holds
    // a usable 320.
    int width, height;
  } cases[] = {
      {"baseline", Cat({kSoi, kDqt, kSof0, kSos}), JpegError::None, 320, 240},
      {"fill bytes before a marker", Cat({kSoi, {0xFF, 0xFF}, kDqt, kSof0}), JpegError::None, 320, 240},
      {"whole frame marked AVI1", Cat({kSoi, Avi1(0), kSof0}), JpegError::None, 320, 240},
      {"one field of an interlaced frame", Cat({kSoi, Avi1(1), kSof0}), JpegError::None, 320, 480},
      {"progressive", Cat({kSoi, {0xFF, 0xC2, 0x00, 0x0B, 8, 0x00, 0x10, 0x00, 0x20, 1, 1, 0x11, 0}}),
       JpegError::None, 32, 16},
      {"no start of image", Cat({kDqt, kSof0}), JpegError::NoStart, 0, 0},
      {"scan before any frame header", Cat({kSoi, kDqt, kSos, kSof0}), JpegError::NoFrameHeader, 0, 0},
      {"ends inside a segment length", Cat({kSoi, {0xFF, 0xDB, 0x00}}), JpegError::Truncated, 0, 0},
      {"ends inside the frame header", Cat({kSoi, Prefix(kSof0, 7)}), JpegError::Truncated, 0, 0},
      {"segment length points past the end", Cat({kSoi, {0xFF, 0xDB, 0xFF, 0xF0, 1}}), JpegError::Truncated, 0, 0},
      {"segment length below 2", Cat({kSoi, {0xFF, 0xDB, 0x00, 0x01}, kSof0}), JpegError::BadMarker, 0, 0},
      {"no marker where one must be", Cat({kSoi, {0x12, 0x34}}), JpegError::BadMarker, 0, 0},
      {"zero lines", Cat({kSoi, {0xFF, 0xC0, 0x00, 0x0B, 8, 0x00, 0x00, 0x01, 0x40, 1, 1, 0x11, 0}}),
       JpegError::BadSize, 0, 0},
  };
  for (const auto& c : cases) {
    const JpegFrameInfo info = ParseJpegFrameHeader(c.bytes);
    EXPECT_EQ(info.error, c.error) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
  }
}

// A video object layer header after its start code, rectangular, with the
// optional parts chosen by the caller.
Bytes Vol(int width, int height, uint32_t resolution, uint32_t fixedIncrement, bool vbv, bool badMarker = false) {
  // Fields go out in the exact order the standard gives them, so a field added or resized here
  // shifts all that follow. `U` keeps only the low bits of a value: a width or height above 8191
  // would silently lose its top in the 13-bit fields.
  test::BitWriter w({0x00, 0x00, 0x01, 0x20});
  w.U(1, 0).U(8, 1).U(1, 1).U(4, 2).U(3, 1);  // layer identifier, verid 2
  w.U(4, 15).U(8, 1).U(8, 1);                  // extended pixel aspect
  // The control parameters are always present; the last bit says whether the buffer parameters
  // follow.
  w.U(1, 1).U(2, 1).U(1, 1).U(1, vbv ? 1 : 0);
  if (vbv)
    for (int bits : {15, 15, 15, 14, 15}) w.U(bits, 0x1234 & ((1u << bits) - 1)).U(1, 1);
  // Shape 0 is rectangular, the only shape for which the width and height follow as written below.
  // The time resolution sits between two marker bits.
  w.U(2, 0).U(1, 1).U(16, resolution).U(1, 1);
  w.U(1, fixedIncrement ? 1 : 0);
  if (fixedIncrement) {
    // The increment has no fixed width: it takes as many bits as are needed for values below the
    // resolution, at least one. For 30000, 14 bits reach only 16384, so the loop stops at 15.
    int bits = 1;
    while (bits < 16 && (1u << bits) < resolution) ++bits;
    w.U(bits, fixedIncrement);
  }
  // `badMarker` clears only the marker between width and height, so the fields keep their places
  // and the marker is the sole difference.
  w.U(1, 1).U(13, uint32_t(width)).U(1, badMarker ? 0 : 1).U(13, uint32_t(height)).U(1, 1);
  w.U(8, 0xAB);
  // Zero padding without a stop bit, unlike the H.264 builder below, which needs one.
  return w.Pad();
}

TEST(Mpeg4Vol, SizeTimeBaseAndEncoder) {
  // Sequence and object headers that come ahead of the layer header, so the search has to pass
  // other start codes first.
  const Bytes vos = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x09};
  const Bytes xvid = {0x00, 0x00, 0x01, 0xB2, 'X', 'v', 'i', 'D', '0', '0', '6', '4'};
  const Bytes lavc = {0x00, 0x00, 0x01, 0xB2, 'L', 'a', 'v', 'c', '5', '9'};
  const Bytes vop = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20};
  struct {
    const char* name;
    Bytes bytes;
    Mpeg4VolError error;
    int width, height;
    // An increment of 0 stands for a stream without a fixed rate. 30000 with 1001 gives about
    // 29.97 pictures a second.
    uint32_t resolution, increment;
    Mpeg4Encoder encoder;
  } cases[] = {
      {"plain", Cat({vos, Vol(320, 240, 25, 0, false), lavc, vop}), Mpeg4VolError::None, 320, 240, 25, 0,
       Mpeg4Encoder::Lavc},
      {"fixed rate and buffer parameters", Cat({Vol(720, 576, 30000, 1001, true), xvid}), Mpeg4VolError::None, 720,
       576, 30000, 1001, Mpeg4Encoder::XviD},
      {"user data after the first picture is not read", Cat({Vol(64, 48, 25, 0, false), vop, xvid}),
       Mpeg4VolError::None, 64, 48, 25, 0, Mpeg4Encoder::Unknown},
      {"a picture only", vop, Mpeg4VolError::NoLayerHeader, 0, 0, 0, 0, Mpeg4Encoder::Unknown},
      {"a marker bit cleared", Vol(64, 48, 25, 0, false, true), Mpeg4VolError::BadMarker, 0, 0, 0, 0,
       Mpeg4Encoder::Unknown},
      {"cut inside the size", Prefix(Vol(64, 48, 25, 0, false), 10),
       Mpeg4VolError::Truncated, 0, 0, 0, 0, Mpeg4Encoder::Unknown},
      {"zero width", Vol(0, 48, 25, 0, false), Mpeg4VolError::BadSize, 0, 0, 0, 0, Mpeg4Encoder::Unknown},
  };
  // Every field is compared for failing cases too, so an error must leave the time base at 0 even
  // where, as with "zero width", it was read before the error showed.
  for (const auto& c : cases) {
    const Mpeg4VolInfo info = FindMpeg4Vol(c.bytes);
    EXPECT_EQ(info.error, c.error) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    EXPECT_EQ(info.timeResolution, c.resolution) << c.name;
    EXPECT_EQ(info.fixedIncrement, c.increment) << c.name;
    EXPECT_EQ(info.encoder, c.encoder) << c.name;
  }
}

// An H.264 SPS NAL unit (header byte included), baseline, 4:2:0.
Bytes Sps(int mbsWide, int mapUnits, bool frameMbsOnly, int cropRight, int cropBottom, int profile = 66) {
  // No emulation prevention bytes are inserted, so arguments for a new case must not produce two
  // zero bytes followed by a byte of 3 or less.
  test::BitWriter w({0x67, uint8_t(profile), 0x00, 0x1E});
  w.Ue(0);  // seq_parameter_set_id
  // High profile carries these extra fields. The flag announces scaling lists but none are
  // written, and the case that uses it expects `Unreadable`.
  if (profile == 100) w.Ue(1).Ue(0).Ue(0).U(1, 0).U(1, 1);  // ... seq_scaling_matrix_present_flag 1
  w.Ue(0).Ue(0).Ue(0);                                       // frame_num, poc type 0, poc lsb
  // Sizes are stored minus one, in units of 16 pixels: 20 by 15 gives 320x240. Without
  // `frameMbsOnly` each map unit counts twice in height, so 18 units give 18 * 2 * 16 = 576 lines.
  w.Ue(1).U(1, 0).Ue(uint32_t(mbsWide - 1)).Ue(uint32_t(mapUnits - 1)).U(1, frameMbsOnly ? 1 : 0);
  // This flag exists in the syntax only when field coding is allowed; writing it otherwise would
  // shift the rest.
  if (!frameMbsOnly) w.U(1, 0);
  w.U(1, 1).U(1, cropRight || cropBottom ? 1 : 0);
  // Order is left, right, top, bottom. In 4:2:0 frames a step is two pixels: 68 * 16 = 1088 lines
  // less 4 * 2 leaves 1080, and a right crop of 8 uses up a whole 16-pixel width.
  if (cropRight || cropBottom) w.Ue(0).Ue(uint32_t(cropRight)).Ue(0).Ue(uint32_t(cropBottom));
  w.U(1, 0);
  return w.Finish();
}

TEST(AnnexBSps, PictureSizeFromTheFirstParameterSet) {
  const Bytes start4 = {0, 0, 0, 1}, start3 = {0, 0, 1};
  const Bytes aud = {0x09, 0xF0};
  struct {
    const char* name;
    Bytes bytes;
    AnnexBSpsError error;
    int width, height;
  } cases[] = {
      {"after an access unit delimiter", Cat({start4, aud, start4, Sps(20, 15, true, 0, 0), start3, {0x68, 0xCE}}),
       AnnexBSpsError::None, 320, 240},
      {"cropped 1080 lines", Cat({start3, Sps(120, 68, true, 0, 4)}), AnnexBSpsError::None, 1920, 1080},
      {"field coding", Cat({start3, Sps(45, 18, false, 0, 0)}), AnnexBSpsError::None, 720, 576},
      {"no parameter set", Cat({start4, aud}), AnnexBSpsError::NoSps, 0, 0},
      {"cut short", Cat({start3, Prefix(Sps(20, 15, true, 0, 0), 5)}),
       AnnexBSpsError::Unreadable, 0, 0},
      {"scaling lists", Cat({start3, Sps(20, 15, true, 0, 0, 100)}), AnnexBSpsError::Unreadable, 0, 0},
      {"cropped to nothing", Cat({start3, Sps(1, 1, true, 8, 0)}), AnnexBSpsError::BadSize, 0, 0},
  };
  for (const auto& c : cases) {
    const AnnexBSpsInfo info = FindAnnexBSps(c.bytes);
    EXPECT_EQ(info.error, c.error) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
  }
}

// A frame header: MPEG version bits, layer bits, bit rate and rate indexes.
Bytes MpegHeader(int versionBits, int layerBits, int rateIndex, int freqIndex, bool padding = false, bool mono = false) {
  return {0xFF, uint8_t(0xE0 | (versionBits << 3) | (layerBits << 1) | 1),
          uint8_t((rateIndex << 4) | (freqIndex << 2) | (padding ? 2 : 0)), uint8_t(mono ? 0xC0 : 0x00)};
}

TEST(MpegAudioHeader, FieldsAndRejections) {
  struct {
    const char* name;
    Bytes bytes;
    MpegAudioError error;
    // `version` is ten times the MPEG number, so 25 is MPEG-2.5. `frameLength` is in bytes and
    // rounded down: 144 * 128000 / 44100 is 417.96, hence 417, or 418 with padding.
    int version, layer, bitRate, sampleRate, channels, frameLength, samples;
  } cases[] = {
      {"MPEG-1 layer III 128k 44.1 kHz", MpegHeader(3, 1, 9, 0), MpegAudioError::None, 10, 3, 128000, 44100, 2, 417,
       1152},
      {"the same with padding", MpegHeader(3, 1, 9, 0, true), MpegAudioError::None, 10, 3, 128000, 44100, 2, 418,
       1152},
      {"MPEG-1 layer III 64k 48 kHz", MpegHeader(3, 1, 5, 1), MpegAudioError::None, 10, 3, 64000, 48000, 2, 192, 1152},
      {"MPEG-2 layer III mono 24 kHz", MpegHeader(2, 1, 8, 1, false, true), MpegAudioError::None, 20, 3, 64000, 24000,
       1, 192, 576},
      {"MPEG-2.5 layer III 8 kHz", MpegHeader(0, 1, 1, 2), MpegAudioError::None, 25, 3, 8000, 8000, 2, 72, 576},
      {"MPEG-1 layer II 192k 48 kHz", MpegHeader(3, 2, 10, 1), MpegAudioError::None, 10, 2, 192000, 48000, 2, 576,
       1152},
      {"MPEG-1 layer I 384k 32 kHz", MpegHeader(3, 3, 12, 2), MpegAudioError::None, 10, 1, 384000, 32000, 2, 576, 384},
      {"three bytes", Bytes{0xFF, 0xFB, 0x90}, MpegAudioError::Truncated, 0, 0, 0, 0, 0, 0, 0},
      {"no sync", Bytes{0xFF, 0x7B, 0x90, 0x00}, MpegAudioError::NoSync, 0, 0, 0, 0, 0, 0, 0},
      {"reserved version", MpegHeader(1, 1, 9, 0), MpegAudioError::BadVersion, 0, 0, 0, 0, 0, 0, 0},
      {"reserved layer", MpegHeader(3, 0, 9, 0), MpegAudioError::BadLayer, 10, 0, 0, 0, 0, 0, 0},
      {"free format", MpegHeader(3, 1, 0, 0), MpegAudioError::BadBitRate, 10, 3, 0, 0, 0, 0, 0},
      {"forbidden bit rate", MpegHeader(3, 1, 15, 0), MpegAudioError::BadBitRate, 10, 3, 0, 0, 0, 0, 0},
      {"reserved rate", MpegHeader(3, 1, 9, 3), MpegAudioError::BadRate, 10, 3, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const MpegAudioHeader h = ParseMpegAudioHeader(c.bytes);
    EXPECT_EQ(h.error, c.error) << c.name;
    // For rejected headers only the error is checked; the other numbers in those rows are not
    // compared.
    if (c.error != MpegAudioError::None) continue;
    EXPECT_EQ(h.version, c.version) << c.name;
    EXPECT_EQ(h.layer, c.layer) << c.name;
    EXPECT_EQ(h.bitRate, c.bitRate) << c.name;
    EXPECT_EQ(h.sampleRate, c.sampleRate) << c.name;
    EXPECT_EQ(h.channels, c.channels) << c.name;
    EXPECT_EQ(h.frameLength, c.frameLength) << c.name;
    EXPECT_EQ(h.samplesPerFrame, c.samples) << c.name;
  }
}

// `n` frames of MPEG-1 layer III, 64k at 48 kHz (192 bytes each), whose
// payload holds no sync pattern.
Bytes Frames(int n) {
  Bytes out;
  for (int i = 0; i < n; ++i) {
    Bytes f = MpegHeader(3, 1, 5, 1);
    // Keeps the four header bytes and fills the other 188 with one value per frame. The value
    // stays below 0xFF for up to 238 frames; beyond that the payload could imitate a sync.
    f.resize(192, uint8_t(0x11 + i));
    out.insert(out.end(), f.begin(), f.end());
  }
  return out;
}

TEST(MpegAudioHeader, RunIsFoundOnlyWhereFramesFollowEachOther) {
  Bytes noise(1000);
  // The pattern does contain 0xFF, but the byte after it is 0x24, which cannot complete a sync.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37);
  noise[100] = 0xFF;  // a lone header-like pattern that no frame follows
  noise[101] = 0xFB;
  // With this byte the three form a plausible 64k, 44.1 kHz header for a 208-byte frame. The next
  // header would be due at 308, where the noise holds 0x84, so the candidate must be dropped.
  noise[102] = 0x50;
  const Bytes data = Cat({noise, Frames(5)});
  const MpegAudioRun run = FindMpegAudioRun(data);
  ASSERT_TRUE(run.found);
  EXPECT_EQ(run.offset, noise.size());
  EXPECT_EQ(run.first.sampleRate, 48000);
  // Five frames are accepted above and three refused here; what happens with four is left open by
  // this test.
  EXPECT_FALSE(FindMpegAudioRun(Frames(3)).found) << "three frames are too few to trust";
  EXPECT_FALSE(FindMpegAudioRun(noise).found);
}

TEST(MpegAudioHeader, CounterFollowsFramesAcrossPieces) {
  // The three stray bytes put the last four frames out of step with the first ten, so the counter
  // has to find its place again without counting the gap.
  const Bytes all = Cat({Frames(10), Bytes{1, 2, 3}, Frames(4)});
  const MpegAudioHeader stream = ParseMpegAudioHeader(all);
  // Pieces of every size from 1 byte up, so that headers and frames are cut everywhere.
  for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(5), size_t(191), size_t(192), size_t(193),
                       size_t(1000), all.size()}) {
    // A fresh counter for each piece size, because it carries its position and totals from one
    // `Feed` to the next.
    MpegAudioFrameCounter counter(stream);
    for (size_t at = 0; at < all.size(); at += piece)
      counter.Feed(std::span<const uint8_t>(all).subspan(at, std::min(piece, all.size() - at)));
    EXPECT_EQ(counter.Frames(), 14u) << "pieces of " << piece;
    EXPECT_EQ(counter.Samples(), 14u * 1152) << "pieces of " << piece;
  }
}

}  // namespace
}  // namespace qv
