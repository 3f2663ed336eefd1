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
  uint64_t lastKey = UINT64_MAX;  // index (relative) of the last key picture
  std::vector<uint64_t> keys;
  // Sound time minus picture time (seconds, from the segment's start) where
  // the sound between two runs begins and where it ends.
  std::vector<double> atSoundStart, atSoundEnd;
  // What the picture numbers say of the pictures lost before the segment.
  MediaDataScan::ResumeHint hint;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The fixed spacing of the key pictures in `keys` (two or more), 0 when
// they are not evenly spaced.
uint64_t FixedSpacing(const std::vector<uint64_t>& keys) {
  if (keys.size() < 2) return 0;
  const uint64_t g = keys[1] - keys[0];
  for (size_t i = 2; i < keys.size(); ++i)
    if (keys[i] - keys[i - 1] != g) return 0;
  return g >= 2 ? g : 0;
}

// The plan at the reference's fixed frame rate.
TimelinePlan PlanSteadyTimeline(const MediaDataScan& scan, uint32_t videoDelta, uint32_t audioDelta) {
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
  const std::vector<MediaDataScan::ResumeHint>& hints = scan.ResumeHints();
  const size_t resuming = size_t(std::count_if(chunks.begin(), chunks.end(), [](const auto& c) { return c.resumes; }));
  for (size_t i = 0; i < chunks.size(); ++i) {
    const MediaDataScan::Chunk& c = chunks[i];
    if (segments.empty() || c.resumes) {
      Segment s;
      if (!segments.empty() && hints.size() == resuming) s.hint = hints[segments.size() - 1];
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
  // The file's bytes per second where nothing was lost: the bytes each
  // segment spans, what lies between its samples too (the padding of a
  // writer that pages its chunks, chunks of tracks not kept), as a lost
  // stretch holds them as well.
  uint64_t spannedBytes = 0;
  for (const Segment& s : segments)
    if (s.endByte > s.firstByte) spannedBytes += s.endByte - s.firstByte;
  const double bytesPerSecond = double(std::max(spannedBytes, keptBytes)) / playedSeconds;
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
    if (spacing > 0 && !s.keys.empty() && lastKey != UINT64_MAX) {
      // The segment's first key picture comes where one is due.
      const double since = double(picturesSoFar - lastKey + s.keys.front());  // pictures since the last key
      const double g = double(spacing);
      const double m = std::max(std::ceil((least + since) / g - 1e-9), std::round((estimate + since) / g));
      lost = m * g - since;
    }
    if (s.hint.modulo > 0 && lastKey != UINT64_MAX) {
      // The first picture after the damage lies so many pictures after a
      // key picture: the last one before the damage, or one lost with it on
      // the key spacing. Of the counts that allows, the one nearest the
      // estimate.
      const double since = double(picturesSoFar - lastKey);  // pictures since the last key
      const double m = s.hint.modulo, r = s.hint.residue;
      const double g = double(spacing);
      double best = -1;
      for (double j = 0; j <= (g > 0 ? std::ceil((estimate + since) / g) + 1 : 0); ++j)
        for (double turns = 0; turns <= (g > m ? std::ceil(g / m) : 0); ++turns) {
          const double n = j * g + r + turns * m - since;
          if (n < least || n < 0) continue;
          if (best < 0 || std::abs(n - estimate) < std::abs(best - estimate)) best = n;
        }
      if (best >= 0 && (g > 0 || std::abs(best - estimate) <= std::max(3.0, estimate / 2))) lost = best;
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

// Where the pictures of a recording of variable frame rate play: their times
// were in the lost movie header, but the sound's clock is steady and a
// writer puts its chunks in the order of their times, so each run of
// pictures is placed by the sound around it.
//
// Two layouts are told apart by the sound before the first run:
// - a writer that puts each picture where its time falls among the sound
//   frames (little sound before the first picture): a run plays from the
//   sound time where it lies, less that of the first run;
// - a writer that writes a chunk of sound and then the pictures of the same
//   stretch of time (about the first run's time of sound before it): a run
//   plays from the sound time where the run before it lies.
// A run's pictures share its stretch evenly; where no sound tells a
// stretch, the pictures play at the reference's average rate.
void PlaceByTheSound(const MediaDataScan& scan, uint32_t videoDelta, uint32_t audioDelta, TimelinePlan& plan) {
  const ReferenceProfile& profile = scan.Profile();
  const bool aac = KindIs(profile.audioKind, MP4A_AUDIO_CODER_FORMAT);
  const bool pcm = KindIs(profile.audioKind, SOWT_AUDIO_CODER_FORMAT) ||
                   KindIs(profile.audioKind, TWOS_AUDIO_CODER_FORMAT);
  if ((!aac && !pcm) || profile.videoTimeScale == 0 || profile.audioTimeScale == 0) return;
  const std::deque<MediaDataScan::Chunk>& chunks = scan.Chunks();
  const std::deque<CSample>& audio = scan.AudioSamples();
  const uint32_t pcmFrame = std::max<uint32_t>(profile.pcmFrameBytes, 1);
  const double audioScale = profile.audioTimeScale;
  const double frame = double(videoDelta) / profile.videoTimeScale;

  // The sound time (seconds) where each run lies, and its pictures.
  struct Run {
    double sound = 0;
    uint32_t first = 0, count = 0;
  };
  std::vector<Run> runs;
  double sound = 0;
  size_t silence = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    for (; silence < plan.silences.size() && plan.silences[silence].beforeChunk == i; ++silence)
      sound += double(plan.silences[silence].bytes / pcmFrame) * audioDelta / audioScale;
    const MediaDataScan::Chunk& c = chunks[i];
    if (c.video) {
      if (c.count > 0) runs.push_back({sound, c.first, c.count});
      continue;
    }
    for (uint32_t k = 0; k < c.count; ++k) {
      const size_t a = c.first + k;
      sound += aac ? (a < plan.audioDurations.size() ? plan.audioDurations[a] : audioDelta) / audioScale
                   : double(audio[a].size / pcmFrame) * audioDelta / audioScale;
    }
  }
  if (runs.empty() || sound <= 0) return;
  const double soundEnd = sound;
  const bool chunkFirst = runs[0].sound > 0.5 * runs[0].count * frame;
  // When each run starts; the last entry is where the last run ends (no
  // sound after it: unknown, negative).
  std::vector<double> starts(runs.size() + 1);
  for (size_t j = 0; j < runs.size(); ++j)
    starts[j] = chunkFirst ? (j == 0 ? 0.0 : runs[j - 1].sound) : runs[j].sound - runs[0].sound;
  starts.back() = chunkFirst ? runs.back().sound : (soundEnd > runs.back().sound ? soundEnd - runs[0].sound : -1);

  std::vector<double> times(plan.videoDurations.size(), -1);
  double last = -frame;  // the last picture placed
  for (size_t j = 0; j < runs.size(); ++j) {
    const Run& r = runs[j];
    const double from = std::max(starts[j], last + frame / 2);
    const double told = starts[j + 1] - from;
    // Each picture at least half a picture's time: a stretch without sound
    // tells nothing.
    const double step = told >= r.count * frame / 2 ? told / r.count : frame;
    for (uint32_t k = 0; k < r.count && r.first + k < times.size(); ++k) times[r.first + k] = from + k * step;
    last = from + (r.count - 1) * step;
  }
  const double scale = profile.videoTimeScale;
  for (size_t i = 0; i + 1 < times.size(); ++i) {
    if (times[i] < 0 || times[i + 1] < 0) continue;
    const int64_t d = std::llround(times[i + 1] * scale) - std::llround(times[i] * scale);
    plan.videoDurations[i] = uint32_t(std::clamp<int64_t>(d, 1, UINT32_MAX));
  }
  // The last picture: the rest of its run's stretch, else one picture's time.
  if (!times.empty() && times.back() >= 0 && starts.back() > times.back()) {
    const int64_t d = std::llround(starts.back() * scale) - std::llround(times.back() * scale);
    plan.videoDurations.back() = uint32_t(std::clamp<int64_t>(d, 1, UINT32_MAX));
  }
}

}  // namespace

TimelinePlan PlanTimeline(const MediaDataScan& scan, uint32_t videoDelta, uint32_t audioDelta) {
  TimelinePlan plan = PlanSteadyTimeline(scan, videoDelta, audioDelta);
  if (scan.Profile().videoRateVaries && videoDelta > 0 && audioDelta > 0 &&
      plan.videoDurations.size() == scan.VideoSamples().size())
    PlaceByTheSound(scan, videoDelta, audioDelta, plan);
  return plan;
}

}  // namespace qv
