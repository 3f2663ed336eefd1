// How the last repair or save job ended, as facts. Every front end formats
// its own words from this (the window's panel and messages, the terminal's
// exit status and JSON); none of them works it out from message texts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

enum class JobResult {
  None,            // no job has ended yet
  Repaired,        // a repaired file waits in the work folder (or was saved)
  NeedsReference,  // a QuickTime/MP4 file without a usable movie: the reference stage
  NothingFound,    // the engine ran and found nothing it could keep
  FileError,       // a file could not be opened, read or written (not for lack of space)
  NoSpace,         // not enough free space for the work file or the destination
  Cancelled,       // the user stopped the job
};

// The raw facts of a repaired file. Zero or empty when unknown.
struct RepairFacts {
  bool quickTime = false;
  uint64_t bytes = 0;             // size of the repaired file
  double seconds = 0;             // duration of the movie
  double frameRate = 0;           // frames per second
  uint32_t microSecPerFrame = 0;  // AVI: as its main header says
  int tracks = 0;
  // QuickTime/MP4: tracks of the reference the repaired movie lacks.
  int tracksLeftOut = 0;
  std::string codec;  // four-character code of the video ("avc1", "hvc1", "XVID", ...)
  uint64_t videoFrames = 0;
  uint64_t audioFrames = 0;
  // AVI: no stream header survived; the streams, codec, picture size and
  // frame rate were worked out from the stream data itself.
  bool headersRebuilt = false;
  // QuickTime/MP4: bytes of the damaged file's media data the repair kept,
  // of the bytes it scanned (the whole damaged file).
  uint64_t keptBytes = 0;
  uint64_t scannedBytes = 0;

  // The share kept, from 0 to 1; 1 when unknown.
  double KeptShare() const { return scannedBytes > 0 ? double(keptBytes) / double(scannedBytes) : 1.0; }
  // Less than half of the damaged file came back: the repair says so rather
  // than report a plain success.
  bool SmallShare() const { return KeptShare() < 0.5; }
};

// What a repair without a reference file took from the recording itself.
struct OwnSettingsFacts {
  bool used = false;            // the repair used no reference file
  std::string codec;            // "h264" or "hevc"
  double frameRate = 0;         // pictures per second
  std::string frameRateFrom;    // "stream" (its timing), "sound" or "default"
  std::string sound;            // "aac", "sowt", "twos", "none" or "unknown" (left out)
  uint32_t sampleRate = 0;
  int channels = 0;
  std::string soundText;        // "AAC-LC 48000 Hz stereo", ...
};

struct JobOutcome {
  JobResult result = JobResult::None;
  // The IDS_ key of the message that told the user, or empty.
  std::string messageKey;
  // Repaired: the repaired file. FileError and NoSpace: the file or folder concerned.
  std::filesystem::path path;
  // The system's error number behind a FileError or NoSpace, 0 when none.
  int systemError = 0;
  // Repaired only.
  RepairFacts facts;
  // Repaired without a reference: what was guessed.
  OwnSettingsFacts ownSettings;
  // NeedsReference: the recording carries its own settings, so it can be
  // repaired without a reference (see UseOwnSettings).
  bool ownSettingsFound = false;
  // NeedsReference: the name of a remembered camera that fits the recording
  // (see UseRememberedCamera). Repaired: the remembered camera used.
  std::string rememberedCamera;
};

}  // namespace qv
