/*
 * Turns pause, cancel and close commands into changes of the atomic flags in JobState, which the
 * job threads read at their check points. No thread is joined here: a cancel sets the stop flags,
 * opens the pause gate and then waits a fixed time. The pause functions also keep the sums behind
 * the elapsed time, so the gate and the clock change together. The percentage and tick functions
 * read the same record to tell the window what to draw.
 */
#include "workflow/JobControl.h"

#include <ctime>

#include "workflow/JobEnvironment.h"
#include "workflow/JobState.h"
#include "workflow/JobView.h"
#include "workflow/Messages.h"

namespace qv {

namespace {

int64_t Now() { return Environment().now(); }

// Pause bookkeeping: pausedBase holds the finished pauses, pausedTotal what
// the elapsed time leaves out right now.
void BeginPause() {
  JobState& js = GetJobState();
  js.resumePending = 0;
  js.pauseStart = Now();
  // Set last, because ElapsedSeconds reads pauseStart as soon as it sees paused at 1.
  js.paused = 1;
}

void EndPause() {
  JobState& js = GetJobState();
  // With a pause at 110 and a resume at 130, pausedBase goes from 0 to 20; a later pause from 150
  // to 155 makes it 25.
  int64_t finished = js.pausedBase.load() + (Now() - js.pauseStart.load());
  js.pausedBase = finished;
  js.pausedTotal = finished;
  js.resumePending = 1;
  // Cleared after the sums are stored, so a reader that sees the job running also finds the
  // finished pause left out.
  js.paused = 0;
}

void Pause() {
  BeginPause();
  CurrentJobView().SetPauseCaption("IDS_RESUME");
}

void Resume() {
  EndPause();
  CurrentJobView().SetPauseCaption("IDS_PAUSE");
}

}  // namespace

void TogglePause() {
  if (GetJobState().paused.load() == 0)
    Pause();
  else
    Resume();
}

bool CancelJob() {
  JobState& js = GetJobState();
  JobEnvironment& env = Environment();
  if (js.busy.load() == 1) {
    if (js.paused.load() != 1) Pause();
    bool yes = ShowJobMessage(kCancelQuestion, "IDS_CANCEL_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo);
    // movPercent is read after the answer, so a Yes given to a QuickTime repair at 99 or more ends
    // like a No.
    if (!yes || (js.isQuickTime.load() == 1 && js.movPercent.load() >= 99)) {
      Resume();
      return false;
    }
    // The stop flags must change before paused is cleared, or a thread leaving the gate would find
    // no stop and work on. QuickTime needs both, since the scan watches running and the engine
    // watches cancelRequested.
    if (js.isQuickTime.load() == 1) {
      js.running.exchange(0);
      js.cancelRequested = 1;
    } else {
      js.aviRunning = 0;
    }
    js.paused = 0;  // opens the gate: the job thread runs on to its next check point
    CurrentJobView().SetPauseCaption("IDS_PAUSE");
    env.sleep(500);
    js.pausedTotal = 0;
    js.pausedBase = 0;
    // Keep the Yes answer until the notice is shown: the job thread waits on it.
    ShowJobMessage(kAbortedNotice, "IDS_REPAIR_ABORTED", "IDS_INFORMATION", MessageButtons::Ok);
    js.busy = 0;
    js.saveStage = 0;
    js.homePicture = 1;
    CurrentJobView().GoHome();
    return true;
  }
  if (js.saveRunning.load() == 1) {
    // Unlike Pause, this leaves the button's caption alone.
    BeginPause();
    bool yes = ShowJobMessage(kCancelQuestion, "IDS_CANCEL_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo);
    if (!yes) {
      EndPause();
      return false;
    }
    js.saveRunning = 0;
    js.saveContinue.exchange(0);
    js.paused = 0;
    env.sleep(50);
    // The mover removes its own partial file; a destination that existed
    // before the save is never deleted here.
    ShowJobMessage(kAbortedNotice, "IDS_SAVE_ABORTED", "IDS_INFORMATION", MessageButtons::Ok);
    js.busy = 0;
    js.saveStage = 0;
    js.homePicture = 1;
    CurrentJobView().GoHome();
    return true;
  }
  return false;
}

void TellJobRunning() {
  JobState& js = GetJobState();
  const bool saving = js.saveRunning.load() == 1 || js.saveStage.load() == 1;
  bool pausedHere = false;
  if (js.paused.load() == 0) {
    TogglePause();
    pausedHere = true;
  }
  ShowJobMessage(kErrorNotice, saving ? "IDS_SAVE_PROCESSING" : "IDS_REPAIR_PROCESSING", "IDS_INFORMATION",
                 MessageButtons::Ok);
  // TogglePause flips whatever it finds, so paused is checked again: a job resumed in the meantime
  // would otherwise be paused.
  if (pausedHere && js.paused.load() == 1) TogglePause();
}

bool JobUnderWay() {
  JobState& js = GetJobState();
  return js.busy.load() != 0 || js.saveRunning.load() == 1;
}

bool SaveUnderWay() {
  JobState& js = GetJobState();
  return js.saveRunning.load() == 1 || js.saveBusy.load() == 1;
}

int RepairPercent() {
  JobState& js = GetJobState();
  return js.isQuickTime.load() == 1 ? js.movPercent.load() : js.aviPercent.load();
}

int SavePercent() { return GetJobState().savePercent.load(); }

bool ProgressShown() {
  JobState& js = GetJobState();
  return js.messageKind.load() == 0 && (js.busy.load() == 1 || js.saveBusy.load() == 1);
}

int64_t ElapsedSeconds() {
  JobState& js = GetJobState();
  // While paused, pauseStart stands in for the clock and the value holds still: start 100,
  // pausedBase 20 and a pause at 150 give 30.
  if (js.paused.load() == 1) return js.pauseStart.load() - js.startTime.load() - js.pausedBase.load();
  return Now() - js.startTime.load() - js.pausedTotal.load();
}

std::string FormatStartTime(int64_t t) {
  std::time_t tt = std::time_t(t);
  std::tm tm {};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, " %H:%M:%S", &tm);
  return buf;
}

std::string FormatElapsed(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  // 90061 seconds are 25 h 1 min 1 s and give " 01:01:01".
  std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", int(seconds / 3600 % 24), int(seconds / 60 % 60),
                int(seconds % 60));
  return buf;
}

TickTexts JobTick() {
  JobState& js = GetJobState();
  TickTexts t;
  bool active = js.busy.load() == 1 || js.saveBusy.load() == 1;
  if (!active || js.paused.load() != 0 || js.messageKind.load() != 0) return t;
  t.update = true;
  t.startTime = FormatStartTime(js.startTime.load());
  t.elapsed = FormatElapsed(ElapsedSeconds());
  return t;
}

int OnAviProgress() {
  JobState& js = GetJobState();
  if (js.isQuickTime.load() == 1) return -1;
  // A pending reset is used up by one call and goes before the percentage, which the next call
  // looks at.
  if (js.barReset.load() == 1) {
    js.barReset = 0;
    CurrentJobView().SetProgress(0);
    return 0;
  }
  if (js.running.load() == 0) {
    js.aviPercent = 100;
    CurrentJobView().SetProgress(100);
    return 100;
  }
  int p = js.aviPercent.load();
  if (p == js.lastAviPercent.load()) return -1;
  js.lastAviPercent = p;
  if (p > 100) return -1;
  CurrentJobView().SetProgress(p);
  return p;
}

}  // namespace qv
