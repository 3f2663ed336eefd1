// Puts byte ranges of an input file and bytes in memory into an output file,
// each at its own place, in the order given. Where the machine has a second
// core the work runs on a thread of its own, so that the copy goes on while
// the caller reads and scans what comes next; else at once, on the caller's
// thread. The ranges are copied from file to file by the system where it can
// (copy_file_range), else read and written through a buffer; the input is
// only ever read.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ScanSource.h"

namespace qv {

// Copies [from, from + len) of `in` to `outFd` at `to`: by the system while it
// accepts (it is asked no more once it refused: `kernelCopy` is cleared),
// else through `buffer`. Returns how many of the bytes the input gave (fewer
// when it ended or a read failed; the rest is not written), or -1 with errno
// set when a write failed.
int64_t CopyFileRange(const ScanSource& in, uint64_t from, int outFd, uint64_t to, uint64_t len,
                      std::vector<uint8_t>& buffer, bool& kernelCopy);

class RangeCopier {
 public:
  // `outFd` stays open until Finish or Cancel returned.
  explicit RangeCopier(int outFd);
  ~RangeCopier();
  RangeCopier(const RangeCopier&) = delete;
  RangeCopier& operator=(const RangeCopier&) = delete;

  // Copies `len` bytes of `in` (alive until Finish or Cancel) from `from` on
  // to `to`; bytes the input cannot give are written as zeros.
  void Copy(const ScanSource& in, uint64_t from, uint64_t to, uint64_t len);
  // Writes `bytes` at `to`.
  void Write(uint64_t to, std::vector<uint8_t> bytes);
  // Waits until everything given is in the file. The system's error number
  // of the first write that failed, 0 when none did.
  int Finish();
  // Bytes written as zeros because the input could not give them (read it
  // after Finish).
  uint64_t ZeroFilled() const { return zeroFilled_; }
  // Drops what has not begun and waits for what has.
  void Cancel();

 private:
  struct Work {
    const ScanSource* in = nullptr;  // null: write `bytes`
    uint64_t from = 0, to = 0, len = 0;
    std::vector<uint8_t> bytes;
  };
  void Add(Work w);
  void Do(Work& w);
  void Loop();

  const int outFd_;
  std::vector<uint8_t> buffer_;
  bool kernelCopy_ = true;
  int error_ = 0;
  uint64_t zeroFilled_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Work> queue_;
  bool busy_ = false;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace qv
