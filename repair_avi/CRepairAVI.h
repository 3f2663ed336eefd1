// The AVI repair engine: walks the damaged file's bytes, rebuilds a clean
// header from the RIFF structures it recognises, copies every stream chunk it
// can verify into a new stream-data list and writes Repaired.avi with a new
// idx1 index to the work folder.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "platform/File.h"
#include "repair_avi/AviInputWindow.h"
#include "repair_avi/AviOutputWriter.h"
#include "repair_avi/AviScanState.h"
#include "engine/RepairFile.h"
#include "repair_avi/AviStreamRebuild.h"

namespace qv {

// What the run learnt of the file, for the job's file information.
struct AviFacts {
  // The video coder's four characters and the main header's frame time, as
  // found (the last one found wins).
  bool codecFound = false;
  char codec[5] = {0, 0, 0, 0, 0};
  bool microSecPerFrameFound = false;
  uint32_t microSecPerFrame = 0;
  // Of the repaired file, when it was written.
  bool written = false;
  uint64_t riffSize = 0;
  uint32_t videoChunks = 0;
  uint32_t audioChunks = 0;
  // No stream list survived: the stream headers were rebuilt from the
  // stream data (codec and frame time above are the rebuilt ones).
  bool headersRebuilt = false;

  void SetCodec(const uint8_t* fourCC) {
    std::memcpy(codec, fourCC, 4);
    codec[4] = 0;
    codecFound = true;
  }
};

class CRepairAVI : public CRepairFile {
 public:
  // The RIFF size may not pass this (4,000 bytes below 4 GiB).
  static constexpr uint64_t kMaxRiffSize = 4294963296ull;

  CRepairAVI();
  ~CRepairAVI() override;

  // Repairs `input` into `output`; the work files `index` and `$tmp$.bmp`
  // lie beside it. Says how the run ended; unless the file was written the
  // work files are removed. Stops and waits at the job's check points, and
  // reports its percentage to the job.
  RepairResult Repair(const std::filesystem::path& input, const std::filesystem::path& output,
                      JobContext& job) override;
  // The same on bytes from any source (a file, or bytes in memory); the
  // thumbnail work file is written only when `thumbnails` is set.
  RepairResult Repair(const ScanSource& input, const std::filesystem::path& output, JobContext& job,
                      bool thumbnails);

  // What the last run learnt (see AviFacts).
  const AviFacts& Facts() const { return facts_; }

  // Path of the repaired file in the work folder.
  static std::filesystem::path RepairedPath();

  // True when a RIFF of riffSize bytes that grows by `adding` bytes and then
  // gets an idx1 of `indexEntries` entries would pass kMaxRiffSize.
  static bool PassesRiffLimit(uint64_t riffSize, uint64_t adding, uint64_t indexEntries,
                              uint64_t limit = kMaxRiffSize);

  // Lowers the RIFF size limit (tests only).
  void SetRiffLimitForTest(uint64_t limit) { riffLimit_ = limit; }

  // The state of the last run.
  const AviScanState& State() const { return st_; }
  // Input bytes read by the last run.
  uint64_t BytesRead() const { return bytesRead_; }
  // The system's error number of the first work-file write of the last run
  // that failed (ENOSPC on a full disk), 0 when none did.
  int WriteError() const {
    for (int e : {out_.Error(), index_.Error(), thumb_.Error()})
      if (e != 0) return e;
    return 0;
  }

 private:
  enum class Next { Scan, Fail, Cancel };

  bool Run(const ScanSource& input, const std::filesystem::path& output, bool thumbnails);
  // How a run that answered `ran` (true: written or stopped) ended.
  RepairResult ResultOf(bool ran) const;
  Next ScanOne();
  bool Finish();
  bool FailureExit();
  bool CancelExit();
  void CloseAndRemoveWorkFiles();

  // Handlers of the codes met at the scan position.
  Next OnRiff(uint8_t* p);
  Next OnAvi();
  Next OnList(uint8_t* p);
  Next OnHeaderList(uint8_t* p);
  Next OnStreamList(uint8_t* p);
  Next KeepSurvivingList(uint8_t* p);
  Next OnInfoList(uint8_t* p);
  Next OnMoviList(uint8_t* p);
  Next OnMoviCode(uint8_t* p);
  Next OnJunk(uint8_t* p);
  Next OnStreamChunk(uint8_t* p, uint16_t type);

  void Step();         // one byte on, then over bytes that start no code
  void Refill(uint64_t pos);
  bool CheckPoint();   // pause gate; false when the run was cancelled
  void Progress(uint64_t processed);

  void Out(const void* data, size_t len);
  void OutCode(uint32_t code);
  void WriteRiffIfMissing();
  void WriteAviIfMissing();
  void WriteDefaultHeaderList();
  void StartMoviList(const uint8_t* listHeader);
  void StartRebuild();
  std::span<const uint8_t> ChunkData(const uint8_t* data, uint64_t dataPos, uint32_t size) const;
  void WriteRebuiltLists(OutputFile& f, const RebuiltHeaders& h);
  void OpenData();
  void AddIndexEntry(const uint8_t* code, uint32_t offset, uint32_t size);
  bool FlushIndex();
  // Copies n input bytes from pos to the output; false when cancelled.
  bool CopyInput(uint64_t pos, uint64_t n);
  bool WouldPassLimit(uint64_t adding) const;
  // True when the chunk at input position chunkPos with that size field
  // ends exactly where the input ends.
  bool EndsTheFile(uint64_t chunkPos, uint32_t size) const;
  void Patch32(uint8_t* p, uint32_t value);
  void UndoPatches();
  void WriteThumbnail(const uint8_t* p);

  JobContext* job_ = nullptr;
  AviFacts facts_;
  int shownPercent_ = 0;
  AviScanState st_;
  const ScanSource* source_ = nullptr;  // the input, for the copies of its chunks
  AviInputWindow in_;
  AviOutputWriter out_;
  OutputFile index_;
  OutputFile thumb_;
  std::vector<uint8_t> indexBuf_;
  bool indexFailed_ = false;
  std::filesystem::path outPath_, indexPath_, thumbPath_;
  bool thumbnails_ = false;
  uint64_t riffLimit_ = kMaxRiffSize;
  uint64_t percentDivisor_ = 1;
  uint64_t nextPercentPos_ = 0;
  uint64_t stepLimit_ = 0;  // Step() stops here (the window's scan end)
  uint64_t bytesRead_ = 0;
  struct SavedBytes {
    uint8_t* at;
    uint8_t bytes[4];
  };
  std::vector<SavedBytes> patches_;
  // Set while the stream lists are rebuilt from the chunks.
  std::unique_ptr<AviStreamRebuild> rebuild_;
  // Stream lists found whole after the lists before them were lost (a sound
  // list before any picture list): the lost ones are rebuilt from the
  // chunks, and these describe their own streams.
  std::vector<SurvivingStreamList> survivors_;
  uint64_t listSpaceAt_ = 0;      // output position of the space held for them
  uint64_t defaultHeaderAt_ = 0;  // output position of the default header list, 0 when none
};

}  // namespace qv
