// Cameras the program remembers: every healthy file that served a repair
// (or was handed to `cameras --learn`) is kept as a camera profile in the
// user's data folder, so that later recordings of that camera repair
// without it. A profile is the healthy file's movie header with its sample
// tables cut short (see ProfileMovie) and a record of its own: a name, when
// it was added and last used, and a digest of the healthy file. No media
// data is kept.
//
// One file a camera, `<digest>.qvcam`, written whole or not at all (a
// temporary file renamed over it). A file that is damaged, of another
// version or not a profile at all is reported and left alone.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class GFile;
class JobContext;

struct CameraProfile {
  std::string id;    // the digest of the healthy file, 16 hexadecimal digits
  std::string name;  // "H.264 1920 × 1080 29.97 fps, AAC 48 kHz stereo", or make and model
  std::string added, lastUsed;  // UTC, "2026-12-14T21:09:58Z"
  uint64_t averagePicture = 0;  // bytes, of the healthy file's pictures
  std::filesystem::path file;
};

class RememberedCameras {
 public:
  // The profiles' folder: `cameras` in QV_REPAIR_HOME when set, else in
  // $XDG_DATA_HOME/qv-repair (~/.local/share/qv-repair); empty when there is
  // no home to keep them in.
  static std::filesystem::path DefaultFolder();

  explicit RememberedCameras(std::filesystem::path folder = DefaultFolder());

  // Learns a healthy file. The profile (an existing one when the same file
  // was learnt before), or nothing with `error` saying why.
  std::optional<CameraProfile> Learn(const std::filesystem::path& healthy, std::string* error = nullptr);

  // The profiles, oldest first; files that are no profile go to `problems`
  // as "<file>: <why>".
  std::vector<CameraProfile> List(std::vector<std::string>* problems = nullptr) const;

  // Forgets the profiles whose id or name is `what` (the id's first digits
  // do); the number forgotten.
  int Forget(const std::string& what);

  // Notes that a profile served a repair.
  void Touch(const CameraProfile& profile);

  // The profile's movie, read as a reference model; null when unreadable.
  static std::unique_ptr<GFile> Load(const CameraProfile& profile);

  // The profile that fits the damaged file best, if any: its settings find
  // pictures there (see ProfileFit) of about the size its healthy file's
  // pictures had (a slice header does not tell the picture size, so a
  // profile of another size would be taken otherwise); among those that
  // explain about as much, the one whose pictures are nearest in size.
  std::optional<CameraProfile> BestFit(const std::filesystem::path& damaged, JobContext& job) const;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  bool Write(const CameraProfile& profile, const std::vector<uint8_t>& movie) const;

  std::filesystem::path folder_;
};

}  // namespace qv
