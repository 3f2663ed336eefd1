// The QuickTime/MP4 repair engine: learns from the reference parsed into
// JobState::parsedFile, scans the damaged file's raw bytes for pictures and
// audio, and writes the repaired movie.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitstream/AacScan.h"
#include "bitstream/FrameBoundary.h"
#include "repair_mov/CSample.h"
#include "repair_mov/ReferenceProfile.h"
#include "repair_mov/RepairFile.h"

namespace qv {

class InputFile;
class OutputFile;
class MediaWindow;
class CSampleToChunkEntery;
class CAtomCreationRequest;
class CMoov;
class GFile;
struct JobState;

class CRepairMOV : public CRepairFile {
 public:
  CRepairMOV();
  ~CRepairMOV() override;

  // Reads the reference profile and scans JobState::corruptedPath.
  void Analyze();
  // Writes the repaired movie from the damaged file to `output`. The outcome
  // reaches the job through JobState (jobFailed, previewParameters).
  void Repair(const std::filesystem::path& output, const std::filesystem::path& corrupted);

  // --- The steps, open to tests and tools.

  // Scans `corrupted` with an explicit profile (Analyze reads it from the
  // reference model). Returns false when stopped by a cancel.
  bool AnalyzeWith(const ReferenceProfile& profile, const std::filesystem::path& corrupted);
  // The reference model the movie is built from (Analyze takes JobState's).
  void SetReference(GFile* reference) { reference_ = reference; }

  // One unit of a chain, as the frame-boundary rules saw it.
  struct RunSample {
    uint64_t offset = 0;
    uint64_t size = 0;
    int firstNalType = -1;
    bool hasPicture = false;
    bool key = false;
    NalUnitFacts picture{};  // the facts of the picture's first slice
  };
  // Walks the chain of NAL units that starts at `position`, grouping them into
  // samples (one picture each) in `run`. Returns the number of units, 0 on
  // cancel or when no unit starts there.
  uint64_t ScanChain(uint64_t position, std::vector<RunSample>& run);

  struct Chunk {
    bool video = false;
    uint32_t first = 0;  // index into the video or audio sample list
    uint32_t count = 0;
  };
  // Lists of a long recording hold millions of records: they grow in blocks
  // (no copy of the whole list on growth) and go as soon as the media data
  // has been written.
  const std::deque<CSample>& VideoSamples() const { return videoSamples_; }
  const std::deque<CSample>& AudioSamples() const { return audioSamples_; }
  const std::deque<Chunk>& Chunks() const { return chunks_; }
  const std::vector<PictureOrderEntry>& PictureOrder() const { return pictureOrder_; }
  const std::vector<std::unique_ptr<CSampleToChunkEntery>>& VideoSampleToChunk() const { return videoStsc_; }
  const std::vector<std::unique_ptr<CSampleToChunkEntery>>& AudioSampleToChunk() const { return audioStsc_; }
  // 1-based numbers of the video samples that hold a key frame.
  std::vector<uint32_t> SyncSamples() const;
  // True once Analyze made the creation requests (it was not stopped).
  bool HasRequests() const { return requestsMade_; }

  // The size text of a damaged file of `bytes` bytes ("1.00 GB", "10.00 MB").
  static std::string SizeText(uint64_t bytes);

 private:
  bool CheckPoint() const;
  bool GapIsAudio(uint64_t runOffset) const;
  // The other tracks' chunks the gap scans skip, and how the sound's frames
  // begin.
  const RangeNeighbours* Neighbours() const;
  // AAC frames from `from` on without a hole (they end at `headEnd`), and
  // those kept of a gap: all of it, or both sides of the damage in it.
  std::vector<AacFrame> HeadFrames(uint64_t from, uint64_t to, uint64_t& headEnd) const;
  std::vector<AacFrame> GapFrames(uint64_t from, uint64_t to) const;
  bool ContinuesVideo(const std::vector<RunSample>& run) const;
  bool ProcessRun(std::vector<RunSample>& run, uint64_t& next);
  void RecordAudioChunk(std::vector<CSample>&& samples, uint32_t samplesPerChunk, bool counted);
  void RecordPcmChunk(uint64_t offset, uint64_t length, uint32_t samplesPerChunk, bool counted);
  void ReleaseSampleLists();
  void ScanAudioBefore(uint64_t runOffset);
  bool WriteMediaData(OutputFile& out, const InputFile& corrupted, const std::filesystem::path& output);
  void WriteMovie(OutputFile& out, const std::filesystem::path& output);
  void ReportNothingFound(OutputFile& out);
  void Release();

  JobState& jobState_;
  ReferenceProfile profile_;
  bool hevc_ = false;  // the profile's IsHevc(), asked once per scan
  std::unique_ptr<InputFile> file_;
  std::unique_ptr<MediaWindow> scanWindow_;
  std::unique_ptr<MediaWindow> chainWindow_;
  uint64_t fileSize_ = 0;

  std::deque<CSample> videoSamples_;
  std::deque<CSample> audioSamples_;
  std::deque<Chunk> chunks_;
  std::vector<std::unique_ptr<CSampleToChunkEntery>> videoStsc_;
  std::vector<std::unique_ptr<CSampleToChunkEntery>> audioStsc_;
  std::vector<CSampleToChunkEntery*> videoStscView_;
  std::vector<CSampleToChunkEntery*> audioStscView_;
  uint64_t videoChunks_ = 0;
  uint64_t audioChunks_ = 0;
  bool leadingAudioScanned_ = false;
  std::vector<PictureOrderEntry> pictureOrder_;
  std::unique_ptr<CPictureOrder> order_;
  int avcPocType_ = 0;
  // The last picture recorded, for the continuation test of short chains.
  int64_t lastPoc_ = 0;
  uint32_t lastPeriod_ = 0;
  int lastFrameNum_ = 0;
  bool lastWasRef_ = true;
  // AAC frames of the last gap found to be frames end to end (the
  // continuation test and the run processing ask for the same range).
  mutable uint64_t cachedGapStart_ = UINT64_MAX;
  mutable uint64_t cachedGapLength_ = 0;
  mutable std::vector<AacFrame> cachedGapFrames_;
  bool requestsMade_ = false;
  std::unique_ptr<CAtomCreationRequest> videoRequest_;
  std::unique_ptr<CAtomCreationRequest> audioRequest_;
  uint64_t outputSize_ = 0;
  GFile* reference_ = nullptr;
  std::unique_ptr<CMoov> movie_;
};

}  // namespace qv
