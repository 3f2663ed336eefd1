// The media-data scan of the MOV engine: walks the damaged file's bytes for
// chains of NAL units the reference profile accepts, keeps the runs of
// pictures as video samples and the audio between them, and lists what the
// movie builder needs (chunks, sample-to-chunk entries, presentation order).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "bitstream/FrameBoundary.h"
#include "repair_mov/AudioGapScanner.h"
#include "repair_mov/CSample.h"
#include "repair_mov/ReferenceProfile.h"

namespace qv {

class ScanSource;
class JobContext;
class MediaWindow;
class WindowedSource;
class CSampleToChunkEntery;
class CAtomCreationRequest;

class MediaDataScan {
 public:
  MediaDataScan();
  ~MediaDataScan();

  // Scans `file` (the damaged file, or its bytes in memory) with `profile`. Returns false when the job stopped it; what
  // was found is then dropped. A profile the scan cannot use finds nothing.
  bool Run(const ReferenceProfile& profile, const ScanSource& file, JobContext& job);
  // Called during a run whenever chunks may have been added to Chunks().
  void SetChunksAdded(std::function<void()> chunksAdded) { chunksAdded_ = std::move(chunksAdded); }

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
  // a stop or when no unit starts there.
  uint64_t ScanChain(uint64_t position, std::vector<RunSample>& run);
  // The first position from `position` on, and before `limit`, where
  // ScanChain could find a unit: it passes in one go the positions whose
  // length prefix is too large or runs past the end of the file.
  uint64_t NextPossibleUnit(uint64_t position, uint64_t limit);

  struct Chunk {
    bool video = false;
    // The first chunk found after a stretch that is neither sound nor the
    // pictures that lead on (damage): the time the stretch stood for is
    // unknown and must be measured (see PlanTimeline).
    bool resumes = false;
    // The sound before the first picture, listed after the first run.
    bool leading = false;
    uint32_t first = 0;  // index into the video or audio sample list
    uint32_t count = 0;
  };
  // Lists of a long recording hold millions of records: they grow in blocks
  // (no copy of the whole list on growth) and go as soon as the media data
  // has been written (ReleaseSampleLists).
  const std::deque<CSample>& VideoSamples() const { return videoSamples_; }
  const std::deque<CSample>& AudioSamples() const { return audioSamples_; }
  const std::deque<Chunk>& Chunks() const { return chunks_; }
  const std::vector<PictureOrderEntry>& PictureOrder() const { return pictureOrder_; }
  // The chunks of the reference's other tracks found between the pictures
  // and the sound, in the order of the damaged file.
  const std::deque<FoundChunk>& OtherChunks() const { return otherChunks_; }
  void ReleasePictureOrder() { std::vector<PictureOrderEntry>().swap(pictureOrder_); }
  const std::vector<CSampleToChunkEntery>& VideoSampleToChunk() const { return videoStsc_; }
  const std::vector<CSampleToChunkEntery>& AudioSampleToChunk() const { return audioStsc_; }
  uint64_t VideoChunkCount() const { return videoChunks_; }
  // 1-based numbers of the video samples that hold a key frame.
  std::vector<uint32_t> SyncSamples() const;
  const ReferenceProfile& Profile() const { return profile_; }

  // The creation requests of the two tracks, made when a scan ran to its end
  // (null before). Their sample-to-chunk lists are this scan's.
  CAtomCreationRequest* VideoRequest() const { return videoRequest_.get(); }
  CAtomCreationRequest* AudioRequest() const { return audioRequest_.get(); }

  // For each place where the pictures resume after damage (in order): the
  // first picture after it lies `residue` pictures, plus whole turns of
  // `modulo`, after a key picture (`modulo` 0: unknown).
  struct ResumeHint {
    uint32_t modulo = 0;
    uint32_t residue = 0;
  };
  const std::vector<ResumeHint>& ResumeHints() const { return resumeHints_; }

  // Adds `bytes` of PCM silence as a chunk of their own before chunk
  // `before` (the sound's sample-to-chunk list is made again).
  void InsertSilence(size_t before, uint64_t bytes);

  void ReleaseSampleLists();
  // Back to the state before any scan.
  void Release();

 private:
  bool ContinuesVideo(const std::vector<RunSample>& run);
  bool ProcessRun(std::vector<RunSample>& run, uint64_t& next);
  // Whether `picture`, followed by zero bytes, holds some of them itself.
  bool CutByZeros(const RunSample& picture) const;
  void RecordAudioChunk(std::vector<CSample>&& samples, uint32_t samplesPerChunk);
  void RecordPcmChunk(uint64_t offset, uint64_t length);
  // The sound frames of frames[from, to) as samples; the other tracks'
  // chunks among them are listed with the other chunks.
  std::vector<CSample> AacSamples(const std::vector<AacFrame>& frames, size_t from, size_t to);
  void PushChunk(Chunk c);
  void MarkDamage();
  void PointViews();
  // The sound between the last picture and the run at `runOffset`;
  // `picturesContinue` when the run's pictures carry on the numbering.
  void ScanAudioBefore(uint64_t runOffset, bool picturesContinue);
  // The sound between the last picture and the end of the media data.
  void ScanAudioAfterLastPicture();
  // The sound (and other tracks' chunks) between the start of the media
  // data and the first picture; looked at once.
  void ScanLeadingAudio();
  // Records the other tracks' chunks of a stretch of PCM and narrows the
  // stretch to the sound.
  void SplitOffOtherChunks(uint64_t& from, uint64_t& to);
  // Where the picture numbering stands after the last picture recorded.
  struct Numbering {
    CPictureOrder order;
    int64_t lastPoc = 0;
    uint32_t lastPeriod = 0;
    int lastFrameNum = 0;
    bool lastWasRef = true;
  };
  Numbering NumberingNow() const;
  bool NumberingContinues(const std::vector<RunSample>& run) const;
  // Whether the pictures of `run` carry on the numbers of `state`, which
  // moves on over them.
  bool NumberingContinues(const std::vector<RunSample>& run, Numbering& state) const;
  // Moves `state` on over the pictures of `run`, taken up after damage.
  void TakeUpNumbering(const std::vector<RunSample>& run, Numbering& state) const;
  bool PicturesFollow(const std::vector<RunSample>& run);
  uint64_t LastVideoEnd() const;

  JobContext* job_ = nullptr;
  const ScanSource* file_ = nullptr;
  ReferenceProfile profile_;
  bool hevc_ = false;  // the profile's IsHevc(), asked once per scan
  std::unique_ptr<MediaWindow> scanWindow_;
  std::unique_ptr<MediaWindow> chainWindow_;
  std::unique_ptr<WindowedSource> windowed_;  // the file through the windows
  std::unique_ptr<AudioGapScanner> gaps_;
  uint64_t fileSize_ = 0;

  std::deque<CSample> videoSamples_;
  std::deque<CSample> audioSamples_;
  std::deque<Chunk> chunks_;
  std::deque<FoundChunk> otherChunks_;
  // The sample-to-chunk entries, kept in one block each (hundreds of
  // thousands of separate small blocks would be strewn among the sample
  // lists' and keep their pages from going back to the system when those
  // are freed), and the lists of pointers the movie header is built from,
  // pointed anew whenever the entries have changed.
  std::vector<CSampleToChunkEntery> videoStsc_;
  std::vector<CSampleToChunkEntery> audioStsc_;
  std::vector<CSampleToChunkEntery*> videoStscView_;
  std::vector<CSampleToChunkEntery*> audioStscView_;
  uint64_t videoChunks_ = 0;
  uint64_t videoBytes_ = 0;  // of the pictures recorded
  // Every picture so far a reference picture one frame number on from the
  // one before (H.264): the numbers count the pictures.
  bool stepByOne_ = true;
  std::vector<ResumeHint> resumeHints_;
  uint64_t audioChunks_ = 0;
  bool leadingAudioScanned_ = false;
  // The gap before the run being recorded held damage: the next chunk
  // resumes.
  bool resumePending_ = false;
  uint32_t resumptions_ = 0;
  std::vector<PictureOrderEntry> pictureOrder_;
  std::unique_ptr<CPictureOrder> order_;
  int avcPocType_ = 0;
  // The last picture recorded, for the continuation test of short chains.
  int64_t lastPoc_ = 0;
  uint32_t lastPeriod_ = 0;
  int lastFrameNum_ = 0;
  bool lastWasRef_ = true;
  std::unique_ptr<CAtomCreationRequest> videoRequest_;
  std::unique_ptr<CAtomCreationRequest> audioRequest_;
  std::function<void()> chunksAdded_;
};

}  // namespace qv
