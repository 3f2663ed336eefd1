// What a long piece of work below the workflow (the top-level file scan, the
// repair engines) asks of the job that runs it: a check point for Pause and
// Cancel, the progress and a status text. How the work ended it answers
// itself; the workflow alone tells the user. The workflow implements
// it over its job state and the current view; tools and tests that need none
// of that use QuietJob(). Nothing here knows which front end is watching.
#pragma once

#include <string>

namespace qv {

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
};

// A job that never stops and shows nothing.
inline JobContext& QuietJob() {
  static JobContext quiet;
  return quiet;
}

}  // namespace qv
