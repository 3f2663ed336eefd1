#include "repair_mov/RecordingSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>

#include "bitstream/AacScan.h"
#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/ByteOrder.h"
#include "platform/JobContext.h"
#include "platform/ScanSource.h"
#include "repair_mov/MediaDataScan.h"
#include "repair_mov/ProbeSource.h"
#include "repair_mov/ReferenceProfile.h"

namespace qv {

namespace {

// The parameter sets are looked for in this many bytes from the start.
constexpr uint64_t kParameterSetSearchBytes = 64ull << 20;
// The runs the timing and the sound are told from: this many bytes after the
// first parameter set.
constexpr uint64_t kProbeBytes = 16ull << 20;
// The stretch after the first parameter set whose pictures must decode
// with them.
constexpr uint64_t kCheckBytes = 2ull << 20;
// Units of a chain that decide the length size.
constexpr int kChainUnits = 32;
// A parameter set longer than this is taken for a misread.
constexpr uint64_t kMaxParameterSetBytes = 4096;
// Gaps between runs the sound is told from.
constexpr size_t kSoundGaps = 48;
// The sound's duration between runs must match the pictures' within this.
constexpr double kDurationTolerance = 0.04;
// Frame rates the timing of the sound is matched against, as fractions.
constexpr std::pair<uint64_t, uint64_t> kFrameRates[] = {{24000, 1001}, {24, 1},  {25, 1},         {30000, 1001},
                                                         {30, 1},       {50, 1},  {60000, 1001}, {60, 1},
                                                         {100, 1},      {120, 1}};
constexpr uint32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};
constexpr uint32_t kPcmRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000};

uint64_t Prefix(const uint8_t* p, int lengthSize) {
  uint64_t v = 0;
  for (int i = 0; i < lengthSize; ++i) v = (v << 8) | p[i];
  return v;
}

int AvcType(uint8_t header) { return header & 0x1F; }
int HevcType(const uint8_t* header) { return (header[0] >> 1) & 0x3F; }

// A unit header that can stand in a stream: forbidden bit clear, a type a
// stream carries, for H.265 layer 0 and a temporal id.
bool PlausibleHeader(const uint8_t* h, bool hevc) {
  if ((h[0] & 0x80) != 0) return false;
  if (!hevc) {
    const int t = AvcType(h[0]);
    return t >= 1 && t <= 21;
  }
  const int t = HevcType(h);
  const bool layerZero = (h[0] & 1) == 0 && (h[1] >> 3) == 0;
  return layerZero && (h[1] & 7) != 0 && (t <= 21 || (t >= 32 && t <= 40));
}

// A key picture's slice: IDR for H.264, an IRAP picture for H.265.
bool IsKeySlice(const uint8_t* h, bool hevc) {
  return hevc ? (HevcType(h) >= 16 && HevcType(h) <= 21) : AvcType(h[0]) == 5;
}

struct Chain {
  int units = 0;
  std::vector<uint8_t> vps, sps, pps;
  bool keySlice = false;  // a key picture's slice after the parameter sets
};

// Bytes of the file already in memory: [start, start + bytes.size()).
struct ReadBlock {
  uint64_t start = 0;
  std::span<const uint8_t> bytes;
};

// Walks the units from `at` with length fields of `lengthSize` bytes,
// keeping the first parameter set of each kind. Bytes inside `block` are
// taken from it: most candidates end within a unit or two of where they
// start, and a read for each would cost more than the search itself.
Chain WalkChain(const ScanSource& file, uint64_t at, int lengthSize, bool hevc, const ReadBlock& block) {
  auto read = [&](uint64_t from, uint8_t* to, size_t n) {
    if (from >= block.start && from - block.start <= block.bytes.size() &&
        block.bytes.size() - (from - block.start) >= n) {
      std::memcpy(to, block.bytes.data() + (from - block.start), n);
      return true;
    }
    return file.ReadAt(from, to, n) == int64_t(n);
  };
  Chain c;
  const uint64_t size = file.Size();
  for (int i = 0; i < kChainUnits; ++i) {
    uint8_t head[6] = {};
    if (at > size || size - at < uint64_t(lengthSize) + 2) break;
    if (!read(at, head, size_t(lengthSize) + 2)) break;
    const uint64_t len = Prefix(head, lengthSize);
    const uint8_t* h = head + lengthSize;
    if (len < 2 || len > size - at - uint64_t(lengthSize) || !PlausibleHeader(h, hevc)) break;
    const int type = hevc ? HevcType(h) : AvcType(h[0]);
    std::vector<uint8_t>* keep = nullptr;
    if (hevc) keep = type == 32 ? &c.vps : type == 33 ? &c.sps : type == 34 ? &c.pps : nullptr;
    else keep = type == 7 ? &c.sps : type == 8 ? &c.pps : nullptr;
    if (keep) {
      if (len > kMaxParameterSetBytes) break;
      if (keep->empty()) {
        keep->resize(size_t(len));
        if (!read(at + uint64_t(lengthSize), keep->data(), size_t(len))) break;
      }
    }
    if (IsKeySlice(h, hevc) && !c.pps.empty()) c.keySlice = true;
    ++c.units;
    at += uint64_t(lengthSize) + len;
  }
  return c;
}

// H.264 profiles and levels a sequence parameter set (`sps`, from its unit
// header on) can name.
bool KnownAvcProfile(const uint8_t* sps, size_t size) {
  if (size < 4 || (sps[2] & 3) != 0) return false;  // reserved_zero_2bits
  static constexpr uint8_t kProfiles[] = {66, 77, 88, 100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  static constexpr uint8_t kLevels[] = {9,  10, 11, 12, 13, 20, 21, 22, 30, 31,
                                        32, 40, 41, 42, 50, 51, 52, 60, 61, 62};
  return std::find(std::begin(kProfiles), std::end(kProfiles), sps[1]) != std::end(kProfiles) &&
         std::find(std::begin(kLevels), std::end(kLevels), sps[3]) != std::end(kLevels);
}

// The first offset from `i` on (`stop` when none) where `buf` holds what can
// begin the parameter sets of a chain: an H.264 sequence parameter set that
// names a known profile and level (a chain is taken only with its unit as
// its first), or an H.265 video parameter set. `buf` holds 4 bytes past stop.
size_t NextParameterSetHeader(const uint8_t* buf, size_t i, size_t stop) {
  for (; i < stop; ++i) {
    const uint8_t* h = buf + i;
    if ((h[0] & 0x9F) == 0x07 ? KnownAvcProfile(h, 4) : h[0] == 0x40 && h[1] == 0x01) break;
  }
  return i;
}

bool ChainDescribes(const Chain& c, bool hevc) {
  if (c.units < 3 || !c.keySlice || c.sps.empty() || c.pps.empty()) return false;
  return hevc ? !c.vps.empty() : KnownAvcProfile(c.sps.data(), c.sps.size());
}

// --- The timing and the sound.

struct Run {
  uint64_t start = 0, end = 0;
  uint32_t pictures = 0;
  bool key = false;  // it holds a key picture
};

// The runs of pictures in the probed stretch, by a scan with the video alone.
bool ProbeRuns(const ScanSource& file, const RecordingSettings& s, JobContext& job, uint64_t bytes,
               std::vector<Run>& runs) {
  RecordingSettings videoOnly = s;
  videoOnly.sound = RecordingSettings::Sound::None;
  std::unique_ptr<GFile> model = DescriptionModel(videoOnly);
  if (!model->GetMovie()) return false;
  ReferenceProfile profile = ReadReferenceProfile(*model);
  profile.audioKind.clear();
  if (!profile.Admitted()) return false;
  PrefixSource probe(file, s.foundAt + bytes);
  StopOnly quiet(job);
  MediaDataScan scan;
  if (!scan.Run(profile, probe, quiet)) return false;
  for (const MediaDataScan::Chunk& c : scan.Chunks()) {
    if (!c.video || c.count == 0) continue;
    const CSample& first = scan.VideoSamples()[c.first];
    const CSample& last = scan.VideoSamples()[c.first + c.count - 1];
    Run run{first.offset, last.offset + last.size, c.count, false};
    for (uint32_t k = 0; k < c.count; ++k) run.key = run.key || scan.VideoSamples()[c.first + k].sync;
    runs.push_back(run);
  }
  return true;
}

std::vector<uint8_t> LcConfig(int rateIndex, int channels) {
  const uint16_t v = uint16_t((2 << 11) | (rateIndex << 7) | (channels << 3));
  return {uint8_t(v >> 8), uint8_t(v)};
}

// The picture time the gaps between runs stand for: the runs before the
// gaps and those after them, halved (a writer puts a run's sound before it
// or after it).
double PictureSeconds(const std::vector<Run>& runs, size_t gaps, double fps) {
  uint64_t before = 0, after = 0;
  for (size_t i = 0; i < gaps; ++i) {
    before += runs[i].pictures;
    after += runs[i + 1].pictures;
  }
  return fps > 0 ? double(before + after) / 2.0 / fps : 0.0;
}

bool SnapFrameRate(double fps, RecordingSettings& s) {
  for (const auto& [num, den] : kFrameRates) {
    const double r = double(num) / double(den);
    if (std::abs(fps / r - 1.0) < 0.01) {
      s.rateNum = num;
      s.rateDen = den;
      return true;
    }
  }
  return false;
}

// AAC: the configuration under which the frames of the gaps decode, end to
// end, and whose duration matches the pictures'. A gap that holds destroyed
// bytes decodes under none; the others must, and they must be most of them.
bool TellAac(const ScanSource& file, const std::vector<Run>& runs, size_t gaps, JobContext& job,
             RecordingSettings& s) {
  // The first syntax element of the first frame names the channels: a
  // single channel element or a channel pair.
  uint8_t first = 0;
  file.ReadAt(runs[0].end, &first, 1);
  std::vector<int> channelOrder = (first >> 5) == 1 ? std::vector<int>{2, 1} : std::vector<int>{1, 2};
  struct Fit {
    uint32_t rate;
    int channels;
    uint64_t frames;
    double pictures;  // pictures the gaps that decoded stand for (see PictureSeconds)
  };
  size_t filled = 0;
  for (size_t g = 0; g < gaps; ++g) filled += runs[g + 1].start != runs[g].end;
  // Gaps that may fail to decode: destroyed bytes are one stretch or two.
  const auto tolerable = [filled](size_t failed) { return failed * 4 <= filled || (failed == 1 && filled >= 3); };
  std::vector<Fit> fits;
  const auto stop = [&job] { return job.Stopped(); };
  for (int channels : channelOrder) {
    for (size_t r = 0; r < std::size(kAacRates); ++r) {
      const std::vector<uint8_t> config = LcConfig(int(r), channels);
      Fit fit{kAacRates[r], channels, 0, 0};
      size_t decoded = 0, failed = 0;
      for (size_t g = 0; g < gaps && tolerable(failed); ++g) {
        const uint64_t from = runs[g].end, to = runs[g + 1].start;
        if (to == from) continue;
        const std::vector<AacFrame> got =
            ScanAacRange(file, from, to - from, config, kAacScanBufferBytes, stop, true);
        if (got.empty() || got.back().offset + got.back().size != to) {
          ++failed;
          continue;
        }
        ++decoded;
        fit.frames += got.size();
        fit.pictures += double(runs[g].pictures + runs[g + 1].pictures) / 2.0;
      }
      if (job.Stopped()) return false;
      if (decoded > 0 && tolerable(failed)) fits.push_back(fit);
    }
    // The first channel count under which the frames decode is kept.
    if (!fits.empty()) break;
  }
  if (fits.empty()) return false;

  const Fit* best = nullptr;
  double bestError = 1e9;
  if (s.rateFrom == RecordingSettings::RateFrom::Stream) {
    for (const Fit& f : fits) {
      const double pictures = f.pictures / s.FrameRate();
      const double error = std::abs(double(f.frames) * 1024.0 / f.rate / pictures - 1.0);
      if (error < bestError) best = &f, bestError = error;
    }
    if (!best || bestError > kDurationTolerance) return false;
  } else {
    // No timing in the stream: the sound's rate, in the order cameras use
    // them, whose duration gives a usual frame rate.
    for (uint32_t rate : {48000u, 44100u, 32000u, 24000u, 22050u, 16000u, 12000u, 11025u, 8000u}) {
      for (const Fit& f : fits) {
        if (f.rate != rate || best) continue;
        const double seconds = double(f.frames) * 1024.0 / f.rate;
        if (SnapFrameRate(f.pictures / seconds, s)) best = &f;
      }
    }
    if (!best) return false;
    s.rateFrom = RecordingSettings::RateFrom::Sound;
  }
  s.sound = RecordingSettings::Sound::Aac;
  s.sampleRate = best->rate;
  s.channels = best->channels;
  int index = 0;
  while (kAacRates[index] != best->rate) ++index;
  s.aacConfig = LcConfig(index, best->channels);
  return true;
}

// How rough the 16-bit samples of `bytes` are read in one byte order, with
// neighbours `stride` samples apart, starting at sample `phase` (steps of two
// strides, so that the pairs of one phase are compared).
double Roughness(const std::vector<uint8_t>& bytes, bool bigEndian, size_t stride, size_t phase, size_t step) {
  double sum = 0;
  size_t n = 0;
  const size_t samples = bytes.size() / 2;
  auto at = [&](size_t i) {
    const uint8_t* p = bytes.data() + 2 * i;
    return int32_t(int16_t(bigEndian ? ReadBE16(p) : ReadLE16(p)));
  };
  for (size_t i = phase + stride; i < samples; i += step) {
    sum += std::abs(at(i) - at(i - stride));
    ++n;
  }
  return n == 0 ? 0.0 : sum / double(n);
}

bool NearRate(double v, uint32_t& rate) {
  for (uint32_t r : kPcmRates)
    if (std::abs(v / r - 1.0) < 0.03) {
      rate = r;
      return true;
    }
  return false;
}

// 16-bit PCM: the byte order that gives the smoother waveform, the channels
// from how neighbouring samples differ, the rate from the bytes per second
// of picture time.
bool TellPcm(const ScanSource& file, const std::vector<Run>& runs, size_t gaps, RecordingSettings& s) {
  if (s.rateFrom != RecordingSettings::RateFrom::Stream) return false;
  // A stretch of PCM can hold a chain of bytes that reads as a picture. Its
  // two sides are then odd: such a run is taken back into the sound, and the
  // gaps around it are left out of the waveform and the pairs test.
  uint64_t total = 0, absorbed = 0, pending = 0;
  size_t falseRuns = 0;
  bool allPairs = true;
  std::vector<uint8_t> sample;
  for (size_t g = 0; g < gaps; ++g) {
    const uint64_t from = runs[g].end, len = runs[g + 1].start - runs[g].end;
    total += len;
    if ((pending + len) % 2 != 0 && g + 1 < gaps) {
      // The run after this gap is bytes of the sound.
      pending += len + (runs[g + 1].end - runs[g + 1].start);
      total += runs[g + 1].end - runs[g + 1].start;
      absorbed += runs[g + 1].pictures;
      ++falseRuns;
      continue;
    }
    const bool whole = pending == 0;
    pending = 0;
    if (!whole) continue;
    if (len % 2 != 0) {
      ++falseRuns;
      continue;
    }
    if (len % 4 != 0) allPairs = false;
    if (sample.size() < (256u << 10) && len > 0) {
      // Whole gaps only, so that no pair of samples straddles two of them.
      const size_t take = size_t(std::min<uint64_t>(len, 64u << 10)) & ~size_t(3);
      const size_t at = sample.size();
      sample.resize(at + take);
      if (file.ReadAt(from, sample.data() + at, take) != int64_t(take)) return false;
    }
  }
  if (falseRuns * 4 > gaps) return false;
  if (total < 4096 || sample.size() < 4096) return false;
  const double le = Roughness(sample, false, 1, 0, 1), be = Roughness(sample, true, 1, 0, 1);
  if (std::min(le, be) * 1.5 > std::max(le, be)) return false;  // no order is clearly smoother
  const bool bigEndian = be < le;

  const double seconds = PictureSeconds(runs, gaps, s.FrameRate()) - double(absorbed) / s.FrameRate();
  if (seconds <= 0) return false;
  const double bytesPerSecond = double(total) / seconds;
  uint32_t monoRate = 0, stereoRate = 0;
  const bool mono = NearRate(bytesPerSecond / 2, monoRate);
  const bool stereo = allPairs && NearRate(bytesPerSecond / 4, stereoRate);
  int channels = 0;
  if (mono != stereo) {
    channels = mono ? 1 : 2;
  } else if (mono && stereo) {
    // Both would be usual rates: a stereo pair either differs little
    // within its pairs (one channel twice) or much less from pair to pair
    // than from sample to sample.
    const double inPairs = Roughness(sample, bigEndian, 1, 0, 2);
    const double acrossPairs = Roughness(sample, bigEndian, 1, 1, 2);
    const double sameChannel = Roughness(sample, bigEndian, 2, 0, 1);
    const double lower = std::min(inPairs, acrossPairs), upper = std::max(inPairs, acrossPairs);
    channels = (lower * 4 < upper || sameChannel * 1.5 < lower) ? 2 : 1;
  } else {
    return false;
  }
  s.sound = bigEndian ? RecordingSettings::Sound::Twos : RecordingSettings::Sound::Sowt;
  s.channels = channels;
  s.sampleRate = channels == 1 ? monoRate : stereoRate;
  return true;
}

}  // namespace

std::string RecordingSettings::SoundText() const {
  const std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
  switch (sound) {
    case Sound::None: return "none";
    case Sound::Unknown: return "unknown";
    case Sound::Aac: return std::string(heAac ? "HE-AAC " : "AAC-LC ") + std::to_string(sampleRate) + " Hz " + layout;
    case Sound::Sowt: return "PCM sowt " + std::to_string(sampleRate) + " Hz " + layout;
    case Sound::Twos: return "PCM twos " + std::to_string(sampleRate) + " Hz " + layout;
  }
  return "unknown";
}

bool FindParameterSets(const ScanSource& file, RecordingSettings& out, JobContext& job) {
  const uint64_t limit = std::min(file.Size(), kParameterSetSearchBytes);
  constexpr size_t kBlock = 1 << 20;
  constexpr size_t kOverlap = 8;
  std::vector<uint8_t> buf(kBlock + kOverlap);
  for (uint64_t base = 0; base < limit; base += kBlock) {
    if (job.Stopped()) return false;
    std::fill(buf.begin(), buf.end(), 0);
    const int64_t got = file.ReadAt(base, buf.data(), buf.size());
    if (got <= 0) return false;
    const size_t end = size_t(std::min<uint64_t>(uint64_t(got), limit - base));
    const ReadBlock block{base, std::span<const uint8_t>(buf.data(), size_t(got))};
    const size_t stop = std::min(end, kBlock);
    for (size_t i = NextParameterSetHeader(buf.data(), 0, stop); i < stop;
         i = NextParameterSetHeader(buf.data(), i + 1, stop)) {
      const uint8_t* h = buf.data() + i;
      const bool hevcVps = h[0] == 0x40 && h[1] == 0x01;
      const uint64_t header = base + i;
      int bestSize = 0;
      Chain best;
      for (int lengthSize : {4, 2, 1}) {
        // The engine reads H.265 with 4-byte length fields.
        if (hevcVps && lengthSize != 4) continue;
        if (header < uint64_t(lengthSize)) continue;
        Chain c = WalkChain(file, header - uint64_t(lengthSize), lengthSize, hevcVps, block);
        if (ChainDescribes(c, hevcVps) && c.units > best.units) {
          best = std::move(c);
          bestSize = lengthSize;
        }
      }
      if (bestSize == 0) continue;
      SequenceInfo info;
      const bool read = hevcVps ? ReadHevcSequenceInfo(best.sps.data(), best.sps.size(), info)
                                : ReadAvcSequenceInfo(best.sps.data(), best.sps.size(), info);
      if (!read) continue;
      out.hevc = hevcVps;
      out.lengthSize = bestSize;
      out.foundAt = header - uint64_t(bestSize);
      out.vps = std::move(best.vps);
      out.sps = std::move(best.sps);
      out.pps = std::move(best.pps);
      out.sequence = info;
      return true;
    }
  }
  return false;
}

RecordingSettings ReadVideoSettings(const ScanSource& file, JobContext& job) {
  RecordingSettings s;
  if (!FindParameterSets(file, s, job)) return RecordingSettings{};
  uint64_t num = 0, den = 0;
  s.sequence.FrameRateFraction(num, den);
  if (num != 0 && den != 0 && double(num) / double(den) >= 1.0 && double(num) / double(den) <= 1000.0) {
    s.rateNum = num;
    s.rateDen = den;
    s.rateFrom = RecordingSettings::RateFrom::Stream;
  }
  // The parameter sets must be what the engine takes from a reference, and
  // the slices after them must decode with them.
  std::vector<Run> runs;
  if (!ProbeRuns(file, s, job, kCheckBytes, runs) ||
      std::none_of(runs.begin(), runs.end(), [](const Run& r) { return r.key; }))
    return RecordingSettings{};
  return s;
}

void TellSound(const ScanSource& file, RecordingSettings& s, JobContext& job) {
  s.sound = RecordingSettings::Sound::None;
  std::vector<Run> runs;
  if (!ProbeRuns(file, s, job, kProbeBytes, runs) || runs.size() < 2) return;
  const size_t gaps = std::min(runs.size() - 1, kSoundGaps);
  uint64_t between = 0;
  for (size_t g = 0; g < gaps; ++g) between += runs[g + 1].start - runs[g].end;
  if (between == 0) return;
  // PCM costs nothing to measure: all the gaps of the probe give its rate.
  if (!TellAac(file, runs, gaps, job, s) && !TellPcm(file, runs, runs.size() - 1, s))
    s.sound = RecordingSettings::Sound::Unknown;
}

RecordingSettings ReadRecordingSettings(const ScanSource& file, JobContext& job) {
  RecordingSettings s = ReadVideoSettings(file, job);
  if (s.Found()) TellSound(file, s, job);
  return s;
}

MovieDescription DescriptionOf(const RecordingSettings& s) {
  MovieDescription d;
  d.hevc = s.hevc;
  d.lengthSize = s.lengthSize;
  d.vps = s.vps;
  d.sps = s.sps;
  d.pps = s.pps;
  d.sequence = s.sequence;
  d.rateNum = s.rateNum;
  d.rateDen = s.rateDen;
  switch (s.sound) {
    case RecordingSettings::Sound::Aac: d.sound = MovieDescription::Sound::Aac; break;
    case RecordingSettings::Sound::Sowt: d.sound = MovieDescription::Sound::Sowt; break;
    case RecordingSettings::Sound::Twos: d.sound = MovieDescription::Sound::Twos; break;
    case RecordingSettings::Sound::None:
    case RecordingSettings::Sound::Unknown: d.sound = MovieDescription::Sound::None; break;
  }
  d.sampleRate = s.sampleRate;
  d.channels = s.channels;
  d.aacConfig = s.aacConfig;
  return d;
}

std::unique_ptr<GFile> DescriptionModel(const RecordingSettings& s) { return DescriptionModel(DescriptionOf(s)); }

std::vector<uint8_t> BuildDescriptionMovie(const RecordingSettings& s) {
  if (!s.Found()) return {};
  return BuildDescriptionMovie(DescriptionOf(s));
}

}  // namespace qv
