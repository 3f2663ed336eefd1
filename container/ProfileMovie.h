// What a healthy file teaches the repair, kept without its media data: its
// file type and movie header with every sample table cut to its first
// entries. The sample descriptions (parameter sets, sound configuration),
// the time scales and rates and the shapes of the first chunks of every
// track stay as the file had them, so the movie read back serves a repair
// as the healthy file's own would, and weighs a few kilobytes. The movie's
// own user data and metadata (a phone's record of where it was) are left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qv {

class ScanSource;

struct ProfileMovie {
  bool ok = false;
  std::vector<uint8_t> bytes;  // ftyp (when the file has one) and the cut moov
  // A name a person recognises: the make and model the file carries, else
  // its coding, picture size, rate and sound ("H.264 1920 × 1080 29.97 fps,
  // AAC 48 kHz stereo").
  std::string name;
  // The first video track's average picture, in bytes (0 when unknown): a
  // recording of another picture size or quality has pictures of another size.
  uint64_t averagePicture = 0;
};

// Entries kept of each sample table.
inline constexpr uint32_t kProfileTableEntries = 4096;

// Reads the healthy file's top-level boxes and cuts its movie header. Not ok
// when the file has no movie header, or one too large to be a movie's.
ProfileMovie CutProfileMovie(const ScanSource& healthy, uint32_t keepEntries = kProfileTableEntries);

}  // namespace qv
