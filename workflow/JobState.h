// The one process-wide record of the repair workflow, shared by the window (or
// terminal) thread, the job thread and the save thread. Every field that two
// threads touch is an atomic; strings and objects are written only at the
// hand-over points of the job (before the job thread starts, after it ends).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "engine/RepairResult.h"
#include "workflow/JobOutcome.h"

namespace qv {

class GFile;
class CRepairFile;

struct JobState {
  // Defined where the engine objects are complete (the repair job).
  JobState();
  ~JobState();
  JobState(const JobState&) = delete;
  JobState& operator=(const JobState&) = delete;

  // Selection (file selection) and the job's paths.
  std::filesystem::path corruptedPath;
  std::string corruptedName;
  std::string corruptedExt;  // upper-cased
  std::filesystem::path selectedPath;
  std::filesystem::path referencePath;
  std::filesystem::path analysisPath;
  std::filesystem::path outputPath;
  std::string previewParameters;
  // 1 after Preview started the player; Home and close end it and clear this.
  std::atomic<int> previewLaunched{0};
  std::atomic<int> isQuickTime{0};
  // Labels that echo the selection ("Corrupted File: ", "Path: ", "Healthy File: ").
  std::string corruptedLabel;
  std::string referenceName;
  std::string referenceLabel;

  // Engine objects of the last job; replaced by the next job.
  std::unique_ptr<GFile> parsedFile;
  std::unique_ptr<CRepairFile> engine;

  // Job flags.
  std::atomic<int> busy{0};
  std::atomic<int> paused{0};
  std::atomic<int> running{0};
  std::atomic<int> cancelRequested{0};
  std::atomic<int> aviRunning{0};
  std::atomic<int> jobFailed{0};
  std::atomic<int> messageKind{0};
  std::atomic<int> dialogAnswerYes{0};
  std::atomic<int> movPercent{0};
  std::atomic<int> aviPercent{0};
  std::atomic<int> lastAviPercent{0};
  std::atomic<int> barReset{0};
  std::atomic<int> completedJobs{0};
  std::atomic<int> homePicture{0};
  // The damaged QuickTime/MP4 file carries its own settings (parameter sets
  // in its media data): found when the job asked for a reference.
  std::atomic<int> ownSettingsFound{0};
  // The front end holds a reference for the damaged file already (the
  // terminal's --reference): the job that asks for one does not look for the
  // recording's own settings, which nothing would use. Home clears it.
  std::atomic<int> referenceAtHand{0};
  // The next Repair uses the recording's own settings instead of a reference.
  std::atomic<int> useOwnSettings{0};
  // What the last repair without a reference guessed (written by the job
  // thread before it ends).
  OwnSettingsFacts ownSettings;
  // Remembered cameras: whether a repair may use them and learns its
  // healthy file (the terminal's --no-remember says no); the profile that
  // fits the damaged file (found when the job asked for a reference); the
  // next Repair uses it instead of a reference.
  std::atomic<int> rememberCameras{1};
  std::filesystem::path rememberedProfile;
  std::string rememberedName;
  std::atomic<int> useRemembered{0};
  // The remembered camera the last repair used, empty when none (written
  // by the job thread before it ends).
  std::string usedCamera;

  // Elapsed-time bookkeeping (seconds since 1970 and spans in seconds).
  std::atomic<int64_t> startTime{0};
  std::atomic<int64_t> pauseStart{0};
  std::atomic<int64_t> pausedTotal{0};
  std::atomic<int64_t> pausedBase{0};
  std::atomic<int> resumePending{0};

  // AVI results.
  std::atomic<uint64_t> ullRiffSize{0};
  std::atomic<uint32_t> nVideoChunks{0};
  std::atomic<uint32_t> nAudioChunks{0};
  char aviCodec[5] = {0, 0, 0, 0, 0};
  std::atomic<uint32_t> aviMicroSecPerFrame{0};
  // 1 when no stream header survived and they were rebuilt from the stream data.
  std::atomic<int> aviHeadersRebuilt{0};

  // Save job.
  std::atomic<int> saveStage{0};
  std::atomic<int> saveBusy{0};
  std::atomic<int> saveRunning{0};
  std::atomic<int> saveContinue{0};
  std::filesystem::path saveDestination;
  std::atomic<int> savePercent{0};
  std::atomic<int> saveShownPercent{0};
  // Bytes of the repaired QuickTime/MP4 file as written.
  std::atomic<uint64_t> outputSize{0};
  // What the engine of the last repair counted (written by the job thread
  // before it ends).
  EngineFacts engineFacts;
};

// The process-wide instance.
JobState& GetJobState();
// Puts every field of the process-wide instance back to its first value and
// drops the engine objects. Only while no job or save thread runs.
void ResetJobState();

// Pause gate: a long loop calls this at each check point. While `paused` is 1
// it waits (checking every 10 ms) until the pause ends or `stopped()` turns
// true, so that a Cancel given while paused takes effect at once.
template <class StopPredicate>
void PauseGate(StopPredicate stopped) {
  JobState& js = GetJobState();
  while (js.paused.load(std::memory_order_acquire) != 0 && !stopped())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace qv
