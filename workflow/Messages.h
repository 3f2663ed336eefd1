// The message dialog's rules without the dialog: which buttons and lines a
// message of a kind and text gets, how a button changes dialogAnswerYes, and
// the catalogue of every message the workflow shows.
#pragma once

#include <string>
#include <vector>

#include "engine/RepairResult.h"
#include "workflow/JobOutcome.h"
#include "workflow/JobView.h"

namespace qv {

// Kinds of message (JobState::messageKind).
enum MessageKindValue {
  kCloseQuestion = 1,
  kCancelQuestion = 2,
  kAbortedNotice = 3,
  kErrorNotice = 4,
  kDiskSpaceNotice = 5,
};

enum class DialogButton { Yes, No, Ok, Cancel, Share };

struct MessageLayout {
  bool warningIcon = false;          // kinds 1 and 2; the information circle otherwise
  std::vector<DialogButton> buttons;  // left to right
  bool helpLines = false;            // IDS_CLICK_HERE link, IDS_CLICK_HERE_1, IDS_CLICK_HERE_2
  bool diskSpaceLine = false;        // second line IDS_ERROR10
};

// The keys whose texts the dialog recognises as error reports, in the order
// they are compared.
const std::vector<std::string>& RecognisedErrorKeys();
// True when `text` equals the text of one of those keys, ignoring case.
bool IsRecognisedErrorText(const std::string& text);
// Case-insensitive equality of UTF-8 texts (ASCII and Latin-1 letters).
bool EqualIgnoringCase(const std::string& a, const std::string& b);

MessageLayout LayoutForMessage(int kind, const std::string& text);

// Dialog command ids.
enum DialogCommand {
  kCommandYes = 343,
  kCommandNo = 344,
  kCommandClose = 342,
  kCommandOk = 345,
  kCommandShare = 348,
  kCommandHelpLink = 22320,
  kCommandCloseRequest = 8,
};

// Applies a dialog command to JobState: dialogAnswerYes becomes 1 after Yes
// and 0 after No, Ok, Cancel or the close button; Share, the help link and a
// close request leave it. Every command that closes the dialog resets
// messageKind to 0. Returns true when the dialog closes.
bool ApplyDialogCommand(int command);

struct CatalogueEntry {
  const char* situation;
  int kind;
  const char* textKey;
  const char* titleKey;
  MessageButtons buttons;
};

const std::vector<CatalogueEntry>& MessageCatalogue();

// The steps of a repair job whose end the user is told of: reading the file
// chosen for analysis (the reference, or the damaged file for its own
// settings), and the engine's run.
enum class JobStep { Analysis, Repair };

// How a step's end reaches the user: the job's outcome and the message
// (kind 0: none, the stop was reported by the Cancel that asked for it).
struct EndEntry {
  JobStep step;
  RepairEnd end;
  JobResult result;
  int kind;
  const char* textKey;
  MessageButtons buttons;
};

// Every end of every step, once.
const std::vector<EndEntry>& EndTable();
const EndEntry& EndEntryFor(JobStep step, RepairEnd end);

}  // namespace qv
