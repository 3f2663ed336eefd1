// What a long piece of work below the workflow (the top-level file scan, the
// repair engines) asks of the job that runs it: a check point for Pause and
// Cancel, the progress, a status text and a message. The workflow implements
// it over its job state and the current view; tools and tests that need none
// of that use QuietJob(). Nothing here knows which front end is watching.
#pragma once

#include <string>

namespace qv {

enum class MessageButtons { Ok, YesNo };

class JobContext {
 public:
  virtual ~JobContext() = default;
  // A check point of a long loop: waits while the job is paused, and says
  // whether the job is to stop.
  virtual bool Stopped() { return false; }
  // The job's percentage as a progress bar reads it, without a redraw.
  virtual void SetPercent(int /*percent*/) {}
  // The same, shown at once.
  virtual void ShowProgress(int percent) { SetPercent(percent); }
  // The status line: a text looked up by its IDS_ key, or a text as it stands.
  virtual void SetStatusKey(const std::string& /*textKey*/) {}
  virtual void SetStatusText(const std::string& /*text*/) {}
  // The system's error number of a file operation that failed the work
  // (ENOSPC for a full disk), before the message that reports it.
  virtual void NoteFileError(int /*error*/) {}
  // A modal message of a kind (1..5) with the IDS_ keys of its text and
  // title. True when the user answered Yes.
  virtual bool ShowMessage(int /*kind*/, const std::string& /*textKey*/, const std::string& /*titleKey*/,
                           MessageButtons /*buttons*/) {
    return false;
  }
};

// A job that never stops and shows nothing.
inline JobContext& QuietJob() {
  static JobContext quiet;
  return quiet;
}

}  // namespace qv
