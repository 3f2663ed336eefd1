// The media-data writer of the MOV engine: copies the samples a scan found
// from the damaged file into the repaired file's media data (after a 16-byte
// place for its 64-bit header), and fills the scan's creation requests with
// where the chunks went, the sample sizes, the key frames and the
// presentation order.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "container/CAtomCreationRequest.h"

#include "repair_mov/Timeline.h"

namespace qv {

class ScanSource;
class OutputFile;
class JobContext;
class MediaDataScan;
class MediaPrecopy;

class MediaWriter {
 public:
  enum class End { Written, Stopped, Failed };
  // The media data begins after a 64-bit box header.
  static constexpr uint64_t kHeaderBytes = 16;
  // Samples back to back in the damaged file are copied in blocks of about
  // this size at most (a pause or a stop waits for one).
  static constexpr uint64_t kLargestCopy = uint64_t(64) << 20;

  explicit MediaWriter(JobContext& job) : job_(job) {}

  // Writes the samples of `scan` (which made its requests) from `in` to
  // `out`, then frees the scan's sample lists. Failed when there is nothing
  // to write or a write failed. What `precopy` (finished) put in place
  // already is not copied again.
  End Write(MediaDataScan& scan, const ScanSource& in, OutputFile& out, const MediaPrecopy* precopy = nullptr);

  // Bytes of the repaired file so far: the header place and the media data.
  uint64_t Size() const { return size_; }
  // What the last Write copied: pictures, sound samples (AAC frames, PCM
  // chunks; the added silence not counted) and bytes of the damaged file.
  uint64_t Pictures() const { return pictures_; }
  uint64_t SoundSamples() const { return soundSamples_; }
  uint64_t CopiedBytes() const { return copiedBytes_; }
  // Where the tracks resumed after damage in the last Write, and the time
  // left behind there.
  const std::vector<TimelinePlan::Resumption>& Resumptions() const { return resumptions_; }
  // The reference's other tracks of which the last Write copied chunks, in
  // the reference's track order.
  std::vector<std::unique_ptr<OtherTrackRequest>>& OtherRequests() { return others_; }

 private:
  JobContext& job_;
  uint64_t size_ = 0;
  uint64_t pictures_ = 0, soundSamples_ = 0, copiedBytes_ = 0;
  std::vector<TimelinePlan::Resumption> resumptions_;
  std::vector<std::unique_ptr<OtherTrackRequest>> others_;
};

}  // namespace qv
