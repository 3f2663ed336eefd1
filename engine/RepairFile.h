// The one shape of a repair engine: repair an input file into an output file
// under a job context. A bare CRepairFile is the placeholder engine the job
// keeps when there is nothing to analyse; it repairs nothing.
#pragma once

#include <filesystem>

namespace qv {

class JobContext;

class CRepairFile {
 public:
  CRepairFile() = default;
  virtual ~CRepairFile() = default;
  CRepairFile(const CRepairFile&) = delete;
  CRepairFile& operator=(const CRepairFile&) = delete;

  // Repairs `input` into `output`. False when the file cannot be repaired;
  // true when the repaired file was written or the job was stopped at one of
  // the context's check points.
  virtual bool Repair(const std::filesystem::path& /*input*/, const std::filesystem::path& /*output*/,
                      JobContext& /*job*/) {
    return false;
  }
};

}  // namespace qv
