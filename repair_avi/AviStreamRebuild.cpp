/*
 * Turns the stream chunks kept from a damaged AVI into "LIST strl" blocks. Add sorts chunks by
 * their two-digit number into Stream objects, which count them and probe their content until the
 * picture codec or sound format is settled, while Keep stores lists that survived. Build pairs
 * those lists with streams, settles one frame rate for the whole file and writes a header for each
 * stream. It belongs after the last Add, because it decides open sound formats from the bytes
 * collected by then.
 */
#include "repair_avi/AviStreamRebuild.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "bitstream/AnnexBSps.h"
#include "bitstream/JpegHeader.h"
#include "bitstream/Mpeg4Vol.h"
#include "platform/ByteOrder.h"
#include "repair_avi/AviScanState.h"

namespace qv {
namespace {

// Frame rates cameras record at, the most common first.
constexpr AviFrameRate kStandardRates[] = {
    {25, 1}, {30, 1}, {30000, 1001}, {24, 1}, {24000, 1001}, {50, 1},
    {60, 1}, {60000, 1001}, {15, 1},  {20, 1}, {10, 1},      {25, 2},
};
constexpr uint32_t kSampleRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

// Bytes of a picture chunk the codec tests look at: headers come first.
constexpr size_t kVideoProbe = 256 << 10;
// Picture chunks tried before a stream is given up as unknown.
constexpr int kVideoTries = 1000;
// Bytes of sound collected before its format is decided.
constexpr size_t kAudioProbe = 16 << 10;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A measured frame rate: the standard rate within 1 % when there is one.
AviFrameRate RateOf(double fps) {
  const AviFrameRate* best = nullptr;
  for (const AviFrameRate& r : kStandardRates) {
    const double off = std::fabs(r.Fps() - fps) / r.Fps();
    // The nearest rate wins, not the first within 1 %: 29.98 is 0.067 % off 30 but 0.033 % off
    // 30000/1001, so the latter is taken.
    if (off <= 0.01 && (!best || off < std::fabs(best->Fps() - fps) / best->Fps())) best = &r;
  }
  if (best) return *best;
  // Other rates are kept in thousandths, so 18.5 becomes 18500/1000. The clamp holds the numerator
  // between 1 and 1000000.
  return {uint32_t(std::lround(std::clamp(fps, 0.001, 1000.0) * 1000)), 1000};
}

void AppendCode(std::vector<uint8_t>& v, const char* code) { v.insert(v.end(), code, code + 4); }

// A "LIST strl" holding a 56-byte stream header and the format.
void AppendStreamList(std::vector<uint8_t>& out, const uint8_t (&strh)[56], const std::vector<uint8_t>& strf) {
  const uint32_t strfPadded = uint32_t(strf.size() + (strf.size() & 1));
  AppendCode(out, "LIST");
  // The list's size counts "strl", both chunk headers and the pad byte, but not its own first 8
  // bytes: a 40-byte format gives 116, and the whole block takes 124. The "strf" size below leaves
  // the pad byte out, as RIFF requires.
  AppendLE32(out, 4 + 8 + 56 + 8 + strfPadded);
  AppendCode(out, "strl");
  AppendCode(out, "strh");
  AppendLE32(out, 56);
  out.insert(out.end(), strh, strh + 56);
  AppendCode(out, "strf");
  AppendLE32(out, uint32_t(strf.size()));
  out.insert(out.end(), strf.begin(), strf.end());
  if (strf.size() & 1) out.push_back(0);
}

}  // namespace

uint32_t RebuiltHeaders::MicroSecPerFrame() const {
  // 30000/1001 gives 33367; a zero rate gives 0 instead of a division by zero.
  return frameRate.rate ? uint32_t(std::llround(1e6 * frameRate.scale / frameRate.rate)) : 0;
}

PcmFit FitPcm(double bytesPerFrame, const AviFrameRate* fixed) {
  PcmFit best{{48000, 2, 16}, fixed ? *fixed : kStandardRates[0]};
  double bestOff = INFINITY;
  std::span<const AviFrameRate> rates = fixed ? std::span<const AviFrameRate>(fixed, 1) : kStandardRates;
  for (const AviFrameRate& r : rates) {
    const double byteRate = bytesPerFrame * r.Fps();
    for (uint16_t bits : {16, 8})
      for (uint16_t channels : {2, 1})
        for (uint32_t sampleRate : kSampleRates) {
          const PcmFormat f{sampleRate, channels, bits};
          const double off = std::fabs(byteRate - f.ByteRate()) / f.ByteRate();
          // The margin lets the earlier candidate win a tie despite rounding, so the loop order is
          // the order of preference. At 25 frames, 3840 bytes a picture make 96000 a second, which
          // fits 24000 Hz stereo, 48000 Hz mono (both 16 bits) and 48000 Hz stereo in 8 bits; the
          // first is kept.
          if (off < bestOff - 1e-9) {
            bestOff = off;
            best = {f, r};
          }
        }
  }
  return best;
}

// One numbered stream. Its first chunk sets the kind, and Accepts then turns away chunks of the
// other kind.
struct AviStreamRebuild::Stream {
  bool audio = false;
  uint64_t chunks = 0, bytes = 0;
  uint32_t largest = 0;
  // Pictures: what the content says.
  bool known = false;
  int tries = 0;
  char fourcc[4] = {};
  int width = 0, height = 0;
  std::optional<AviFrameRate> ownRate;  // a rate the pictures themselves state
  // Sound: its first bytes until the format is decided, then MPEG frames counted.
  std::vector<uint8_t> head;
  // Once this is true, a null counter means no MPEG audio was found and the sound is treated as
  // PCM unless a surviving list describes it.
  bool decided = false;
  MpegAudioRun mpeg;
  std::unique_ptr<MpegAudioFrameCounter> counter;
  // Can fall short of bytes, which adds up size fields, because Add may be given only the start of
  // a large chunk. Build scales by the ratio of the two.
  uint64_t countedBytes = 0;

  void Picture(std::span<const uint8_t> data) {
    if (known || tries >= kVideoTries || data.empty()) return;
    ++tries;
    data = data.first(std::min(data.size(), kVideoProbe));
    auto take = [this](const char* code, int w, int h) {
      std::memcpy(fourcc, code, 4);
      width = w;
      height = h;
      known = true;
    };
    // Data with a JPEG start marker is never tried as another codec. If its header does not parse,
    // the next chunk gets a try.
    if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
      const JpegFrameInfo jpeg = ParseJpegFrameHeader(data);
      if (jpeg.ok()) take("MJPG", jpeg.width, jpeg.height);
      return;
    }
    const Mpeg4VolInfo vol = FindMpeg4Vol(data);
    if (vol.ok()) {
      const char* code = vol.encoder == Mpeg4Encoder::XviD ? "XVID" : vol.encoder == Mpeg4Encoder::DivX ? "DIVX" : "FMP4";
      take(code, vol.width, vol.height);
      // A fixed increment gives the rate directly, 30000 ticks over 1001 for example. Without one,
      // the resolution counts only if it equals a whole standard rate: 25 is taken as 25 frames a
      // second, 90000 leaves ownRate unset.
      if (vol.fixedIncrement)
        ownRate = RateOf(double(vol.timeResolution) / vol.fixedIncrement);
      else
        for (const AviFrameRate& r : kStandardRates)
          if (r.scale == 1 && r.rate == vol.timeResolution) ownRate = r;  // ticks of one picture
      return;
    }
    const AnnexBSpsInfo sps = FindAnnexBSps(data);
    if (sps.ok()) take("H264", sps.width, sps.height);
  }

  void Decide() {
    decided = true;
    mpeg = FindMpegAudioRun(head);
    if (mpeg.found) {
      counter = std::make_unique<MpegAudioFrameCounter>(mpeg.first);
      counter->Feed(std::span<const uint8_t>(head).subspan(mpeg.offset));
      // The whole head counts, including bytes before the first frame, so that countedBytes stays
      // comparable with bytes.
      countedBytes = head.size();
    }
    head = {};
  }

  void Sound(std::span<const uint8_t> data) {
    if (!decided) {
      head.insert(head.end(), data.begin(), data.end());
      if (head.size() >= kAudioProbe) Decide();
      return;
    }
    if (!counter) return;
    counter->Feed(data);
    countedBytes += data.size();
  }
};

AviStreamRebuild::AviStreamRebuild() = default;
AviStreamRebuild::~AviStreamRebuild() = default;

bool AviStreamRebuild::Accepts(const uint8_t* code) const {
  if (!IsDigit(code[0]) || !IsDigit(code[1])) return false;
  const int n = (code[0] - '0') * 10 + (code[1] - '0');
  if (n >= kMaxStreams) return false;
  // The type is split only into "wb" and everything else, so after "01wb" a "01dc" is refused.
  const bool audio = ReadLE16(code + 2) == wb_AVI;
  return !streams_[n] || streams_[n]->audio == audio;
}

void AviStreamRebuild::Add(const uint8_t* code, uint32_t size, std::span<const uint8_t> data) {
  if (!Accepts(code)) return;
  const int n = (code[0] - '0') * 10 + (code[1] - '0');
  if (!streams_[n]) {
    streams_[n] = std::make_unique<Stream>();
    streams_[n]->audio = ReadLE16(code + 2) == wb_AVI;
  }
  Stream& s = *streams_[n];
  s.chunks++;
  // Totals use the size field, not the length of data, which may be cut short at the window's end.
  s.bytes += size;
  s.largest = std::max(s.largest, size);
  data = data.first(std::min<size_t>(data.size(), size));
  if (s.audio)
    s.Sound(data);
  else
    s.Picture(data);
}

void AviStreamRebuild::Keep(SurvivingStreamList list) { survivors_.push_back(std::move(list)); }

RebuiltHeaders AviStreamRebuild::Build() {
  RebuiltHeaders out;
  // Counting stops at the first unused number: with streams 00, 01 and 03, only the first two get
  // lists.
  int count = 0;
  while (count < kMaxStreams && streams_[count]) ++count;
  // Each list that survived describes the first stream of its kind without one.
  std::array<const SurvivingStreamList*, kMaxStreams> kept{};
  // Each list takes the first free stream of its kind. With 00dc, 01wb and 02wb, two surviving
  // sound lists go to 01 and 02 in the order they were kept; a third would find no stream and be
  // ignored.
  for (const SurvivingStreamList& l : survivors_)
    for (int i = 0; i < count; ++i)
      if (!kept[i] && streams_[i]->audio == l.audio) {
        kept[i] = &l;
        break;
      }
  const Stream* video = nullptr;
  const Stream* sound = nullptr;
  const SurvivingStreamList* videoList = nullptr;
  const SurvivingStreamList* soundList = nullptr;
  for (int i = 0; i < count; ++i) {
    Stream& s = *streams_[i];
    if (s.audio) {
      // Sound that ended before kAudioProbe bytes is still undecided here.
      if (!s.decided) s.Decide();
      if (!sound) {
        sound = &s;
        soundList = kept[i];
      }
    } else {
      // A surviving list makes up for pictures that could not be recognised; without one the
      // result goes back with ok false.
      if (!s.known && !kept[i]) return out;  // pictures of a kind not recognised
      if (!video) {
        video = &s;
        videoList = kept[i];
      }
    }
  }
  if (!video) return out;

  // The frame rate: what a surviving picture list says, else from the
  // sound's length, else what the pictures say, else the default.
  AviFrameRate rate = video->ownRate.value_or(kDefaultAviFrameRate);
  const uint32_t listScale = videoList ? ReadLE32(videoList->strh.data() + 20) : 0;
  const uint32_t listRate = videoList ? ReadLE32(videoList->strh.data() + 24) : 0;
  const uint32_t soundByteRate = soundList && soundList->strf.size() >= 12 ? ReadLE32(soundList->strf.data() + 8) : 0;
  if (listScale != 0 && listRate != 0) {
    rate = {listRate, listScale};
  } else if (sound && sound->bytes > 0) {
    // Samples give the length of the counted part, and the byte ratio stretches it to the whole
    // stream. 441000 samples at 44100 Hz are 10 seconds; if only half the bytes were counted, that
    // makes 20, and 500 pictures give 25 frames a second.
    if (sound->counter && sound->counter->Samples() > 0 && sound->countedBytes > 0) {
      const double seconds = double(sound->counter->Samples()) / sound->mpeg.first.sampleRate *
                             (double(sound->bytes) / double(sound->countedBytes));
      rate = RateOf(double(video->chunks) / seconds);
      out.rateFromSound = true;
    } else if (soundByteRate != 0) {
      rate = RateOf(double(video->chunks) / (double(sound->bytes) / soundByteRate));
      out.rateFromSound = true;
    } else if (!sound->counter) {
      // With no format known, rate and format are guessed together: 5880 bytes a picture fit 30
      // frames of 44100 Hz, 16-bit stereo exactly.
      rate = FitPcm(double(sound->bytes) / double(video->chunks)).frameRate;
      out.rateFromSound = true;
    }
  }
  out.frameRate = rate;
  for (int i = 0; i < count; ++i) {
    const Stream& s = *streams_[i];
    uint8_t strh[56] = {};
    std::vector<uint8_t> strf;
    // dwScale 20, dwRate 24, dwLength 32, dwSampleSize 44, rcFrame 48.
    WriteLE32(strh + 36, s.largest);     // dwSuggestedBufferSize
    WriteLE32(strh + 40, 0xFFFFFFFF);    // dwQuality: the default
    if (kept[i]) {
      // The stream's own list; its length counts what was kept.
      std::copy(kept[i]->strh.begin(), kept[i]->strh.end(), strh);
      strf = kept[i]->strf;
      const uint32_t sampleSize = ReadLE32(strh + 44);
      // Sound with a sample size is measured in blocks, so 400000 bytes at 4 a block give 100000;
      // everything else is measured in chunks.
      WriteLE32(strh + 32, uint32_t(s.audio && sampleSize != 0 ? s.bytes / sampleSize : s.chunks));
      if (&s == video) {
        // The format's compression code is preferred, the header's handler is the fallback.
        // Reading it needs a picture format of at least 20 bytes; KeepSurvivingList accepts none
        // below 40.
        const uint8_t* compression = ReadLE32(strf.data() + 16) != 0 ? strf.data() + 16 : strh + 4;
        std::memcpy(out.codec, compression, 4);
        out.width = uint32_t(std::abs(int32_t(ReadLE32(strf.data() + 4))));
        // A bitmap height may be negative to mark top-down rows; the main header needs the plain
        // size.
        out.height = uint32_t(std::abs(int32_t(ReadLE32(strf.data() + 8))));
      }
    } else if (!s.audio) {
      std::memcpy(strh, "vids", 4);
      std::memcpy(strh + 4, s.fourcc, 4);
      WriteLE32(strh + 20, rate.scale);
      WriteLE32(strh + 24, rate.rate);
      WriteLE32(strh + 32, uint32_t(s.chunks));
      // The frame rectangle has 16-bit fields, so larger sizes are capped here while the format
      // below keeps them in full.
      WriteLE16(strh + 52, uint16_t(std::min(s.width, 0xFFFF)));
      WriteLE16(strh + 54, uint16_t(std::min(s.height, 0xFFFF)));
      strf.resize(40);
      WriteLE32(strf.data() + 0, 40);
      WriteLE32(strf.data() + 4, uint32_t(s.width));
      WriteLE32(strf.data() + 8, uint32_t(s.height));
      WriteLE16(strf.data() + 12, 1);   // planes
      WriteLE16(strf.data() + 14, 24);  // bits per pixel
      std::memcpy(strf.data() + 16, s.fourcc, 4);
      WriteLE32(strf.data() + 20, uint32_t(uint64_t(s.width) * uint64_t(s.height) * 3));
      if (&s == video) {
        std::memcpy(out.codec, s.fourcc, 4);
        out.width = uint32_t(s.width);
        out.height = uint32_t(s.height);
      }
    } else if (s.counter) {
      // MPEG audio. One frame a chunk is timed by chunks, anything else by bytes.
      const MpegAudioHeader& h = s.mpeg.first;
      // Falls back on the first frame's bit rate when no samples were counted.
      const double soundSeconds =
          s.counter->Samples() > 0 && s.countedBytes > 0
              ? double(s.counter->Samples()) / h.sampleRate * (double(s.bytes) / double(s.countedBytes))
              : double(s.bytes) * 8 / h.bitRate;
      const uint32_t avgBytes = uint32_t(std::max(1.0, std::round(double(s.bytes) / std::max(soundSeconds, 1e-3))));
      // Timing by chunks holds only if every byte was counted and the frames equal the chunks.
      // Then scale 1152 and rate 44100, say, make each chunk last one frame, and sample size 0
      // marks chunks as the unit. Otherwise the unit is one byte and the rate is the average bytes
      // a second.
      const bool framePerChunk = s.counter->Frames() == s.chunks && s.countedBytes == s.bytes;
      std::memcpy(strh, "auds", 4);
      WriteLE32(strh + 20, framePerChunk ? uint32_t(h.samplesPerFrame) : 1);
      WriteLE32(strh + 24, framePerChunk ? uint32_t(h.sampleRate) : avgBytes);
      WriteLE32(strh + 32, uint32_t(framePerChunk ? s.chunks : s.bytes));
      WriteLE32(strh + 44, framePerChunk ? 0 : 1);  // dwSampleSize
      // The last two bytes stay zero: no extra format data follows.
      strf.resize(18);
      WriteLE16(strf.data() + 0, h.layer == 3 ? 0x55 : 0x50);
      WriteLE16(strf.data() + 2, uint16_t(h.channels));
      WriteLE32(strf.data() + 4, uint32_t(h.sampleRate));
      WriteLE32(strf.data() + 8, avgBytes);
      WriteLE16(strf.data() + 12, framePerChunk ? uint16_t(h.samplesPerFrame) : 1);
    } else {
      // PCM: the format whose byte rate fits the sound of one picture at the frame rate.
      const PcmFormat f = FitPcm(double(s.bytes) / double(video->chunks), &rate).format;
      std::memcpy(strh, "auds", 4);
      WriteLE32(strh + 20, 1);
      WriteLE32(strh + 24, f.sampleRate);
      WriteLE32(strh + 32, uint32_t(s.bytes / f.BlockAlign()));
      WriteLE32(strh + 44, f.BlockAlign());
      strf.resize(16);
      WriteLE16(strf.data() + 0, 1);
      WriteLE16(strf.data() + 2, f.channels);
      WriteLE32(strf.data() + 4, f.sampleRate);
      WriteLE32(strf.data() + 8, f.ByteRate());
      WriteLE16(strf.data() + 12, f.BlockAlign());
      WriteLE16(strf.data() + 14, f.bits);
    }
    AppendStreamList(out.lists, strh, strf);
  }
  out.streams = uint32_t(count);
  // The 8 bytes are for the header of the filler chunk that WriteRebuiltLists puts after the
  // lists. Eight lists with 40-byte formats take 992 bytes and pass with 1000; anything over 1016
  // leaves ok false, and Finish then ends the run as failed.
  out.ok = out.lists.size() + 8 <= kListSpace;
  return out;
}

}  // namespace qv
