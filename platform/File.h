// Plain POSIX files with 64-bit offsets. Reads are positional (pread), so one
// open file can be read from any offset without a separate seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/ScanSource.h"

namespace qv {

class InputFile final : public ScanSource {
 public:
  InputFile() = default;
  ~InputFile() override;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;

  // Opens an existing file read-only. Returns false when it cannot be opened
  // or is not a regular file.
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  uint64_t Size() const override { return size_; }
  // Reads up to len bytes at offset; returns the count read (short at the end
  // of the file), or -1 on an I/O error. Retries interrupted and partial reads.
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override;
  // Reads exactly len bytes at offset; false when fewer are there.
  bool ReadExactAt(uint64_t offset, void* buf, size_t len) const;
  int Fd() const override { return fd_; }

 private:
  int fd_ = -1;
  uint64_t size_ = 0;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates a new file for reading and writing (O_EXCL, O_NOFOLLOW); a file
  // or link already at the name is removed first, never opened.
  bool Create(const std::filesystem::path& path);
  // Opens an existing file for reading and writing without truncating it.
  bool OpenExisting(const std::filesystem::path& path);
  bool Close();  // false when the final flush or close failed
  bool IsOpen() const { return fd_ >= 0; }
  // Writes all of len bytes at offset; false on any failure (disk full, ...).
  bool WriteAt(uint64_t offset, const void* buf, size_t len);
  // Appends at the current end position kept by this object.
  bool Write(const void* buf, size_t len);
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const;
  uint64_t Position() const { return pos_; }
  // The file's size on disk now (writes made on Fd() included); 0 when it is
  // not open or its size cannot be read.
  uint64_t Size() const;
  void Seek(uint64_t pos) { pos_ = pos; }
  bool Truncate(uint64_t size);
  int Fd() const { return fd_; }
  // The system's error number of the first create, write or close that
  // failed (ENOSPC when the disk is full), 0 when none did.
  int Error() const { return error_; }
  // Notes a failure found by a write made on Fd() directly.
  void NoteError(int error) {
    if (error_ == 0) error_ = error;
  }

 private:
  int fd_ = -1;
  uint64_t pos_ = 0;
  int error_ = 0;
};

// True for the errors of a write that found no room: the disk or the
// user's quota is full, or the file would grow past its limit.
bool IsNoSpaceError(int error);

// Last OS error as readable text (strerror of errno).
std::string LastErrorText();

}  // namespace qv
