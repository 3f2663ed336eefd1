// The repair job's view on a terminal: stages and status texts, one progress
// line and the messages, all on stderr. On a terminal the progress line is
// redrawn in place; otherwise each change is a plain line.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "workflow/FileSelection.h"
#include "workflow/JobView.h"

namespace qv::cli {

class TerminalView : public IJobView {
 public:
  explicit TerminalView(bool interactive);

  void ShowRepairingStage() override;
  void ShowReferenceStage() override;
  void ShowCompletedStage() override;
  void ShowSavingStage() override;
  void SetStatusText(const std::string& text) override;
  void SetDestinationLabel(const std::string& text) override;
  bool ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                   MessageButtons buttons) override;

  // The progress line: percentage and elapsed time.
  void ShowProgress(int percent, const std::string& elapsed);
  // Ends an open progress line.
  void EndProgressLine();
  // Prints a line of text on stderr (after ending the progress line).
  void Say(const std::string& text);

  // The job thread's last call: wakes the follower through `wakeFd` (see
  // SetWake) so it goes on at once rather than at its next look at the job.
  void JobEnded(const JobOutcome& outcome) override;
  // The descriptor JobEnded writes a byte to; -1 for none.
  void SetWake(int wakeFd) { wakeFd_ = wakeFd; }
  // Whether a job ended since the last ForgetJobEnd.
  bool JobHasEnded() const { return jobEnded_; }
  void ForgetJobEnd() { jobEnded_ = false; }

  // A stop was asked for: the cancel question is answered Yes, shown with
  // its answer unless `quietly` (no one at the terminal asked).
  void ConfirmCancel(bool quietly) { confirmCancel_ = quietly ? kConfirmedQuietly : 1; }

 private:
  static constexpr int kConfirmedQuietly = 2;
  const bool interactive_;
  std::atomic<int> confirmCancel_{0};
  std::atomic<bool> jobEnded_{false};
  int wakeFd_ = -1;
  mutable std::mutex mutex_;
  std::string status_;
  bool lineOpen_ = false;
  int lastPercent_ = -1;
  std::string lastElapsed_;
};

}  // namespace qv::cli
