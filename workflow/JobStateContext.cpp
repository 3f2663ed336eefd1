/*
 * Adapts JobState and the current view to the JobContext interface, so that one class serves three
 * kinds of work. The kind given at construction selects the stop flag to poll and the percentage
 * to store.
 */
#include "workflow/JobStateContext.h"

#include "workflow/JobState.h"
#include "workflow/JobView.h"
#include "workflow/Localization.h"

namespace qv {

JobStateContext::JobStateContext(Work work) : work_(work), js_(GetJobState()) {}

bool JobStateContext::StopRequested() const {
  // The flags differ in sense: running and aviRunning mean stop at 0, so they must be set before
  // the work starts, while cancelRequested means stop when it is not 0.
  switch (work_) {
    case Work::Parse: return js_.running.load(std::memory_order_relaxed) == 0;
    case Work::MovRepair: return js_.cancelRequested.load(std::memory_order_acquire) != 0;
    case Work::AviRepair: return js_.aviRunning.load(std::memory_order_relaxed) == 0;
  }
  return false;
}

bool JobStateContext::Stopped() {
  // The gate lets a Cancel given while paused take effect at once.
  if (js_.paused.load(std::memory_order_relaxed) != 0) PauseGate([this] { return StopRequested(); });
  return StopRequested();
}

// Parse has no percentage of its own, so its value is dropped here, though ShowProgress still
// moves the bar.
void JobStateContext::SetPercent(int percent) {
  if (work_ == Work::MovRepair) js_.movPercent.store(percent);
  if (work_ == Work::AviRepair) js_.aviPercent.store(percent);
}

void JobStateContext::ShowProgress(int percent) {
  SetPercent(percent);
  CurrentJobView().SetProgress(percent);
}

void JobStateContext::SetStatusKey(const std::string& textKey) { SetStatusText(LoadText(textKey)); }

void JobStateContext::SetStatusText(const std::string& text) { CurrentJobView().SetStatusText(text); }

}  // namespace qv
