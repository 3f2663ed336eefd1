// Moving a file with progress. On one file system it is a rename and
// completes at once; across file systems the file is copied in chunks into a
// hidden partial file beside the destination, which takes the destination's
// name only when the copy is complete, and then the source is removed. The
// progress routine may stop the copy: the partial file is removed and the
// source stays where it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

namespace qv {

enum class MoveResult { Moved, Stopped, Failed };

struct MoveOutcome {
  MoveResult result = MoveResult::Failed;
  int error = 0;  // errno of a failure
};

// Called with the total size and the bytes copied so far; returns false to
// stop the move.
using MoveProgress = std::function<bool(uint64_t total, uint64_t copied)>;

struct MoveOptions {
  bool replaceExisting = false;  // without it an existing destination makes the move fail (EEXIST)
  bool forceCopy = false;        // copy as if the rename had failed with EXDEV (tests)
  size_t chunkSize = 1 << 20;
};

MoveOutcome MoveFileWithProgress(const std::filesystem::path& source, const std::filesystem::path& destination,
                                 const MoveProgress& progress, const MoveOptions& options = {});

}  // namespace qv
