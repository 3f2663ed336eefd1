// What the jobs ask of the world outside JobState: the clock, sleeping, free
// disk space, the analysis of a QuickTime/MP4 file. Front ends keep the
// defaults; tests replace single entries (before a job starts) to make time
// and disk space whatever a case needs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/MoveFile.h"

namespace qv {

// What the job needs to know of the movie of the file it analysed.
struct MovieFacts {
  int trackCount = 0;
  std::string videoCoderFormat;  // "AVC1_VIDEO_CODER_FORMAT", "HVC1_VIDEO_CODER_FORMAT", ...
  double frameRate = 0;          // frames per second of the video track
  uint64_t movieDuration = 0;    // in movie time-scale units
  uint32_t movieTimeScale = 0;
  uint32_t firstTrackTimeScale = 0;
};

struct JobEnvironment {
  std::function<int64_t()> now;                                     // seconds since 1970
  std::function<void(int milliseconds)> sleep;
  std::function<int64_t(const std::filesystem::path&)> availableBytes;  // free space for Repair
  std::function<int64_t(const std::filesystem::path&)> totalFreeBytes;  // free space for Save
  // Parses JobState::analysisPath into JobState::parsedFile; true when it
  // holds a usable movie (a movie atom with at least one track).
  std::function<bool()> analyseFile;
  // Facts of the movie in JobState::parsedFile (after analyseFile said yes).
  std::function<MovieFacts()> movieFacts;
  MoveOptions moveOptions;                              // how Save moves the file
  std::function<void(uint64_t copied, uint64_t total)> saveProgressObserver;  // tests
};

JobEnvironment& Environment();
// Back to the defaults (system clock, statvfs, the container parser).
void ResetEnvironment();

}  // namespace qv
