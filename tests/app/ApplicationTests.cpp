// Start-up: the damaged file named on the command line, one instance per
// user, and the crash report.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <csignal>

#include "app/CMainFrame.h"
#include "app/CTarvelVideoRepairApp.h"
#include "app/CrashReport.h"
#include "app/InstanceLock.h"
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
  EXPECT_EQ(frame->size(), QSize(1025, 528));
  EXPECT_EQ(frame->CurrentStage(), CMainFrame::Stage::FileSelected);
  EXPECT_EQ(GetJobState().corruptedPath, damaged);
  EXPECT_EQ(GetJobState().isQuickTime.load(), 1);
  app.ExitInstance(0);
}

TEST_F(ApplicationTest, SecondInstanceSaysSoAndEndsWithZeroLeavingTheFirstAlone) {
  CInstanceLock first;
  ASSERT_EQ(first.Acquire(), CInstanceLock::Result::Acquired);
  EXPECT_EQ(CInstanceLock::LockPath(), home / "GlobalMutexQDX");

  QString shown;
  QTimer answer;
  answer.setInterval(5);
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown = box->text();
      box->accept();
    }
  });
  answer.start();
  CTarvelVideoRepairApp second({});
  EXPECT_FALSE(second.InitInstance());
  EXPECT_EQ(second.ExitCode(), 0);
  EXPECT_EQ(second.MainFrame(), nullptr);
  EXPECT_EQ(shown, "Tarvel Video Repair is already running in another instance");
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
