/*
 * Moves the repaired file to the chosen destination on a thread of its own. StartSave waits for
 * the previous save, then runs the checks on the caller's thread. If one fails, the save ends
 * there with a message; otherwise StartSave fills the shared globals and starts SaveJobMain, which
 * has SaveRepairedFile do the move. Either way EndWith records the outcome and tells the view.
 * g_outcomeMutex guards the two stored outcomes, g_saveMutex the thread handle.
 */
#include "workflow/SaveJob.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/RunFolder.h"
#include "platform/Threads.h"
#include "workflow/FileSelection.h"
#include "workflow/JobEnvironment.h"
#include "workflow/JobState.h"
#include "workflow/JobView.h"
#include "workflow/Localization.h"
#include "workflow/Messages.h"
#include "workflow/RepairJob.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

std::mutex g_saveMutex;
std::thread g_saveThread;
std::atomic<int> g_saveActive{0};
std::mutex g_outcomeMutex;
MoveOutcome g_outcome;
JobOutcome g_jobOutcome;
RepairFacts g_facts;  // of the file being saved
bool g_replaceExisting = false;

// Stores the outcome before calling the view, and releases the lock first, so JobEnded can read
// LastSaveJobOutcome without deadlock.
void EndWith(JobResult result, const std::string& key, const fs::path& path, int error) {
  JobOutcome o;
  o.result = result;
  o.messageKey = key;
  o.path = path;
  o.systemError = error;
  // Refusals in StartSave come before g_facts is refreshed, so it may still describe an earlier
  // save; only a finished save passes it on.
  if (result == JobResult::Repaired) o.facts = g_facts;
  {
    std::lock_guard lock(g_outcomeMutex);
    g_jobOutcome = o;
  }
  CurrentJobView().JobEnded(o);
}

void SaveRepairedFile() {
  JobState& js = GetJobState();
  JobEnvironment& env = Environment();
  js.saveBusy = 1;
  fs::path source = RepairedSource();
  CurrentJobView().SetDestinationLabel(DestinationLabel(js.saveDestination.string()));
  MoveOptions options = env.moveOptions;
  options.replaceExisting = g_replaceExisting;
  // Returning false asks the move to stop. saveContinue is tested again after the gate because a
  // stop can arrive while the save is paused.
  auto progress = [&](uint64_t total, uint64_t copied) {
    PauseGate([&] { return js.saveContinue.load() == 0; });
    if (env.saveProgressObserver) env.saveProgressObserver(copied, total);
    if (js.saveContinue.load() == 0) return false;
    // An empty file counts as 100, which avoids dividing by zero. The fraction is cut off: 999 of
    // 1000 bytes gives 99.
    js.savePercent = total == 0 ? 100 : int(double(copied) / double(total) * 100.0);
    return true;
  };
  MoveOutcome outcome = MoveFileWithProgress(source, js.saveDestination, progress, options);
  {
    std::lock_guard lock(g_outcomeMutex);
    g_outcome = outcome;
  }
  js.savePercent = 100;
  // A stop that came when the file already had its new name came too late:
  // the file is saved, and reporting a stopped save would hide it.
  if (js.saveContinue.load() == 0 && outcome.result != MoveResult::Moved) {
    // Stopped by the user: the Cancel command reports it.
    EndWith(JobResult::Cancelled, "IDS_SAVE_ABORTED", js.saveDestination, 0);
    return;
  }
  js.saveRunning = 0;
  js.saveBusy = 0;
  if (outcome.result == MoveResult::Moved) {
    ShowJobMessage(kAbortedNotice, "IDS_SAVE_COMPLETED", "IDS_INFORMATION", MessageButtons::Ok);
    EndWith(JobResult::Repaired, "IDS_SAVE_COMPLETED", js.saveDestination, 0);
  } else if (IsNoSpaceError(outcome.error)) {
    // The destination's disk filled during the copy.
    ShowJobMessage(kDiskSpaceNotice, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
    EndWith(JobResult::NoSpace, "IDS_ERROR9", js.saveDestination, outcome.error);
  } else {
    // The destination could not be written (a read-only place, a vanished
    // folder): say so, not that the user stopped it.
    ShowJobMessage(kErrorNotice, "IDS_SAVE_FAILED", "IDS_INFORMATION", MessageButtons::Ok);
    EndWith(JobResult::FileError, "IDS_SAVE_FAILED", js.saveDestination, outcome.error);
  }
}

}  // namespace

const char* RefusedDestination(const fs::path& destination) {
  JobState& js = GetJobState();
  // The work folder's files are the job's own: a save there would replace
  // or lose the very file being saved.
  if (IsInWorkArea(destination)) return "IDS_IN_WORK_FOLDER";
  // An empty path means there is no such input, so it is skipped.
  for (const fs::path& input : {js.corruptedPath, js.referencePath})
    if (!input.empty() && SameFile(destination, input)) return "IDS_OUTPUT_IS_INPUT";
  if (ExistsAsNonRegular(destination)) return "IDS_NOT_REGULAR_FILE";
  return nullptr;
}

// tm counts months from 0 and years from 1900, hence the additions. 5 March 2024, 14:07:09 with
// quickTime gives "TarvelVideoRepair_ 5-3-2024-14-7-9.mov", with a space after the underscore.
std::string DefaultSaveName(const std::tm& t, bool quickTime) {
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, " %d-%d-%d-%d-%d-%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec);
  return std::string("TarvelVideoRepair_") + stamp + (quickTime ? ".mov" : ".avi");
}

std::string DefaultSaveName(bool quickTime) {
  std::time_t now = std::time_t(Environment().now());
  std::tm tm {};
  localtime_r(&now, &tm);
  return DefaultSaveName(tm, quickTime);
}

std::string DestinationLabel(const std::string& destination) {
  return ShortPathLabel(LoadText("IDS_DESTINATION") + ": ", destination, 60);
}

SaveStart StartSave(const fs::path& destination, bool replaceExisting) {
  JobState& js = GetJobState();
  JobEnvironment& env = Environment();
  // Assigning to a std::thread that is still joinable terminates the program, so the old thread is
  // joined before a new one is stored below.
  WaitForSaveJob();
  js.pausedTotal = 0;
  js.pausedBase = 0;
  js.saveRunning = 1;
  js.saveDestination = destination;
  if (const char* refused = RefusedDestination(destination)) {
    js.saveRunning = 0;
    js.saveStage = 0;
    ShowJobMessage(kErrorNotice, refused, "IDS_INFORMATION", MessageButtons::Ok);
    EndWith(JobResult::FileError, refused, destination, EEXIST);
    return SaveStart::Refused;
  }
  fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
  int64_t freeBytes = env.totalFreeBytes(folder);
  // The negative test must come first: cast to uint64_t, -1 would become a huge number and pass.
  // Free space equal to the file's size is enough.
  if (freeBytes < 0 || uint64_t(freeBytes) < RepairedBytes()) {
    js.saveRunning = 0;
    js.saveStage = 0;
    ShowJobMessage(kDiskSpaceNotice, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
    EndWith(JobResult::NoSpace, "IDS_ERROR9", folder, ENOSPC);
    return SaveStart::NotEnoughSpace;
  }
  g_facts = RepairFactsOfLastJob();
  js.saveStage = 1;
  js.savePercent = 0;
  js.saveShownPercent = 0;
  CurrentJobView().ShowSavingStage();
  js.startTime = env.now();
  // Must be set before the thread starts, or a stop left from an earlier save would end this one
  // at its first progress call.
  js.saveContinue.exchange(1);
  g_replaceExisting = replaceExisting;
  std::lock_guard lock(g_saveMutex);
  // Set before the thread exists; set afterwards, it could overwrite the 0 of a thread that had
  // already finished and leave SaveJobRunning true.
  g_saveActive = 1;
  g_saveThread = StartWorkerThread([] {
    SaveJobMain();
    g_saveActive = 0;
  });
  return SaveStart::Started;
}

int SaveJobMain() {
  SaveRepairedFile();
  JobState& js = GetJobState();
  js.saveStage = 0;
  // The stopped path returns from SaveRepairedFile with saveBusy still 1, so it is cleared here.
  js.saveBusy = 0;
  return 1;
}

void WaitForSaveJob() {
  std::lock_guard lock(g_saveMutex);
  // A thread cannot join itself, so a call from the save thread returns without waiting. After a
  // join the handle is no longer joinable, and further calls return at once.
  if (g_saveThread.joinable() && g_saveThread.get_id() != std::this_thread::get_id()) g_saveThread.join();
}

bool SaveJobRunning() { return g_saveActive.load() == 1; }

// Written only after a move was tried: a save refused by StartSave leaves the previous move's
// result here.
MoveOutcome LastSaveOutcome() {
  std::lock_guard lock(g_outcomeMutex);
  return g_outcome;
}

JobOutcome LastSaveJobOutcome() {
  std::lock_guard lock(g_outcomeMutex);
  return g_jobOutcome;
}

}  // namespace qv
