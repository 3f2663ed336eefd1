// The QuickTime/MP4 repair engine: learns from the reference model, scans the
// damaged file's raw bytes for pictures and audio (MediaDataScan), copies
// them into the repaired file's media data (MediaWriter) and writes the movie
// header built from the reference's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/RepairFile.h"
#include "platform/JobContext.h"
#include "repair_mov/MediaDataScan.h"

namespace qv {

class MediaPrecopy;
class OutputFile;
class ScanSource;
class CMoov;
class GFile;
struct OtherTrackRequest;

class CRepairMOV : public CRepairFile {
 public:
  // `reference` is the healthy file's model the profile is read from and the
  // movie header is built on; it outlives the engine. `referencePath` is the
  // file it was read from: its media data shows what the chunks of the
  // reference's other tracks look like.
  explicit CRepairMOV(GFile* reference = nullptr, std::filesystem::path referencePath = {});
  ~CRepairMOV() override;

  // Scans `input` with the reference's profile and writes the repaired movie
  // to `output`, opening each file once: the media data goes into the
  // output while the scan runs. Says how the run ended and, when the movie
  // was written, what it kept of the damaged file.
  RepairResult Repair(const std::filesystem::path& input, const std::filesystem::path& output,
                      JobContext& job) override;

  // --- The steps, open to tests and tools.

  // Scans the damaged file's bytes from any source with an explicit profile
  // (Repair reads it from the reference model). Returns false when stopped
  // by the job.
  bool AnalyzeWith(const ReferenceProfile& profile, const ScanSource& corrupted, JobContext& job = QuietJob());
  // The writing step after a scan of `corrupted`: the media data, then the
  // movie header built on the reference, into `out` (closed at the end).
  // `precopy` holds what was copied while the scan ran, if anything.
  RepairResult WriteRepaired(const ScanSource& corrupted, OutputFile& out, JobContext& job = QuietJob(),
                             const MediaPrecopy* precopy = nullptr);

  using RunSample = MediaDataScan::RunSample;
  using Chunk = MediaDataScan::Chunk;
  const std::deque<CSample>& VideoSamples() const { return scan_.VideoSamples(); }
  const std::deque<CSample>& AudioSamples() const { return scan_.AudioSamples(); }
  const std::deque<Chunk>& Chunks() const { return scan_.Chunks(); }
  const std::vector<PictureOrderEntry>& PictureOrder() const { return scan_.PictureOrder(); }
  const std::vector<CSampleToChunkEntery>& VideoSampleToChunk() const {
    return scan_.VideoSampleToChunk();
  }
  const std::vector<CSampleToChunkEntery>& AudioSampleToChunk() const {
    return scan_.AudioSampleToChunk();
  }
  std::vector<uint32_t> SyncSamples() const { return scan_.SyncSamples(); }
  // True once a scan made the creation requests (it was not stopped).
  bool HasRequests() const { return scan_.VideoRequest() != nullptr; }

 private:
  bool WriteMovie(OutputFile& out, const std::vector<std::unique_ptr<OtherTrackRequest>>& others);
  void Release();

  GFile* reference_;
  std::filesystem::path referencePath_;
  MediaDataScan scan_;
  uint64_t outputSize_ = 0;
  std::unique_ptr<CMoov> movie_;
};

}  // namespace qv
