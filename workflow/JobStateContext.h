// The job context of the work the repair job runs below it, over JobState
// and the current view: the flags that stop each kind of work, the
// percentage each one reports, and the view's status line.
#pragma once

#include "platform/JobContext.h"

namespace qv {

struct JobState;

class JobStateContext : public JobContext {
 public:
  // The top-level scan of a QuickTime/MP4 file stops when `running` is
  // cleared; the MOV engine stops on `cancelRequested` and reports
  // `movPercent`; the AVI engine stops when `aviRunning` is cleared and
  // reports `aviPercent`. All of them wait while `paused` is 1.
  enum class Work { Parse, MovRepair, AviRepair };

  explicit JobStateContext(Work work);

  bool Stopped() override;
  void SetPercent(int percent) override;
  void ShowProgress(int percent) override;
  void SetStatusKey(const std::string& textKey) override;
  void SetStatusText(const std::string& text) override;

 private:
  bool StopRequested() const;

  Work work_;
  JobState& js_;
};

}  // namespace qv
