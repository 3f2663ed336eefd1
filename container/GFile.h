// In-memory model of one QuickTime/MP4 file.
#pragma once

namespace qv {

class GFile {
 public:
  GFile() = default;
  virtual ~GFile() = default;
};

}  // namespace qv
