// What the user can do to a running repair or save: pause and resume (a gate
// the job threads wait at), cancel with confirmation, and the start and
// elapsed times the window shows.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

// Pause when running, resume when paused. Sets the Pause button's caption.
void TogglePause();

// The Cancel command: for a repair (busy) or a save (saveRunning) asks the
// cancel question; on Yes raises the stop flags and reports the stop, on No
// (or a QuickTime/MP4 repair at 99 % or more) lets the job go on. Does
// nothing when nothing runs. Returns true when the job was told to stop.
bool CancelJob();

// Closing or going home while a repair or save runs: pauses the job (unless
// it is paused already), tells the user that it runs, and resumes it when
// it was paused here.
void TellJobRunning();

// True while a repair or a save is under way: Home and close wait for it.
bool JobUnderWay();
// True while a save is under way (its thread runs or is busy).
bool SaveUnderWay();
// The percentages the running repair (QuickTime/MP4 or AVI) and the
// running save report.
int RepairPercent();
int SavePercent();
// True while a repair or save is busy and no message is open: the time to
// show its progress.
bool ProgressShown();

// Seconds of the current job so far, pauses left out.
int64_t ElapsedSeconds();

// " %H:%M:%S" of a time of day (local time) and of a span (hours wrap at 24).
std::string FormatStartTime(int64_t secondsSince1970);
std::string FormatElapsed(int64_t seconds);

struct TickTexts {
  bool update = false;  // false while paused, idle or while a message is open
  std::string startTime;
  std::string elapsed;
};
// The one-second timer of a running job.
TickTexts JobTick();

// The AVI engine's progress notice: shows aviPercent when it changed.
// Returns the percentage shown, or -1 when nothing changed on screen.
int OnAviProgress();

}  // namespace qv
