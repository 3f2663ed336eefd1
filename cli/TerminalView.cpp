/*
 * Turns the job's callbacks into lines on stderr. Stages, statuses and messages end in Say, while
 * ShowProgress draws its own line and, on a terminal, leaves it open for the next redraw. Both
 * work under mutex_, which guards the open-line flag and the last progress shown. Say takes that
 * mutex itself, so no caller may hold it.
 */
#include "cli/TerminalView.h"

#include <unistd.h>

#include <cstdio>

#include "cli/Texts.h"

#include "workflow/Localization.h"
#include "workflow/Messages.h"

namespace qv::cli {

TerminalView::TerminalView(bool interactive) : interactive_(interactive) {}

void TerminalView::JobEnded(const JobOutcome&) {
  // Set before the byte is written, so a follower woken by it already sees the job as ended.
  jobEnded_ = true;
  if (wakeFd_ < 0) return;
  const char wake = 2;
  ssize_t ignored = ::write(wakeFd_, &wake, 1);
  (void)ignored;
}

void TerminalView::ShowRepairingStage() {
  Say(Text("IDS_REPAIRING_VIDEO"));
  Say(Text(SelectionIsQuickTime() ? "IDS_PLEASE_WAIT_ANALYSING" : "IDS_PLEASE_WAIT"));
}

void TerminalView::ShowReferenceStage() {
  Say(Text("IDS_SELECT_REFERNCE_HEADER"));
  Say(Text("IDS_SELECT_REFERENCE"));
}

void TerminalView::ShowCompletedStage() {
  Say(Text("IDS_REPAIRED_DETAILS"));
}

void TerminalView::ShowSavingStage() {
  Say(Text("IDS_SAVING_VIDEO"));
  Say(Text("IDS_PLEASE_WAIT_SAVING"));
}

void TerminalView::SetStatusText(const std::string& text) {
  {
    std::lock_guard lock(mutex_);
    status_ = text;
  }
  // Called after the block above has released mutex_, which is not recursive.
  Say(text);
}

void TerminalView::SetDestinationLabel(const std::string& text) { Say(text); }

bool TerminalView::ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                               MessageButtons /*buttons*/) {
  std::string line = Text(titleKey) + ": " + Text(textKey);
  if (kind == kDiskSpaceNotice) line += " " + Text("IDS_ERROR10");
  if (kind == kCancelQuestion) {
    // Read once, so the printed answer and the returned one agree: 0 prints No and returns false,
    // 1 prints Yes and returns true, 2 prints nothing and returns true.
    const int answer = confirmCancel_.load();
    // A stop asked for by a signal other than Ctrl-C has no one to answer.
    if (answer != kConfirmedQuietly) Say(Text(textKey) + " " + Text(answer ? "IDS_YES" : "IDS_NO"));
    return answer != 0;
  }
  Say(line);
  return false;
}

void TerminalView::ShowProgress(int percent, const std::string& elapsed) {
  std::lock_guard lock(mutex_);
  // Off a terminal, 37 then 40 prints again, 40 then 45 does not. The test for a negative last
  // value is needed because -1 / 10 is 0 in C++, which would swallow a first value below 10.
  if (interactive_) {
    if (percent == lastPercent_ && elapsed == lastElapsed_) return;
  } else if (lastPercent_ >= 0 && percent / 10 == lastPercent_ / 10) {
    return;  // plain lines: one for each tenth
  }
  lastPercent_ = percent;
  lastElapsed_ = elapsed;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%3d%%", percent);
  std::string text = std::string(buf) + "  " + Text("IDS_ELAPSED_TIME") + elapsed;
  if (interactive_) {
    // Back to the line's start and erase to its end, so a shorter text leaves nothing of the
    // longer one before it.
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
  // After other text the next progress is drawn again, even with unchanged values.
  lastPercent_ = -1;
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace qv::cli
