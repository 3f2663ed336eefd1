// What the repair and save jobs do to "the window": every front end (the
// desktop window, the terminal, the tests' recording view) implements this.
// Calls come from the job thread; an implementation carries each one out
// before it returns.
#pragma once

#include <string>

#include "platform/JobContext.h"

namespace qv {

struct FileInformation;
struct JobOutcome;

enum class MessageButtons { Ok, YesNo };

class IJobView {
 public:
  virtual ~IJobView() = default;
  virtual void ShowRepairingStage() {}
  virtual void ShowReferenceStage() {}
  virtual void ShowCompletedStage() {}
  virtual void ShowSavingStage() {}
  virtual void GoHome() {}
  // The file information panel of a completed repair (filled before the
  // completed stage is shown).
  virtual void ShowFileInformation(const FileInformation& /*info*/) {}
  // The Pause button's caption: the IDS_ key of IDS_PAUSE or IDS_RESUME.
  virtual void SetPauseCaption(const std::string& /*textKey*/) {}
  // The bottom section's path label during a save ("Destination: ...").
  virtual void SetDestinationLabel(const std::string& /*text*/) {}
  // The middle section's status label.
  virtual void SetStatusText(const std::string& /*text*/) {}
  // The progress bar and percentage label (movPercent changes and the AVI
  // engine's progress message 0x800B).
  virtual void SetProgress(int /*percent*/) {}
  // A modal message of a kind (1..5) with the IDS_ keys of its text and title.
  // Returns true when the user answered Yes.
  virtual bool ShowMessage(int /*kind*/, const std::string& /*textKey*/, const std::string& /*titleKey*/,
                           MessageButtons /*buttons*/) {
    return false;
  }
  // The job thread's last call: how the repair or save ended. The stage
  // calls above have been made by then.
  virtual void JobEnded(const JobOutcome& /*outcome*/) {}
};

// The view the jobs talk to; a view that does nothing until one is set.
IJobView& CurrentJobView();
void SetCurrentJobView(IJobView* view);

// Shows a message the way every caller must: sets messageKind, shows the
// dialog, leaves the answer in dialogAnswerYes and resets messageKind to 0.
// Returns the answer.
bool ShowJobMessage(int kind, const std::string& textKey, const std::string& titleKey, MessageButtons buttons);

}  // namespace qv
