// The AVI repair engine: walks the damaged file's chunks, keeps the sound
// stream chunks and writes Repaired.avi with a new index to the work folder.
#pragma once

#include <filesystem>

#include "repair_mov/RepairFile.h"

namespace qv {

class CRepairAVI : public CRepairFile {
 public:
  CRepairAVI();
  ~CRepairAVI() override;

  // Repairs JobState::selectedPath into the work folder. True when the
  // repaired file was written (or the run was cancelled), false when the file
  // cannot be repaired. Stops when JobState::aviRunning becomes 0.
  bool Repair();

  // Path of the repaired file in the work folder.
  static std::filesystem::path RepairedPath();
};

}  // namespace qv
