// Shared pieces of the window tests: the real main window with the real
// engines in a private home folder, a helper that answers the dialogs the
// window opens (file dialogs and messages) as a person would, and waiting for
// the window to reach a state while it keeps answering.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/CMainFrame.h"
#include "app/CMessageDlg.h"
#include "app/CXBottomSection.h"
#include "app/CXContainer.h"
#include "app/CXTopSection.h"
#include "app/WindowTexts.h"
#include "controls/CXCmdBtn.h"
#include "controls/CXStatic.h"
#include "platform/Folders.h"
#include "tests/workflow/JobTestSupport.h"

namespace qv::test {

// Holds a job thread at one point until the test lets it go.
class Gate {
 public:
  void Wait() {
    std::unique_lock lock(mutex_);
    reached_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return open_; });
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  bool Reached() {
    std::lock_guard lock(mutex_);
    return reached_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool reached_ = false;
  bool open_ = false;
};

class WindowTest : public ::testing::Test {
 protected:
  // What to do with the next dialog the window opens; returns after acting.
  using Answer = std::function<void(QDialog*)>;

  void SetUp() override {
    setenv("QV_REPAIR_HOME", home.path().c_str(), 1);
    ChooseLanguage(home / "settings.ini", std::filesystem::path(QV_SOURCE_DIR) / "resources" / "Lang", 1033);
    ClearJobState();
    ResetEnvironment();
    Environment().sleep = [](int ms) { QThread::msleep(std::min(ms, 20)); };
    QApplication::setQuitOnLastWindowClosed(false);
    CMainFrame::FolderOpener() = [this](const QString& folder) { openedFolders.push_back(folder.toStdString()); };
    frame = new CMainFrame;
    frame->show();
    answerer.setInterval(5);
    QObject::connect(&answerer, &QTimer::timeout, [this] { AnswerOpenDialog(); });
    answerer.start();
  }

  void TearDown() override {
    if (gate) gate->Open();
    answerer.stop();
    delete frame;
    ResetEnvironment();
    ClearJobState();
    unsetenv("QV_REPAIR_HOME");
  }

  // ---- answering dialogs
  void Then(Answer a) { answers.push_back(std::move(a)); }
  static Answer Choose(const std::filesystem::path& file) {
    return [file](QDialog* d) {
      auto* fd = qobject_cast<QFileDialog*>(d);
      ASSERT_NE(fd, nullptr) << "expected a file dialog";
      fd->selectFile(QString::fromStdString(file.string()));
      QMetaObject::invokeMethod(fd, "accept");
    };
  }
  static Answer CancelFileDialog() {
    return [](QDialog* d) {
      ASSERT_NE(qobject_cast<QFileDialog*>(d), nullptr) << "expected a file dialog";
      d->reject();
    };
  }
  // Presses a button of a message ("yesButton", "noButton", "okButton",
  // "cancelButton"), after `during` has looked at the world while it is open.
  Answer Press(const char* button, std::function<void()> during = {}) {
    return [this, button, during](QDialog* d) {
      auto* m = qobject_cast<CMessageDlg*>(d);
      ASSERT_NE(m, nullptr) << "expected a message";
      messages.push_back(m->Text().toStdString());
      if (during) during();
      auto* b = m->findChild<QAbstractButton*>(button);
      ASSERT_NE(b, nullptr) << "no " << button << " in: " << m->Text().toStdString();
      b->click();
    };
  }
  void AnswerOpenDialog() {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    // Dialogs live on the stack: the same address may be a new dialog.
    if (!d || !d->isVisible() || d->property("qvAnswered").toBool()) return;
    if (answers.empty()) return;  // a test looks at it itself
    d->setProperty("qvAnswered", true);
    Answer a = std::move(answers.front());
    answers.pop_front();
    a(d);
  }

  // Keeps the window (and the answerer) going until `done` holds. The cap
  // only ends a broken test; nothing is timed.
  bool WaitFor(const std::function<bool()>& done, int capSeconds = 120) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(capSeconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      QApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
    return true;
  }
  bool WaitForStage(CMainFrame::Stage s) { return WaitFor([&] { return frame->CurrentStage() == s; }); }
  bool AllAnswered() {
    return WaitFor([&] { return answers.empty(); });
  }

  // ---- the window
  CXCmdBtn* Bottom(int id) const { return frame->BottomSection()->Button(id); }
  // Clicks a button as the mouse would (and the answerer keeps answering).
  void Click(QAbstractButton* b) {
    ASSERT_TRUE(b->isVisible() && b->isEnabled()) << b->objectName().toStdString();
    QTimer::singleShot(0, b, [b] { b->click(); });
    QApplication::processEvents();
  }
  QString TitleText() const { return WidgetText(frame->TopSection()->Title()); }

  std::filesystem::path Copy(const std::filesystem::path& source, const std::string& name = {}) {
    std::filesystem::path p = home / (name.empty() ? source.filename().string() : name);
    std::filesystem::copy_file(source, p);
    return p;
  }
  // Holds the analysis of the next QuickTime/MP4 job until gate->Open().
  void HoldAnalysis() {
    gate = std::make_unique<Gate>();
    auto analyse = Environment().analyseFile;
    Gate* g = gate.get();
    Environment().analyseFile = [g, analyse] {
      g->Wait();
      return analyse();
    };
  }

  // Holds the next save's copy at its first progress report until
  // gate->Open() (the save copies instead of renaming).
  void HoldSave() {
    gate = std::make_unique<Gate>();
    Gate* g = gate.get();
    Environment().moveOptions.forceCopy = true;
    Environment().moveOptions.chunkSize = 4096;
    Environment().saveProgressObserver = [g](uint64_t, uint64_t) { g->Wait(); };
  }
  // Repairs an intact MP4 with itself: the quickest way to the completed stage.
  void RepairToCompleted() {
    ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac.mp4"))));
    Click(frame->BottomSection()->Button(CXBottomSection::kRepairId));
    ASSERT_TRUE(WaitForStage(CMainFrame::Stage::Completed));
  }

  TempDir home;
  CMainFrame* frame = nullptr;
  QTimer answerer;
  std::deque<Answer> answers;
  std::vector<std::string> messages;
  std::vector<std::string> openedFolders;
  std::unique_ptr<Gate> gate;
};

}  // namespace qv::test
