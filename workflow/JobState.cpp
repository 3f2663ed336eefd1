#include "workflow/JobState.h"

#include <memory>
#include <mutex>

#include "platform/Profile.h"
#include "workflow/JobView.h"

namespace qv {

JobState& GetJobState() {
  static JobState state;
  return state;
}

void ResetJobState() {
  JobState& js = GetJobState();
  std::destroy_at(&js);
  std::construct_at(&js);
}

namespace {
IJobView g_nullView;
std::atomic<IJobView*> g_view{&g_nullView};
std::mutex g_keyMutex;
std::string g_lastKey;
}  // namespace

IJobView& CurrentJobView() { return *g_view.load(); }
void SetCurrentJobView(IJobView* view) { g_view.store(view ? view : &g_nullView); }

bool ShowJobMessage(int kind, const std::string& textKey, const std::string& titleKey, MessageButtons buttons) {
  JobState& js = GetJobState();
  if (kind != 1 && kind != 2) {
    std::lock_guard lock(g_keyMutex);
    g_lastKey = Trim(textKey);
  }
  js.messageKind = kind;
  bool yes = CurrentJobView().ShowMessage(kind, textKey, titleKey, buttons);
  // Only the questions (kinds 1 and 2) have a Yes button; every other
  // message closes with Ok or Cancel, which answer No.
  yes = yes && (kind == 1 || kind == 2);
  js.dialogAnswerYes = yes ? 1 : 0;
  js.messageKind = 0;
  return yes;
}

std::string LastJobMessageKey() {
  std::lock_guard lock(g_keyMutex);
  return g_lastKey;
}

void ClearLastJobMessageKey() {
  std::lock_guard lock(g_keyMutex);
  g_lastKey.clear();
}

}  // namespace qv
