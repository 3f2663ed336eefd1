// How a repair engine's run ended, and what it knows of the file it wrote.
// Engines only say this; the workflow turns it into the message the user
// sees and the job's outcome.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

enum class RepairEnd {
  Written,       // the repaired file was written whole
  Stopped,       // the job stopped the run at one of its check points
  NothingFound,  // nothing of the damaged file could be kept
  NoSpace,       // a work file could not be written for lack of room
  FileError,     // a work file could not be created or written
};

// What the engine counted of the run. Zero or empty when unknown (and
// always before a file was written).
struct EngineFacts {
  int tracks = 0;             // of the repaired file
  // The reference's tracks the repaired movie lacks: their chunks could not
  // be told apart in the damaged file, or none was found.
  int tracksLeftOut = 0;
  uint64_t pictures = 0;      // video samples (AVI: video chunks)
  uint64_t soundSamples = 0;  // AAC frames or PCM chunks (AVI: audio chunks)
  uint64_t mediaBytes = 0;    // bytes of the damaged file copied into the repaired one
  uint64_t fileBytes = 0;     // bytes of the damaged file scanned
  uint64_t outputBytes = 0;   // of the repaired file as written
  // AVI: the video coder's four characters and the frame time, as found;
  // rebuilt from the stream data when no stream header survived.
  std::string codec;
  uint32_t microSecPerFrame = 0;
  bool headersRebuilt = false;
};

struct RepairResult {
  RepairEnd end = RepairEnd::NothingFound;
  // The system's error number behind NoSpace and FileError, 0 otherwise.
  int systemError = 0;
  EngineFacts facts;

  bool Written() const { return end == RepairEnd::Written; }
};

}  // namespace qv
