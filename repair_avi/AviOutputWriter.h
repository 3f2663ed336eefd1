// Appends the repaired AVI through a large buffer; big pieces go straight to
// the file. Remembers whether any write failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "platform/File.h"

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
  // Bytes appended so far (the output's length once flushed).
  uint64_t Position() const { return filePos_ + pending_.size(); }
  bool Flush();
  bool Failed() const { return failed_; }
  // The system's error number of the first failed write, 0 when none.
  int Error() const { return file_.Error(); }
  // The file itself, for the finishing reads and writes (call Flush first).
  OutputFile& File() { return file_; }

 private:
  OutputFile file_;
  std::vector<uint8_t> pending_;
  size_t capacity_;
  uint64_t filePos_ = 0;
  bool failed_ = false;
};

}  // namespace qv
