// Shared pieces of the workflow tests: a view that records what the jobs do
// to it, a clean JobState, a settable clock and a private home folder.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "container/GFile.h"
#include "engine/RepairFile.h"
#include "tests/support/Process.h"
#include "workflow/FileSelection.h"
#include "workflow/JobEnvironment.h"
#include "workflow/JobOutcome.h"
#include "workflow/JobState.h"
#include "workflow/JobView.h"
#include "workflow/Localization.h"
#include "workflow/RepairJob.h"
#include "workflow/SaveJob.h"

namespace qv::test {

// Turns each stage, text and message call into one string in a single list, so a test can check
// the order as well as the presence of events. Jobs run beside the test thread, so every access to
// the lists takes the mutex.
class RecordingView : public IJobView {
 public:
  void ShowRepairingStage() override { Add("repairing"); }
  void ShowReferenceStage() override { Add("reference"); }
  void ShowCompletedStage() override { Add("completed"); }
  void ShowSavingStage() override { Add("saving"); }
  void GoHome() override { Add("home"); }
  void SetStatusText(const std::string& text) override { Add("status:" + text); }
  void SetPauseCaption(const std::string& key) override { Add("caption:" + key); }
  // No colon here: a file named a.mov is recorded as "infoa.mov".
  void ShowFileInformation(const FileInformation& info) override { Add("info" + info.fileName); }
  bool ShowMessage(int kind, const std::string& textKey, const std::string& /*titleKey*/,
                   MessageButtons /*buttons*/) override {
    std::function<void()> during;
    bool answer = false;
    {
      std::lock_guard lock(mutex_);
      events_.push_back("message:" + std::to_string(kind) + ":" + textKey);
      // Answers are used up in the order they were queued. With none left the message is answered
      // with false.
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      during = whileShown_;
    }
    // Called on a copy after the lock is released, so the callback may use this view without
    // deadlocking on the mutex. The answer was taken before, so one queued by the callback serves
    // the next message.
    if (during) during();
    return answer;
  }

  // Outcomes are kept apart from the events: every job ends with one.
  void JobEnded(const JobOutcome& outcome) override {
    std::lock_guard lock(mutex_);
    outcomes_.push_back(outcome);
  }
  std::vector<JobOutcome> Outcomes() const {
    std::lock_guard lock(mutex_);
    return outcomes_;
  }

  void Answer(bool yes) {
    std::lock_guard lock(mutex_);
    answers_.push_back(yes);
  }
  void WhileShown(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    whileShown_ = std::move(f);
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool Has(const std::string& e) const {
    // Events() returns a copy, so the loop runs without the lock while a job may go on adding
    // events.
    for (const auto& x : Events())
      if (x == e) return true;
    return false;
  }
  std::string Last() const {
    auto e = Events();
    return e.empty() ? "" : e.back();
  }

 private:
  void Add(const std::string& e) {
    std::lock_guard lock(mutex_);
    events_.push_back(e);
  }
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<JobOutcome> outcomes_;
  std::deque<bool> answers_;
  std::function<void()> whileShown_;
};

inline void ClearJobState() { ResetJobState(); }

// Every workflow test runs with its own home folder (settings.ini, $tp),
// English texts, a clock that only moves when told, no waiting, and plenty
// of free space unless a case says otherwise.
class JobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REPAIR_HOME", home.path().c_str(), 1);
    ChooseLanguage(home / "settings.ini", std::filesystem::path(QV_SOURCE_DIR) / "resources" / "Lang", 1033);
    ClearJobState();
    // Reset first, then replace single hooks, so whatever is not set below keeps its default.
    ResetEnvironment();
    JobEnvironment& env = Environment();
    // The hooks capture this, so they must not outlive the test object; TearDown resets them.
    env.now = [this] { return clock.load(); };
    env.sleep = [](int) {};
    env.availableBytes = [this](const std::filesystem::path&) { return available.load(); };
    env.totalFreeBytes = [this](const std::filesystem::path&) { return totalFree.load(); };
    SetCurrentJobView(&view);
  }
  void TearDown() override {
    // The jobs have to end before anything else is undone, because a running one may still use the
    // view, the hooks and the home folder.
    WaitForRepairJob();
    WaitForSaveJob();
    SetCurrentJobView(nullptr);
    ResetEnvironment();
    ClearJobState();
    unsetenv("QV_REPAIR_HOME");
  }
  std::filesystem::path MakeFile(const std::string& name, size_t bytes) {
    std::filesystem::path p = home / name;
    // Just filler with no container structure: good for tests of sizes and paths, not for a real
    // parser.
    std::ofstream(p, std::ios::binary) << std::string(bytes, 'x');
    return p;
  }

  TempDir home;
  RecordingView view;
  // Atomic because the hooks may read these from a job's thread while the test changes them.
  std::atomic<int64_t> clock{1000};
  // 2^40 bytes, which is 1 TiB.
  std::atomic<int64_t> available{int64_t(1) << 40};
  std::atomic<int64_t> totalFree{int64_t(1) << 40};
};

}  // namespace qv::test
