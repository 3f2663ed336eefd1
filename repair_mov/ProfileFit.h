// How well a reference model fits a damaged file, told from the file's first
// bytes: the bytes of pictures (and sound) a scan with the model's settings
// finds there. A remembered camera is used for a file only when it fits.
#pragma once

#include <cstdint>

namespace qv {

class GFile;
class JobContext;
class ScanSource;

struct ProfileFit {
  uint64_t probed = 0;     // bytes of the file looked at
  uint64_t explained = 0;  // bytes of pictures and sound found there
  uint64_t pictures = 0;
  uint64_t pictureBytes = 0;
  bool keyPicture = false;
  // Pictures found, among them a key picture, and most of the bytes
  // looked at explained by them and the sound.
  bool Fits() const { return keyPicture && pictures >= 3 && explained * 2 >= probed; }
};

// Scans the first `probeBytes` of `damaged` with the settings of `model`.
ProfileFit FitOf(const GFile& model, const ScanSource& damaged, JobContext& job,
                 uint64_t probeBytes = 8ull << 20);

}  // namespace qv
