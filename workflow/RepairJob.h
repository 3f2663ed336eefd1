// The repair job: the checks of the Repair command on the calling (window)
// thread, then one job thread that analyses, drives the engine and ends in
// the completed stage, the reference stage or home.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "container/GFile.h"
#include "engine/RepairResult.h"
#include "workflow/JobOutcome.h"

namespace qv {

class CRepairMOV;
class CRepairAVI;

inline constexpr int64_t kRepairSpaceMargin = 104857600;  // 100 MiB
inline constexpr const char* kAnalyzingStatus = "Analyzing video file...";

// Why a file may not be repaired or used as the reference (the message key
// StartRepair would show), or null when it may: a file inside the work
// folder, whose files every job creates, replaces and removes.
const char* RefusedInput(const std::filesystem::path& input);

// The Repair command. Returns true when the job thread was started; false
// when a check failed (the message was shown and the view sent home).
bool StartRepair();

// The job thread's procedure (StartRepair runs it on its own thread).
int RepairJobMain();

// The job's steps below it, each under the job state's context. Each one
// tells the user of a failure (from the table of ends beside the message
// catalogue) and sets `jobFailed`; a stop is told by the Cancel that asked
// for it.
// Parses JobState::analysisPath into `file`: sets `running` and ends early
// when it is cleared.
ParseResult ParseForJob(GFile& file);
// Repairs JobState::corruptedPath into `output` with the MOV engine (made on
// the reference model) and publishes outputSize, engineFacts and the
// preview parameters.
RepairResult RunMovEngine(CRepairMOV& engine, const std::filesystem::path& output);
// Repairs JobState::selectedPath into the work folder with the AVI engine
// and publishes what it learnt (aviCodec, aviMicroSecPerFrame, engineFacts,
// and of a repaired file ullRiffSize, nVideoChunks, nAudioChunks).
RepairResult RunAviEngine(CRepairAVI& engine);

// The end of a job that went well: completed stage with the file information.
void FinishJob();

// The repaired file of the last job in the work folder (Repaired.mov or
// Repaired.avi), and its size: as written, or as the engine counted it when
// the file cannot be measured.
std::filesystem::path RepairedSource();
uint64_t RepairedBytes();

// How the last repair ended (set before the view's JobEnded call).
JobOutcome LastRepairOutcome();

// Waits until the last job thread has ended.
void WaitForRepairJob();

// True while a job thread has not yet ended.
bool RepairJobRunning();

// The AVI preview string: path + "$$" + name + "$$" + size text + "$$0".
std::string AviPreviewParameters(const std::string& repairedPath, const std::string& corruptedName, uint64_t bytes);

// The workflow's part of the Home command: forget the job, the selection's
// reference and the work files of the current kind.
void ResetForHome();

}  // namespace qv
