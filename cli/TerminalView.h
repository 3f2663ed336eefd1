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

enum class Stage { None, Repairing, Reference, Completed, Saving, Home };

class TerminalView : public IJobView {
 public:
  explicit TerminalView(bool interactive);

  void ShowRepairingStage() override;
  void ShowReferenceStage() override;
  void ShowCompletedStage() override;
  void ShowSavingStage() override;
  void GoHome() override;
  void SetStatusText(const std::string& text) override;
  void SetDestinationLabel(const std::string& text) override;
  void ShowFileInformation(const FileInformation& info) override;
  bool ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                   MessageButtons buttons) override;

  // The progress line: percentage and elapsed time.
  void ShowProgress(int percent, const std::string& elapsed);
  // Ends an open progress line.
  void EndProgressLine();
  // Prints a line of text on stderr (after ending the progress line).
  void Say(const std::string& text);

  // Ctrl-C was pressed: the cancel question is answered Yes.
  void ConfirmCancel() { confirmCancel_ = 1; }

  // What the last job did, for the result of a file.
  void BeginFile();
  Stage LastStage() const;
  std::string LastMessageKey() const;  // first message of the file, trimmed
  FileInformation Information() const;
  bool HasInformation() const;

 private:
  void SetStage(Stage s);
  const bool interactive_;
  std::atomic<int> confirmCancel_{0};
  mutable std::mutex mutex_;
  Stage stage_ = Stage::None;
  std::string status_;
  std::string messageKey_;
  FileInformation info_;
  bool hasInfo_ = false;
  bool lineOpen_ = false;
  int lastPercent_ = -1;
  std::string lastElapsed_;
};

}  // namespace qv::cli
