// Base of the repair engines. A bare CRepairFile is the placeholder engine
// the job keeps when there is nothing to analyse.
#pragma once

namespace qv {

class CRepairFile {
 public:
  CRepairFile() = default;
  virtual ~CRepairFile() = default;
  CRepairFile(const CRepairFile&) = delete;
  CRepairFile& operator=(const CRepairFile&) = delete;
};

}  // namespace qv
