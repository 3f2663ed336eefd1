#include "repair_mov/MediaWriter.h"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <deque>
#include <vector>

#include "container/CAtomCreationRequest.h"
#include "platform/File.h"
#include "platform/JobContext.h"
#include "platform/RangeCopier.h"
#include "repair_mov/MediaDataScan.h"
#include "repair_mov/MediaPrecopy.h"
#include "repair_mov/Timeline.h"

namespace qv {

namespace {

// Copies [from, from + len) of `in` to `out` at `to`: in the kernel when
// `in` is a file and it can, else through a buffer.
bool CopyRange(const ScanSource& in, uint64_t from, OutputFile& out, uint64_t to, uint64_t len,
               std::vector<uint8_t>& buffer) {
  bool kernelCopy = true;
  const int64_t n = CopyFileRange(in, from, out.Fd(), to, len, buffer, kernelCopy);
  if (n < 0) out.NoteError(errno);
  return n == int64_t(len);
}

// Writes `len` zero bytes to `out` at `to`.
bool WriteZeros(OutputFile& out, uint64_t to, uint64_t len) {
  static const std::vector<uint8_t> zeros(64 * 1024, 0);
  while (len > 0) {
    const size_t step = size_t(std::min<uint64_t>(len, zeros.size()));
    if (!out.WriteAt(to, zeros.data(), step)) return false;
    to += step;
    len -= step;
  }
  return true;
}

}  // namespace

MediaWriter::End MediaWriter::Write(MediaDataScan& scan, const ScanSource& corrupted, OutputFile& out,
                                    const MediaPrecopy* precopy) {
  size_ = pictures_ = soundSamples_ = copiedBytes_ = 0;
  if (job_.Stopped()) return End::Stopped;
  CAtomCreationRequest* videoRequest = scan.VideoRequest();
  CAtomCreationRequest* audioRequest = scan.AudioRequest();
  const std::deque<MediaDataScan::Chunk>& chunks = scan.Chunks();
  if (!videoRequest || !audioRequest || chunks.empty()) return End::Failed;
  const ReferenceProfile& profile = scan.Profile();
  // One picture's and one sound sample's duration: the reference's own where
  // it is within 1 % of the average (time scale / rate, which the reference's
  // edits can put a little off), else the average (a recording of variable
  // frame rate).
  auto durationOf = [](uint32_t own, uint32_t timeScale, double rate, uint32_t fallback) {
    const double q = rate > 0 ? double(timeScale) / rate : 0.0;
    if (own > 0 && std::abs(double(own) - q) <= q / 100) return own;
    return std::isfinite(q) && q >= 1.0 && q <= 4294967295.0 ? uint32_t(q) : fallback;
  };
  const uint32_t videoDelta = durationOf(profile.videoSampleDelta, profile.videoTimeScale, profile.videoRate, 1);
  const uint32_t audioDelta = durationOf(profile.audioSampleDelta, profile.audioTimeScale, profile.audioRate, 1024);
  TimelinePlan plan = PlanTimeline(scan, videoDelta, audioDelta);
  for (auto it = plan.silences.rbegin(); it != plan.silences.rend(); ++it) scan.InsertSilence(it->beforeChunk, it->bytes);
  resumptions_ = plan.resumptions;

  // Key frames and the presentation order come from the pictures themselves.
  // A reference without a sync-sample table gives none (every sample is a
  // key frame).
  if (profile.hasSyncTable) videoRequest->syncSamples = scan.SyncSamples();
  {
    double d = profile.videoRate > 0 ? double(profile.videoTimeScale) / profile.videoRate : 0;
    int64_t delta = d >= 1 && d < 2147483647.0 ? int64_t(d) : 1;
    int64_t delay = 0;
    const std::vector<int64_t> offsets = CompositionOffsets(scan.PictureOrder(), delay);
    videoRequest->compositionOffsets.clear();
    videoRequest->compositionOffsets.reserve(offsets.size());
    for (int64_t o : offsets)
      videoRequest->compositionOffsets.push_back(int32_t(std::clamp<int64_t>(o * delta, INT32_MIN, INT32_MAX)));
    // Pictures shown in decoding order need no composition offsets; a zero
    // offset for all keeps the reference's table from being copied.
    if (offsets.empty() && profile.hasCompositionTable)
      videoRequest->compositionOffsets.assign(scan.VideoSamples().size(), 0);
    videoRequest->editMediaTime = delay * delta;
  }
  // The presentation order has given all it holds: it goes before the
  // copy's lists of offsets and sizes grow beside the sample lists.
  scan.ReleasePictureOrder();

  const uint8_t zeros[kHeaderBytes] = {};
  if (!out.WriteAt(0, zeros, sizeof zeros)) return End::Failed;
  size_ = sizeof zeros;
  job_.SetStatusText("Writing audio / video data forks..");
  job_.SetPercent(0);
  int shown = 1000;

  const std::deque<CSample>& videoSamples = scan.VideoSamples();
  const std::deque<CSample>& audioSamples = scan.AudioSamples();
  std::vector<uint64_t> videoOffsets, audioOffsets;
  std::vector<uint32_t> videoSizes, audioSizes;
  videoOffsets.reserve(scan.VideoChunkCount());
  audioOffsets.reserve(size_t(chunks.size() - scan.VideoChunkCount()));
  videoSizes.reserve(videoSamples.size());
  audioSizes.reserve(audioSamples.size());
  std::vector<uint8_t> buffer;
  // Samples that lie back to back in the damaged file are copied as one
  // block, across chunk borders too: where nothing was lost the media data
  // goes over in a few large copies.
  uint64_t blockFrom = 0, blockLen = 0, blockTo = size_;
  auto flush = [&] {
    if (blockLen == 0) return true;
    const bool ok = (precopy && precopy->InPlace(blockFrom, blockTo, blockLen)) ||
                    CopyRange(corrupted, blockFrom, out, blockTo, blockLen, buffer);
    blockTo += blockLen;
    blockLen = 0;
    return ok;
  };
  for (size_t i = 0; i < chunks.size(); ++i) {
    if (job_.Stopped()) return End::Stopped;
    const int percent = int(uint64_t(i) * 100 / chunks.size());
    if (percent != shown) {
      shown = percent;
      job_.ShowProgress(percent);
    }
    const MediaDataScan::Chunk& c = chunks[i];
    const std::deque<CSample>& list = c.video ? videoSamples : audioSamples;
    (c.video ? videoOffsets : audioOffsets).push_back(size_);
    for (uint32_t k = 0; k < c.count; ++k) {
      const CSample& s = list[c.first + k];
      if (s.IsVideo()) videoSizes.push_back(s.size);
      else if (s.kind == CSample::Kind::AAC) audioSizes.push_back(s.size);
      if (s.IsVideo()) ++pictures_;
      else if (s.offset != CSample::kSilence && (s.kind == CSample::Kind::AAC || k == 0)) ++soundSamples_;
      if (s.offset == CSample::kSilence) {
        if (!flush() || !WriteZeros(out, blockTo, s.size)) return End::Failed;
        blockTo += s.size;
        size_ += s.size;
        continue;
      }
      if (blockLen == 0 || blockFrom + blockLen != s.offset) {
        if (!flush()) return End::Failed;
        blockFrom = s.offset;
      }
      blockLen += s.size;
      size_ += s.size;
      copiedBytes_ += s.size;
    }
    // A large block is written before it grows further, so that Pause and
    // Cancel are not held up by one long copy.
    if (blockLen >= kLargestCopy && !flush()) return End::Failed;
  }
  if (!flush()) return End::Failed;
  if (job_.Stopped()) return End::Stopped;

  // The other tracks' chunks follow the pictures and the sound: each track
  // whose chunks the reference lets the scan tell apart.
  others_.clear();
  const OtherTracks& known = profile.others;
  std::vector<OtherTrackRequest*> byTrack(known.tracks.size(), nullptr);
  for (size_t t = 0; t < known.tracks.size(); ++t) {
    if (t >= known.told.size() || !known.told[t] || !known.tracks[t].reference) continue;
    auto r = std::make_unique<OtherTrackRequest>();
    r->reference = known.tracks[t].reference;
    r->request.kind = "OTHER_REQUEST";
    byTrack[t] = r.get();
    others_.push_back(std::move(r));
  }
  for (const FoundChunk& c : scan.OtherChunks()) {
    if (job_.Stopped()) return End::Stopped;
    if (c.track < 0 || size_t(c.track) >= byTrack.size() || !byTrack[size_t(c.track)]) continue;
    OtherTrackRequest& r = *byTrack[size_t(c.track)];
    const std::vector<uint32_t> sizes = known.SamplesOf(c.track, c.size);
    if (sizes.empty()) continue;
    if (blockLen == 0 || blockFrom + blockLen != c.offset) {
      if (!flush()) return End::Failed;
      blockFrom = c.offset;
    }
    blockLen += c.size;
    r.request.chunkOffsets.push_back(size_);
    size_ += c.size;
    copiedBytes_ += c.size;
    const uint32_t chunkNumber = uint32_t(r.request.chunkOffsets.size());
    if (r.entries.empty() || r.entries.back().samplesPerChunk != sizes.size())
      r.entries.emplace_back(chunkNumber, uint32_t(sizes.size()), 1u);
    for (uint32_t s : sizes) {
      r.request.sampleDurations.push_back(known.DurationOf(c.track, r.request.sampleSizes.size()));
      r.request.sampleSizes.push_back(s);
    }
    if (blockLen >= kLargestCopy && !flush()) return End::Failed;
  }
  if (!flush()) return End::Failed;
  for (size_t t = 0; t < byTrack.size(); ++t) {
    OtherTrackRequest* r = byTrack[t];
    if (!r) continue;
    for (CSampleToChunkEntery& e : r->entries) r->view.push_back(&e);
    r->request.sampleToChunk = &r->view;
    r->spansMovie = known.tracks[t].referenceSamples == 1 && r->request.sampleSizes.size() == 1;
  }
  std::erase_if(others_, [](const auto& r) { return r->request.chunkOffsets.empty(); });
  if (job_.Stopped()) return End::Stopped;
  job_.ShowProgress(100);

  videoRequest->chunkOffsets = std::move(videoOffsets);
  videoRequest->sampleSizes = std::move(videoSizes);
  videoRequest->timeScale = profile.videoTimeScale;
  videoRequest->rate = profile.videoRate;
  audioRequest->chunkOffsets = std::move(audioOffsets);
  audioRequest->sampleSizes = std::move(audioSizes);
  audioRequest->timeScale = profile.audioTimeScale;
  audioRequest->rate = profile.audioRate;
  videoRequest->sampleDurations = std::move(plan.videoDurations);
  audioRequest->sampleDurations = std::move(plan.audioDurations);

  // The requests hold what the movie header needs.
  scan.ReleaseSampleLists();
  return End::Written;
}

}  // namespace qv
