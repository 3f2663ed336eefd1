/*
 * Turns message kinds, message texts and the ends of job steps into button layouts, dialog answers
 * and job outcomes by fixed rules and tables. A layout depends on the wording shown, which is
 * compared with texts of the current language file, and not on a key. The repair job finds the row
 * for a step's end through EndEntryFor and shows its kind and text; ApplyDialogCommand writes the
 * user's choice into the shared JobState. The tables are built on first use and never change, so
 * references to their rows stay valid.
 */
#include "workflow/Messages.h"

#include "workflow/JobState.h"
#include "workflow/Localization.h"

namespace qv {

namespace {

// Lower-cases ASCII letters and the Latin-1 capitals U+00C0..U+00DE.
std::string Fold(const std::string& s) {
  std::string out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 'A' && c <= 'Z') {
      out[i] = char(c + 32);
    } else if (c == 0xC3 && i + 1 < out.size()) {
      unsigned char d = static_cast<unsigned char>(out[i + 1]);
      // In UTF-8 these capitals are C3 80 to C3 9E, with the small letters 0x20 higher: "É" (C3
      // 89) becomes "é" (C3 A9). C3 97 is the multiplication sign, which would otherwise turn into
      // the division sign, C3 B7.
      if (d >= 0x80 && d <= 0x9E && d != 0x97) out[i + 1] = char(d + 0x20);
      ++i;
    }
  }
  return out;
}

}  // namespace

bool EqualIgnoringCase(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

const std::vector<std::string>& RecognisedErrorKeys() {
  static const std::vector<std::string> keys = {"IDS_UNHEALTHY_1", "IDS_MOVERROR1", "IDS_MOVERROR2",
                                                "IDS_MOVERROR3",   "IDS_MOVERROR4", "IDS_AVIERROR1",
                                                "IDS_AVIERROR2",   "IDS_AVIERROR3", "IDS_AVIERROR5"};
  return keys;
}

bool IsRecognisedErrorText(const std::string& text) {
  // The texts are loaded anew on each call, so the comparison follows a change of language.
  for (const std::string& key : RecognisedErrorKeys())
    if (EqualIgnoringCase(text, LoadText(key))) return true;
  return false;
}

MessageLayout LayoutForMessage(int kind, const std::string& text) {
  MessageLayout layout;
  if (kind == kCloseQuestion || kind == kCancelQuestion) {
    layout.warningIcon = true;
    layout.buttons = {DialogButton::Yes, DialogButton::No};
    return layout;
  }
  // A recognised text outranks the kind: even a kDiskSpaceNotice would then get Cancel and Share,
  // and no disk space line.
  if (IsRecognisedErrorText(text)) {
    layout.buttons = {DialogButton::Cancel, DialogButton::Share};
    layout.helpLines = true;
    return layout;
  }
  layout.buttons = {DialogButton::Ok};
  layout.diskSpaceLine = kind == kDiskSpaceNotice;
  return layout;
}

bool ApplyDialogCommand(int command) {
  JobState& js = GetJobState();
  switch (command) {
    case kCommandYes:
      // The repair job's failure paths sleep for as long as this is 1, so a Yes holds them back
      // until the flag changes again.
      js.dialogAnswerYes = 1;
      break;
    case kCommandNo:
    case kCommandClose:
    case kCommandOk:
      js.dialogAnswerYes = 0;
      break;
    case kCommandShare:
    case kCommandHelpLink:
    case kCommandCloseRequest:
      break;
    default:
      // Returns before messageKind is cleared, so an unknown id changes nothing.
      return false;
  }
  js.messageKind = 0;
  return true;
}

const std::vector<CatalogueEntry>& MessageCatalogue() {
  using B = MessageButtons;
  // Some keys end in a blank; LoadText ignores it, but a direct comparison of keys would not.
  static const std::vector<CatalogueEntry> entries = {
      {"main window closed while nothing runs", 1, "IDS_CLOSE_DLG_MSG ", "IDS_CONFIRMATION", B::YesNo},
      {"Cancel pressed during a repair or a save", 2, "IDS_CANCEL_DLG_MSG ", "IDS_CONFIRMATION", B::YesNo},
      {"a repair was stopped", 3, "IDS_REPAIR_ABORTED", "IDS_INFORMATION", B::Ok},
      {"a save was stopped", 3, "IDS_SAVE_ABORTED", "IDS_INFORMATION", B::Ok},
      {"a save failed: the destination could not be written", 4, "IDS_SAVE_FAILED", "IDS_INFORMATION", B::Ok},
      {"a save completed", 3, "IDS_SAVE_COMPLETED", "IDS_INFORMATION", B::Ok},
      {"closing or going home while a repair runs", 4, "IDS_REPAIR_PROCESSING", "IDS_INFORMATION", B::Ok},
      {"closing or going home while a save runs", 4, "IDS_SAVE_PROCESSING", "IDS_INFORMATION", B::Ok},
      {"QuickTime/MP4 file cannot be opened to start a repair", 4, "IDS_MOVERROR4", "IDS_INFORMATION", B::Ok},
      {"the QuickTime/MP4 parser cannot open or position its file", 4, "IDS_MOVERROR1", "IDS_INFORMATION", B::Ok},
      {"AVI path empty", 4, "IDS_WORD5", "IDS_INFORMATION", B::Ok},
      {"AVI file cannot be opened", 4, "IDS_AVIERROR7", "IDS_INFORMATION", B::Ok},
      {"nothing could be repaired", 4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", B::YesNo},
      {"not enough free space to repair or to save", 5, "IDS_ERROR9", "IDS_INFORMATION", B::Ok},
  };
  return entries;
}

const std::vector<EndEntry>& EndTable() {
  using B = MessageButtons;
  using E = RepairEnd;
  using R = JobResult;
  const JobStep a = JobStep::Analysis, r = JobStep::Repair;
  // Kind 0 makes TellFailure return without a message and without setting jobFailed. The step
  // matters as well as the end: a FileError shows IDS_MOVERROR1 with Ok in the analysis, but
  // IDS_UNHEALTHY_1 with Yes and No in the repair.
  static const std::vector<EndEntry> entries = {
      {a, E::Written, R::None, 0, "", B::Ok},
      {a, E::Stopped, R::Cancelled, 0, "IDS_REPAIR_ABORTED", B::Ok},
      {a, E::NothingFound, R::NothingFound, kErrorNotice, "IDS_UNHEALTHY_1", B::YesNo},
      {a, E::NoSpace, R::NoSpace, kErrorNotice, "IDS_MOVERROR1", B::Ok},
      {a, E::FileError, R::FileError, kErrorNotice, "IDS_MOVERROR1", B::Ok},
      {r, E::Written, R::Repaired, 0, "", B::Ok},
      {r, E::Stopped, R::Cancelled, 0, "IDS_REPAIR_ABORTED", B::Ok},
      {r, E::NothingFound, R::NothingFound, kErrorNotice, "IDS_UNHEALTHY_1", B::YesNo},
      // A work file that could not be written for lack of room is no fault
      // of the damaged file.
      {r, E::NoSpace, R::NoSpace, kDiskSpaceNotice, "IDS_ERROR9", B::Ok},
      {r, E::FileError, R::FileError, kErrorNotice, "IDS_UNHEALTHY_1", B::YesNo},
  };
  return entries;
}

const EndEntry& EndEntryFor(JobStep step, RepairEnd end) {
  for (const EndEntry& e : EndTable())
    if (e.step == step && e.end == end) return e;
  // The first row has kind 0 and JobResult::None, so a new RepairEnd value without its own rows
  // would end a job silently.
  return EndTable().front();  // every pair is in the table
}

}  // namespace qv
