#include "repair_mov/Timeline.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "container/Kinds.h"
#include "repair_mov/MediaDataScan.h"

namespace qv {

namespace {

// At most this long is taken for one damaged stretch, whatever the estimate.
constexpr double kLongestLoss = 3600.0;

struct Segment {
  size_t firstChunk = 0;
  uint64_t firstPicture = 0;  // index into the video samples
  uint64_t pictures = 0;
  uint64_t audioUnits = 0;  // sound time in its media units
  int64_t lastAudio = -1;   // index of the segment's last sound sample
  uint64_t firstByte = UINT64_MAX, endByte = 0;
  bool startsWithKey = false;
  uint64_t lastKey = UINT64_MAX;  // index (relative) of the last key picture
  std::vector<uint64_t> keys;
  // Sound time minus picture time (seconds, from the segment's start) where
  // the sound between two runs begins and where it ends.
  std::vector<double> atSoundStart, atSoundEnd;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The fixed spacing of the key pictures in `keys` (three or more), 0 when
// they are not evenly spaced.
uint64_t FixedSpacing(const std::vector<uint64_t>& keys) {
  if (keys.size() < 3) return 0;
  const uint64_t g = keys[1] - keys[0];
  for (size_t i = 2; i < keys.size(); ++i)
    if (keys[i] - keys[i - 1] != g) return 0;
  return g >= 2 ? g : 0;
}

}  // namespace

TimelinePlan PlanTimeline(const MediaDataScan& scan, uint32_t videoDelta, uint32_t audioDelta) {
  TimelinePlan plan;
  const ReferenceProfile& profile = scan.Profile();
  const bool aac = KindIs(profile.audioKind, MP4A_AUDIO_CODER_FORMAT);
  const bool pcm = IsPcmKind(profile.audioKind);
  const std::deque<MediaDataScan::Chunk>& chunks = scan.Chunks();
  const std::deque<CSample>& video = scan.VideoSamples();
  const std::deque<CSample>& audio = scan.AudioSamples();
  if (videoDelta == 0 || audioDelta == 0) return plan;
  plan.videoDurations.assign(video.size(), videoDelta);
  if (aac) plan.audioDurations.assign(audio.size(), audioDelta);
  if ((!aac && !pcm) || profile.videoTimeScale == 0 || profile.audioTimeScale == 0) return plan;
  if (std::none_of(chunks.begin(), chunks.end(), [](const auto& c) { return c.resumes; })) return plan;

  const double frame = double(videoDelta) / profile.videoTimeScale;  // seconds
  const double audioScale = profile.audioTimeScale;
  const uint32_t pcmFrame = std::max<uint32_t>(profile.pcmFrameBytes, 1);

  // The segments, with the meetings of sound and pictures in each.
  std::vector<Segment> segments;
  uint64_t keptBytes = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const MediaDataScan::Chunk& c = chunks[i];
    if (segments.empty() || c.resumes) {
      Segment s;
      s.firstChunk = i;
      s.firstPicture = segments.empty() ? 0 : segments.back().firstPicture + segments.back().pictures;
      segments.push_back(s);
    }
    Segment& s = segments.back();
    const std::deque<CSample>& list = c.video ? video : audio;
    for (uint32_t k = 0; k < c.count; ++k) {
      const CSample& x = list[c.first + k];
      s.firstByte = std::min(s.firstByte, x.offset);
      s.endByte = std::max(s.endByte, x.offset + x.size);
      keptBytes += x.size;
    }
    if (c.video) {
      for (uint32_t k = 0; k < c.count; ++k) {
        if (video[c.first + k].sync) {
          if (s.pictures == 0) s.startsWithKey = true;
          s.keys.push_back(s.pictures);
          s.lastKey = s.pictures;
        }
        ++s.pictures;
      }
      continue;
    }
    const double pictureTime = double(s.pictures) * frame;
    const bool afterRun = i > s.firstChunk && chunks[i - 1].video;
    if (afterRun && !c.leading) s.atSoundStart.push_back(double(s.audioUnits) / audioScale - pictureTime);
    for (uint32_t k = 0; k < c.count; ++k) {
      const CSample& x = audio[c.first + k];
      s.audioUnits += aac ? audioDelta : uint64_t(x.size / pcmFrame) * audioDelta;
    }
    if (c.count > 0) s.lastAudio = int64_t(c.first + c.count - 1);
    const bool beforeRun = i + 1 < chunks.size() && chunks[i + 1].video && !chunks[i + 1].resumes;
    if (beforeRun && !c.leading) s.atSoundEnd.push_back(double(s.audioUnits) / audioScale - pictureTime);
  }
  const double playedSeconds = double(video.size()) * frame;
  if (segments.size() < 2 || playedSeconds <= 0 || keptBytes == 0) return plan;
  const double bytesPerSecond = double(keptBytes) / playedSeconds;
  // A stretch too short to have held half a picture's time (a chunk of a
  // track the reference does not describe, a few destroyed bytes) took
  // nothing from either track that can be measured: the segments on both
  // sides are one.
  std::vector<Segment> joined;
  for (Segment& s : segments) {
    if (joined.empty()) {
      joined.push_back(std::move(s));
      continue;
    }
    Segment& p = joined.back();
    const double span = s.firstByte > p.endByte ? double(s.firstByte - p.endByte) : 0.0;
    if (span / bytesPerSecond >= frame / 2) {
      joined.push_back(std::move(s));
      continue;
    }
    const double lead = double(p.audioUnits) / audioScale - double(p.pictures) * frame;
    for (double f : s.atSoundStart) p.atSoundStart.push_back(f + lead);
    for (double f : s.atSoundEnd) p.atSoundEnd.push_back(f + lead);
    for (uint64_t k : s.keys) p.keys.push_back(p.pictures + k);
    if (s.lastKey != UINT64_MAX) p.lastKey = p.pictures + s.lastKey;
    if (s.lastAudio >= 0) p.lastAudio = s.lastAudio;
    p.pictures += s.pictures;
    p.audioUnits += s.audioUnits;
    p.endByte = std::max(p.endByte, s.endByte);
  }
  segments = std::move(joined);
  if (segments.size() < 2) return plan;
  const Segment& first = segments.front();
  const uint64_t spacing = FixedSpacing(first.keys);

  // Where the tracks end so far (seconds), the last sound sample, and the
  // last key picture (index counting the lost pictures too).
  double videoEnd = double(first.pictures) * frame;
  double soundEnd = double(first.audioUnits) / audioScale;
  int64_t lastSound = first.lastAudio;
  uint64_t picturesSoFar = first.pictures;  // lost ones included
  uint64_t lastKey = first.lastKey;
  uint64_t endByte = first.endByte;
  for (size_t n = 1; n < segments.size(); ++n) {
    const Segment& s = segments[n];
    // The sound's place against the pictures', from the meetings.
    double offset = 0;
    int kinds = 0;
    auto compare = [&](const std::vector<double>& reference, const std::vector<double>& here) {
      if (reference.empty() || here.empty()) return;
      offset += Median(reference) - Median(here);
      ++kinds;
    };
    compare(first.atSoundStart, s.atSoundStart);
    compare(first.atSoundEnd, s.atSoundEnd);
    // Nothing to go by: both tracks leave the same time behind.
    offset = kinds > 0 ? offset / kinds : soundEnd - videoEnd;

    // Pictures lost: the estimate from the bytes, on the key spacing, and no
    // fewer than the sound needs to resume after its own last sample (less
    // one frame: the place measured for the sound may be that far off, and
    // the sound then simply goes on).
    const double span = s.firstByte > endByte ? double(s.firstByte - endByte) : 0.0;
    const double estimate = std::min(span / bytesPerSecond, kLongestLoss) / frame;
    const double least = std::max(0.0, std::ceil((soundEnd - offset - videoEnd) / frame - 1 - 1e-6));
    double lost = std::max(std::round(estimate), least);
    if (spacing > 0 && s.startsWithKey && lastKey != UINT64_MAX) {
      // The lost pictures end where a key picture is due.
      const double since = double(picturesSoFar - lastKey);  // pictures since the last key
      const double g = double(spacing);
      const double m = std::max(std::ceil((least + since) / g - 1e-9), std::round((estimate + since) / g));
      lost = m * g - since;
    }
    lost = std::min(lost, std::floor(kLongestLoss / frame));
    const uint64_t lostPictures = uint64_t(lost);
    const uint64_t lastPicture = s.firstPicture - 1;
    const uint64_t longer = uint64_t(videoDelta) + lostPictures * uint64_t(videoDelta);
    plan.videoDurations[lastPicture] = uint32_t(std::min<uint64_t>(longer, UINT32_MAX));

    const double videoStart = videoEnd + double(lostPictures) * frame;
    const double soundStart = std::max(videoStart + offset, soundEnd);
    const double silence = soundStart - soundEnd;
    const uint64_t units = uint64_t(std::llround(silence * audioScale));
    if (aac && lastSound >= 0) {
      const uint64_t d = uint64_t(plan.audioDurations[size_t(lastSound)]) + units;
      plan.audioDurations[size_t(lastSound)] = uint32_t(std::min<uint64_t>(d, UINT32_MAX));
    } else if (pcm && units > 0) {
      const uint64_t bytes = std::min<uint64_t>(units / audioDelta * pcmFrame, uint64_t(span) + 1);
      if (bytes > 0) plan.silences.push_back({s.firstChunk, bytes - bytes % pcmFrame});
    }
    plan.resumptions.push_back({lostPictures, silence});

    videoEnd = videoStart + double(s.pictures) * frame;
    if (s.audioUnits > 0) {
      soundEnd = soundStart + double(s.audioUnits) / audioScale;
      lastSound = s.lastAudio;
    }
    picturesSoFar += lostPictures;
    if (s.lastKey != UINT64_MAX) lastKey = picturesSoFar + s.lastKey;
    picturesSoFar += s.pictures;
    endByte = s.endByte;
  }
  return plan;
}

}  // namespace qv
