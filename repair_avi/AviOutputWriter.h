// Appends the repaired AVI through a large buffer, and gathers byte ranges of
// the input that follow one another into one copy; the buffers and the
// ranges go to the file beside the scan (RangeCopier). Remembers whether any
// write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/File.h"
#include "platform/RangeCopier.h"
#include "platform/ScanSource.h"

namespace qv {

class AviOutputWriter {
 public:
  explicit AviOutputWriter(size_t bufferSize = size_t(4) << 20) : capacity_(bufferSize) {}

  // Creates the file; `expected` (the input's size) keeps the buffer small
  // for small outputs.
  bool Create(const std::filesystem::path& path, uint64_t expected = UINT64_MAX);
  // Flushes and closes; false when anything failed.
  bool Close();
  bool IsOpen() const { return file_.IsOpen(); }

  void Write(const void* data, size_t len);
  void WriteZeros(uint64_t len);
  // Appends `len` bytes of `source` (kept alive until the next Flush) from
  // `from` on. A range that starts where the last one ended joins it. Bytes
  // the source cannot give (it ended, a read failed) are written as zeros,
  // so that every size counted stays true.
  void Copy(const ScanSource& source, uint64_t from, uint64_t len);
  // Bytes appended so far (the output's length once flushed).
  uint64_t Position() const { return filePos_ + pending_.size() + copyLen_; }
  // Writes everything given and waits until it is in the file.
  bool Flush();
  // Forgets what is not written yet (the file is about to be removed).
  void Discard();
  // Whether a write failed, as far as known (all known after a Flush).
  bool Failed() const { return failed_; }
  // The system's error number of the first failed write, 0 when none.
  int Error() const { return file_.Error(); }
  // The file itself, for the finishing reads and writes (call Flush first).
  OutputFile& File() { return file_; }

 private:
  void FlushBytes();
  void FlushCopy();

  OutputFile file_;
  std::unique_ptr<RangeCopier> copier_;
  std::vector<uint8_t> pending_;
  size_t capacity_;
  size_t bufferBytes_ = 0;  // of this file: no more than it will need
  uint64_t filePos_ = 0;
  bool failed_ = false;
  // The range gathered for Copy; only one of it and pending_ holds bytes.
  const ScanSource* copySource_ = nullptr;
  uint64_t copyFrom_ = 0;
  uint64_t copyLen_ = 0;
};

}  // namespace qv
