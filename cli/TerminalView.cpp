#include "cli/TerminalView.h"

#include <cstdio>

#include "workflow/JobState.h"
#include "workflow/Localization.h"
#include "workflow/Messages.h"

namespace qv::cli {

namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(' ');
  size_t e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A text of the language file, or the key itself when the file lacks it, so
// that a message is never blank on a terminal.
std::string Text(const std::string& key) {
  std::string t = LoadText(key);
  return t.empty() ? Trim(key) : t;
}

}  // namespace

TerminalView::TerminalView(bool interactive) : interactive_(interactive) {}

void TerminalView::SetStage(Stage s) {
  std::lock_guard lock(mutex_);
  stage_ = s;
}

void TerminalView::ShowRepairingStage() {
  SetStage(Stage::Repairing);
  Say(Text("IDS_REPAIRING_VIDEO"));
  Say(Text(GetJobState().isQuickTime.load() == 1 ? "IDS_PLEASE_WAIT_ANALYSING" : "IDS_PLEASE_WAIT"));
}

void TerminalView::ShowReferenceStage() {
  SetStage(Stage::Reference);
  Say(Text("IDS_SELECT_REFERNCE_HEADER"));
  Say(Text("IDS_SELECT_REFERENCE"));
}

void TerminalView::ShowCompletedStage() {
  SetStage(Stage::Completed);
  Say(Text("IDS_REPAIRED_DETAILS"));
}

void TerminalView::ShowSavingStage() {
  SetStage(Stage::Saving);
  Say(Text("IDS_SAVING_VIDEO"));
  Say(Text("IDS_PLEASE_WAIT_SAVING"));
}

void TerminalView::GoHome() {
  std::lock_guard lock(mutex_);
  // The completed stage stays the outcome of a job that the front end saves.
  if (stage_ != Stage::Completed) stage_ = Stage::Home;
}

void TerminalView::SetStatusText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    status_ = text;
  }
  Say(text);
}

void TerminalView::SetDestinationLabel(const std::string& text) { Say(text); }

void TerminalView::ShowFileInformation(const FileInformation& info) {
  std::lock_guard lock(mutex_);
  info_ = info;
  hasInfo_ = true;
}

bool TerminalView::ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                               MessageButtons buttons) {
  {
    std::lock_guard lock(mutex_);
    if (kind != kCancelQuestion && (messageKey_.empty() || kind == kAbortedNotice)) messageKey_ = Trim(textKey);
  }
  std::string line = Text(titleKey) + ": " + Text(textKey);
  if (kind == kDiskSpaceNotice) line += " " + Text("IDS_ERROR10");
  if (kind == kCancelQuestion) {
    bool yes = confirmCancel_.load() == 1;
    Say(Text(textKey) + " " + Text(yes ? "IDS_YES" : "IDS_NO"));
    return yes;
  }
  Say(line);
  return false;
}

void TerminalView::ShowProgress(int percent, const std::string& elapsed) {
  std::lock_guard lock(mutex_);
  if (interactive_) {
    if (percent == lastPercent_ && elapsed == lastElapsed_) return;
  } else if (lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10) {
    return;  // plain lines: one for each tenth
  }
  lastPercent_ = percent;
  lastElapsed_ = elapsed;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3d%%", percent);
  std::string text = std::string(buf) + "  " + LoadText("IDS_ELAPSED_TIME") + elapsed;
  if (interactive_) {
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    lineOpen_ = true;
  } else {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  std::fflush(stderr);
}

void TerminalView::EndProgressLine() {
  std::lock_guard lock(mutex_);
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
  lastPercent_ = -1;
}

void TerminalView::Say(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (lineOpen_) std::fputc('\n', stderr);
  lineOpen_ = false;
  lastPercent_ = -1;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

void TerminalView::BeginFile() {
  std::lock_guard lock(mutex_);
  stage_ = Stage::None;
  messageKey_.clear();
  info_ = {};
  hasInfo_ = false;
}

Stage TerminalView::LastStage() const {
  std::lock_guard lock(mutex_);
  return stage_;
}

std::string TerminalView::LastMessageKey() const {
  std::lock_guard lock(mutex_);
  return messageKey_;
}

FileInformation TerminalView::Information() const {
  std::lock_guard lock(mutex_);
  return info_;
}

bool TerminalView::HasInformation() const {
  std::lock_guard lock(mutex_);
  return hasInfo_;
}

}  // namespace qv::cli
