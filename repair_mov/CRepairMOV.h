// The QuickTime/MP4 repair engine: learns from the reference parsed into
// JobState::parsedFile, scans the damaged file's raw bytes for pictures and
// audio, and writes the repaired movie.
#pragma once

#include <filesystem>

#include "repair_mov/RepairFile.h"

namespace qv {

class CRepairMOV : public CRepairFile {
 public:
  CRepairMOV();
  ~CRepairMOV() override;

  // Reads the reference profile and scans JobState::corruptedPath.
  void Analyze();
  // Writes the repaired movie from the damaged file to `output`. The outcome
  // reaches the job through JobState (jobFailed, previewParameters).
  void Repair(const std::filesystem::path& output, const std::filesystem::path& corrupted);
};

}  // namespace qv
