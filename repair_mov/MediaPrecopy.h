// Copies the media data into the repaired file while the scan still runs:
// each chunk the scan lists goes where the media-data writer puts it when it
// keeps the scan's order (as it does unless silence is put in for damage).
// The writer then leaves out what is already in place, so that in an
// undamaged recording the copy and the scan overlap. The copy runs on a
// thread of its own (RangeCopier).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/RangeCopier.h"

namespace qv {

class MediaDataScan;
class ScanSource;

class MediaPrecopy {
 public:
  // `in` (the damaged file) and the file behind `outFd` stay open until
  // Finish returned.
  MediaPrecopy(const ScanSource& in, int outFd);

  // Copies the samples of the chunks `scan` listed since the last call.
  void Follow(const MediaDataScan& scan);
  // Waits for the copies. When one failed, nothing counts as in place.
  void Finish();
  // Drops what has not begun (a stopped scan) and waits for what has.
  void Cancel() { copier_.Cancel(); }
  // True when the output's [to, to + len) holds the input's [from, from +
  // len) already (after Finish).
  bool InPlace(uint64_t from, uint64_t to, uint64_t len) const;

 private:
  void Flush();

  struct Range {
    uint64_t from = 0, to = 0, len = 0;
  };
  const ScanSource& in_;
  RangeCopier copier_;
  size_t chunksDone_ = 0;
  uint64_t nextTo_;  // where the next sample goes
  Range pending_;
  // What was given to the copier, in output order, back to back where both
  // sides continue.
  std::vector<Range> copied_;
  bool valid_ = true;
};

}  // namespace qv
