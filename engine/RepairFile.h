// The one shape of a repair engine: repair an input file into an output file
// under a job context. A bare CRepairFile is the placeholder engine the job
// keeps when there is nothing to analyse; it repairs nothing.
#pragma once

#include <filesystem>

#include "engine/RepairResult.h"

namespace qv {

class JobContext;

class CRepairFile {
 public:
  CRepairFile() = default;
  virtual ~CRepairFile() = default;
  CRepairFile(const CRepairFile&) = delete;
  CRepairFile& operator=(const CRepairFile&) = delete;

  // Repairs `input` into `output` and says how the run ended: written,
  // stopped at one of the context's check points, nothing found, or a work
  // file that could not be written (with the system's error).
  virtual RepairResult Repair(const std::filesystem::path& /*input*/, const std::filesystem::path& /*output*/,
                              JobContext& /*job*/) {
    return {};
  }
};

}  // namespace qv
