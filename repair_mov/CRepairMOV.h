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
  // to `output`. When nothing can be kept (or the movie cannot be written)
  // the context shows IDS_UNHEALTHY_1 and the answer is false.
  bool Repair(const std::filesystem::path& input, const std::filesystem::path& output, JobContext& job) override;

  // Bytes of the repaired file as written by the last Repair.
  uint64_t OutputSize() const { return outputSize_; }

  // What the last Repair kept of the damaged file (zero before one wrote a
  // movie).
  struct Kept {
    int tracks = 0;             // of the repaired movie
    // The reference's tracks the repaired movie lacks: their chunks could
    // not be told apart in the damaged file, or none was found.
    int tracksLeftOut = 0;
    uint64_t pictures = 0;      // video samples
    uint64_t soundSamples = 0;  // AAC frames, or PCM chunks
    uint64_t mediaBytes = 0;    // bytes of the damaged file copied into it
    uint64_t fileBytes = 0;     // bytes of the damaged file scanned
  };
  const Kept& KeptOfLastRepair() const { return kept_; }

  // --- The steps, open to tests and tools.

  // Scans `corrupted` with an explicit profile (Repair reads it from the
  // reference model). Returns false when stopped by the job.
  bool AnalyzeWith(const ReferenceProfile& profile, const std::filesystem::path& corrupted,
                   JobContext& job = QuietJob());
  // The same scan over the damaged file's bytes from any source.
  bool AnalyzeWith(const ReferenceProfile& profile, const ScanSource& corrupted, JobContext& job = QuietJob());
  // The writing step after a scan of `corrupted`: the media data, then the
  // movie header built on the reference. False (with IDS_UNHEALTHY_1) when
  // nothing could be written.
  bool WriteRepaired(const ScanSource& corrupted, const std::filesystem::path& output, JobContext& job = QuietJob());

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
  bool WriteRepaired(const std::filesystem::path& input, const std::filesystem::path& output, JobContext& job);
  bool WriteRepaired(const ScanSource& in, OutputFile& out, JobContext& job, const MediaPrecopy* precopy = nullptr);
  bool WriteMovie(OutputFile& out, const std::vector<std::unique_ptr<OtherTrackRequest>>& others);
  bool ReportNothingFound(OutputFile& out, JobContext& job);
  void Release();

  GFile* reference_;
  std::filesystem::path referencePath_;
  MediaDataScan scan_;
  uint64_t outputSize_ = 0;
  Kept kept_;
  std::unique_ptr<CMoov> movie_;
};

}  // namespace qv
