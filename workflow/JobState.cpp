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
}  // namespace

IJobView& CurrentJobView() { return *g_view.load(); }
void SetCurrentJobView(IJobView* view) { g_view.store(view ? view : &g_nullView); }

bool ShowJobMessage(int kind, const std::string& textKey, const std::string& titleKey, MessageButtons buttons) {
  JobState& js = GetJobState();
  js.messageKind = kind;
  bool yes = CurrentJobView().ShowMessage(kind, textKey, titleKey, buttons);
  // Only the questions (kinds 1 and 2) have a Yes button; every other
  // message closes with Ok or Cancel, which answer No.
  yes = yes && (kind == 1 || kind == 2);
  js.dialogAnswerYes = yes ? 1 : 0;
  js.messageKind = 0;
  return yes;
}

}  // namespace qv
