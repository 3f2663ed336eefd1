// Start-up: the damaged file named on the command line, one instance per
// user (a second start hands its file over), and the crash report.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <csignal>

#include "app/CMainFrame.h"
#include "app/CTarvelVideoRepairApp.h"
#include "app/CrashReport.h"
#include "app/CMessageDlg.h"
#include "app/InstanceLock.h"
#include "app/OpenRequests.h"
#include "controls/CXCmdBtn.h"
#include "workflow/Localization.h"
#include "tests/workflow/JobTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QV_REPAIR_HOME", home.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", home.path().c_str(), 1);
    test::ClearJobState();
    QApplication::setQuitOnLastWindowClosed(false);
  }
  void TearDown() override {
    test::ClearJobState();
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("QV_REPAIR_HOME");
  }
  test::TempDir home;
};

TEST_F(ApplicationTest, StartsAtTheFileSelectedStageForAFileOnTheCommandLine) {
  fs::path damaged = home / "clip.MP4";
  fs::copy_file(test::Fixture("h264_aac_no_moov.mp4"), damaged);
  CTarvelVideoRepairApp app({QString::fromStdString(damaged.string())});
  ASSERT_TRUE(app.InitInstance());
  CMainFrame* frame = app.MainFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->isVisible());
  // Its normal size, or what the screen has room for.
  const QRect area = frame->screen()->availableGeometry();
  EXPECT_EQ(frame->size(), QSize(qMin(1025, area.width()), qMin(528, area.height())));
  EXPECT_TRUE(area.contains(frame->geometry()));
  EXPECT_EQ(frame->CurrentStage(), CMainFrame::Stage::FileSelected);
  EXPECT_EQ(GetJobState().corruptedPath, damaged);
  EXPECT_EQ(GetJobState().isQuickTime.load(), 1);
  app.ExitInstance(0);
}

// "Open with" while the window is open: the second start hands its file to
// the running window, which takes it and comes to the front, and ends with 0.
TEST_F(ApplicationTest, SecondStartHandsItsFileToTheRunningWindow) {
  ChooseLanguage(home / "settings.ini", fs::path(QV_SOURCE_DIR) / "resources" / "Lang", 1033);
  CTarvelVideoRepairApp first({});
  ASSERT_TRUE(first.InitInstance());
  CMainFrame* frame = first.MainFrame();
  frame->showMinimized();
  // The socket is the user's alone.
  struct stat st {};
  ASSERT_EQ(::lstat(OpenRequestSocketPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u);

  fs::path other = home / "other.mp4";
  fs::copy_file(test::Fixture("h264_aac_no_moov.mp4"), other);
  CTarvelVideoRepairApp second({QString::fromStdString(other.string())});
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.MainFrame(), nullptr);
  for (int i = 0; i < 2000 && frame->CurrentStage() != CMainFrame::Stage::FileSelected; ++i)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(frame->CurrentStage(), CMainFrame::Stage::FileSelected);
  EXPECT_EQ(GetJobState().corruptedPath, other);
  EXPECT_FALSE(frame->isMinimized());
  first.ExitInstance(0);
}

// Without a running window to answer (an older one), the second start says
// so in the user's language and ends with 0, leaving the first alone.
TEST_F(ApplicationTest, SecondStartWithoutAnAnsweringWindowSaysSo) {
  ChooseLanguage(home / "settings.ini", fs::path(QV_SOURCE_DIR) / "resources" / "Lang", 1031);
  CInstanceLock first;
  ASSERT_EQ(first.Acquire(), CInstanceLock::Result::Acquired);
  EXPECT_EQ(CInstanceLock::LockPath(), home / "GlobalMutexQDX");

  QString shown;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<CMessageDlg*>(QApplication::activeModalWidget())) {
      shown = box->Text();
      box->Button(DialogButton::Ok)->click();
    }
  });
  answer.start();
  CTarvelVideoRepairApp second({});
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.MainFrame(), nullptr);
  EXPECT_EQ(shown, QString::fromUtf8("qv-repair ist bereits geöffnet."));
  // The first still holds the lock.
  CInstanceLock third;
  EXPECT_EQ(third.Acquire(), CInstanceLock::Result::HeldElsewhere);
}

TEST_F(ApplicationTest, FatalSignalLeavesACrashReport) {
  fs::path report = home / "reports" / "crash-report.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    InstallCrashHandler(report);
    raise(SIGSEGV);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The signal still ends the process as it would have.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  std::string text = test::ReadWholeFile(report);
  EXPECT_NE(text.find("signal 11 (SEGV)"), std::string::npos) << text;
  EXPECT_NE(text.find("backtrace:"), std::string::npos);
}

}  // namespace
}  // namespace qv
