// What a person trusts the window with: keys never throw work away, a
// repaired video is discarded only on the user's word and kept after a
// stopped or failed save, a failed repair keeps its damaged file, the
// language is remembered, numbers follow it, and a stopping signal ends a
// running job without leaving work files.
#include <signal.h>

#include <QRegularExpression>
#include <QTest>

#include <fstream>

#include "app/StopSignals.h"
#include "controls/CButtonST.h"
#include "platform/Profile.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Media.h"
#include "workflow/JobControl.h"
#include "workflow/Localization.h"
#include "workflow/Messages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::WindowTest;
using Stage = CMainFrame::Stage;
using B = CXBottomSection;

class KeepingWorkTest : public WindowTest {
 protected:
  void Activate() {
    QApplication::setActiveWindow(frame);
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == frame; }));
  }
  // A key as the user presses it: to whatever has the focus.
  void Key(Qt::Key key) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : frame, key);
    QApplication::processEvents();
  }
  // Answers a file dialog with Cancel and notes that it came.
  Answer NoteAndCancelFileDialog(int* seen) {
    return [seen](QDialog* d) {
      ASSERT_NE(qobject_cast<QFileDialog*>(d), nullptr) << "expected a file dialog";
      ++*seen;
      d->reject();
    };
  }
  fs::path Repaired() const { return WorkFolder() / "Repaired.mov"; }
};

// Enter and Space act on the stage's main button, never on one that goes
// home: at the start Add file, with a file Repair, after a repair Save.
TEST_F(KeepingWorkTest, EnterAndSpaceAlwaysPressTheStagesMainButton) {
  Activate();
  int fileDialogs = 0;
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
    Then(NoteAndCancelFileDialog(&fileDialogs));
    Key(key);
    ASSERT_TRUE(AllAnswered());
  }
  EXPECT_EQ(fileDialogs, 2);  // Add file, twice
  EXPECT_EQ(frame->CurrentStage(), Stage::Home);

  // As "qv-repair clip.mp4" starts: the file is selected, Enter repairs.
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac.mp4"))));
  Activate();
  EXPECT_TRUE(Bottom(B::kRepairId)->ShowsFocus());
  Key(Qt::Key_Return);
  ASSERT_TRUE(WaitForStage(Stage::Completed));

  // After the repair Enter is Save: the dialog comes, the video stays.
  Activate();
  EXPECT_TRUE(Bottom(B::kSaveId)->ShowsFocus());
  Then(NoteAndCancelFileDialog(&fileDialogs));
  Key(Qt::Key_Return);
  ASSERT_TRUE(AllAnswered());
  EXPECT_EQ(fileDialogs, 3);
  EXPECT_EQ(frame->CurrentStage(), Stage::Completed);
  EXPECT_TRUE(fs::exists(Repaired()));
  Activate();
  EXPECT_TRUE(Bottom(B::kSaveId)->hasFocus());
  // The logo is for the mouse: Tab never lands on a second "Home".
  EXPECT_EQ(frame->TitleButton(CMainFrame::kLogoId)->focusPolicy(), Qt::NoFocus);
}

// Escape is Back where nothing is lost; after a repair it does nothing.
TEST_F(KeepingWorkTest, EscapeGoesBackOnlyWhereNothingIsLost) {
  Activate();
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac.mp4"), "first.mp4")));
  Key(Qt::Key_Escape);
  EXPECT_EQ(frame->CurrentStage(), Stage::Home);
  RepairToCompleted();
  Activate();
  Key(Qt::Key_Escape);
  EXPECT_EQ(frame->CurrentStage(), Stage::Completed);
  EXPECT_TRUE(fs::exists(Repaired()));
}

// The close question starts on No with its focus ring shown; Tab to Yes
// and Enter answers Yes.
TEST_F(KeepingWorkTest, EnterAnswersWithTheButtonThatHasTheFocus) {
  Activate();
  bool startedOnNo = false;
  Then([&](QDialog* d) {
    auto* m = qobject_cast<CMessageDlg*>(d);
    ASSERT_NE(m, nullptr);
    QApplication::setActiveWindow(m);
    ASSERT_TRUE(WaitFor([&] { return QApplication::focusWidget() != nullptr; }));
    CXCmdBtn* no = m->Button(DialogButton::No);
    CXCmdBtn* yes = m->Button(DialogButton::Yes);
    startedOnNo = no->ShowsFocus();
    for (int i = 0; i < 6 && !yes->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_TRUE(yes->ShowsFocus());
    QTest::keyClick(yes, Qt::Key_Return);
  });
  QTimer::singleShot(0, frame, &QWidget::close);
  ASSERT_TRUE(AllAnswered());
  EXPECT_TRUE(startedOnNo);
  EXPECT_TRUE(WaitFor([&] { return !frame->isVisible(); }));
}

// Home and close ask before a repaired video that was not saved is
// discarded; No keeps it, Yes removes it.
TEST_F(KeepingWorkTest, AnUnsavedRepairIsDiscardedOnlyOnTheUsersWord) {
  RepairToCompleted();
  for (int id : {CMainFrame::kHomeButtonId, CMainFrame::kLogoId}) {
    Then(Press("noButton"));
    Click(frame->TitleButton(id));
    ASSERT_TRUE(AllAnswered());
    EXPECT_EQ(messages.back(), Text("IDS_DISCARD_REPAIRED").toStdString());
    EXPECT_EQ(frame->CurrentStage(), Stage::Completed);
  }
  Then(Press("noButton"));
  Click(Bottom(B::kHomeId));
  ASSERT_TRUE(AllAnswered());
  Then(Press("noButton"));
  EXPECT_FALSE(frame->close());
  EXPECT_EQ(messages.back(), Text("IDS_DISCARD_REPAIRED").toStdString());
  EXPECT_TRUE(fs::exists(Repaired()));

  Then(Press("yesButton"));
  Click(Bottom(B::kHomeId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::Home));
  EXPECT_FALSE(fs::exists(Repaired()));
}

// A save that fails says what failed and where, and the repaired video
// stays for another try, which then succeeds under the default name.
TEST_F(KeepingWorkTest, AFailedSaveSaysWhereAndKeepsTheRepairedVideo) {
  const fs::path damaged = Copy(test::Fixture("h264_aac.mp4"), "clip.mp4");
  ASSERT_TRUE(frame->OpenDamagedFile(damaged));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  std::ofstream(home / "not-a-folder") << "x";
  const fs::path unwritable = home / "not-a-folder" / "saved.mov";
  Then(Choose(unwritable));
  Then(Press("okButton"));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_TRUE(QString::fromStdString(messages.back()).startsWith(Text("IDS_SAVE_FAILED") + "\n" +
                                                                 QString::fromStdString(unwritable.string())))
      << messages.back();
  EXPECT_TRUE(fs::exists(Repaired()));

  // The save dialog offers "<name>_repaired.mov" beside the damaged file.
  QString offered;
  Then([&](QDialog* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(fd, nullptr);
    ASSERT_FALSE(fd->selectedFiles().isEmpty());
    offered = fd->selectedFiles().first();
    QMetaObject::invokeMethod(fd, "accept");
  });
  Then(Press("okButton"));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::Home));
  EXPECT_EQ(offered, QString::fromStdString((home / "clip_repaired.mov").string()));
  EXPECT_EQ(test::DecodeErrors(home / "clip_repaired.mov"), "");
}

// A repair that finds nothing says so and keeps the damaged file selected.
TEST_F(KeepingWorkTest, AFailedRepairKeepsTheDamagedFileSelected) {
  const fs::path damaged = Copy(test::Fixture("h264_aac_no_moov.mp4"));
  const fs::path notHealthy = Copy(damaged, "not-healthy.mp4");
  ASSERT_TRUE(frame->OpenDamagedFile(damaged));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  frame->SelectReference(notHealthy);
  Then(Press("cancelButton"));  // "The video could not be repaired."
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::FileSelected));
  ASSERT_TRUE(WaitFor([] { return !RepairJobRunning(); }));
  EXPECT_EQ(messages.back(), Text("IDS_UNHEALTHY_1").toStdString());
  EXPECT_EQ(GetJobState().corruptedPath, damaged);
  EXPECT_TRUE(Bottom(B::kRepairId)->isEnabled());
}

// Files that cannot be repaired are refused at once, with a word.
TEST_F(KeepingWorkTest, AMissingOrEmptyFileIsRefusedWithAWord) {
  const fs::path empty = home / "empty.mp4";
  std::ofstream{empty};
  const struct {
    fs::path file;
    const char* key;
    const char* button;
  } cases[] = {{home / "missing.mp4", "IDS_MOVERROR4", "cancelButton"}, {empty, "IDS_EMPTY_FILE", "okButton"}};
  for (const auto& c : cases) {
    Then(Press(c.button));
    EXPECT_FALSE(frame->OpenDamagedFile(c.file));
    ASSERT_TRUE(AllAnswered());
    EXPECT_EQ(messages.back(), (Text(c.key) + "\n" + QString::fromStdString(c.file.string())).toStdString());
    EXPECT_EQ(frame->CurrentStage(), Stage::Home);
  }
}

// The language chosen in the menu is the language of the next start, and
// the file information writes its numbers as that language does.
TEST_F(KeepingWorkTest, TheLanguageIsRememberedAndNumbersFollowIt) {
  frame->SelectLanguage(2);  // Deutsch
  EXPECT_EQ(ReadProfileString(home / "settings.ini", kTextSection, "IDS_LANGUAGE"), "German");
  // Qt's own dialogs speak it too.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
  delete frame;
  ChooseLanguage(home / "settings.ini", fs::path(QV_SOURCE_DIR) / "resources" / "Lang", 1033);
  frame = new CMainFrame;
  frame->show();
  EXPECT_EQ(TitleText(), "Wählen Sie ein Video zur Reparatur");
  EXPECT_EQ(frame->TitleButton(CMainFrame::kCloseId)->accessibleName(), "Schließen");
  RepairToCompleted();
  const QString size = WidgetText(frame->MiddleSection()->InfoValue(1));
  EXPECT_TRUE(size.contains(QRegularExpression("^: \\d+,\\d\\d MB$"))) << size.toStdString();
  EXPECT_EQ(WidgetText(frame->MiddleSection()->InfoValue(4)), ": 25,00 fps");
  EXPECT_TRUE(WidgetText(frame->BottomSection()->CorruptedLabel()).startsWith("Beschädigte Datei: "));
  frame->SelectLanguage(0);
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
}

// The Add file dialog opens where the last damaged file came from.
TEST_F(KeepingWorkTest, AddFileRemembersTheLastFolder) {
  const fs::path folder = home / "card";
  fs::create_directories(folder);
  const fs::path damaged = folder / "clip.mp4";
  fs::copy_file(test::Fixture("h264_aac.mp4"), damaged);
  Then(Choose(damaged));
  Click(frame->MiddleSection()->AddFileButton());
  ASSERT_TRUE(WaitForStage(Stage::FileSelected));
  Click(Bottom(B::kBackId));
  QString opened;
  Then([&](QDialog* d) {
    auto* fd = qobject_cast<QFileDialog*>(d);
    ASSERT_NE(fd, nullptr);
    opened = fd->directory().absolutePath();
    d->reject();
  });
  Click(frame->MiddleSection()->AddFileButton());
  ASSERT_TRUE(AllAnswered());
  EXPECT_EQ(opened, QString::fromStdString(folder.string()));
}

// An AVI's frame rate is told in frames per second.
TEST_F(KeepingWorkTest, AviFrameRateIsShownInFramesPerSecond) {
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(fs::path(QV_SOURCE_DIR) / "resources" / "samples" / "damaged.avi")));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_EQ(WidgetText(frame->MiddleSection()->InfoValue(4)), ": 25.00 fps");  // ffprobe: 25/1
}

// SIGTERM (a logout) during a repair or a save: the job stops without a
// question, no work file and no partial copy is left, and the program ends
// with 128 + 15.
class StopSignalTest : public KeepingWorkTest {
 protected:
  void SetUp() override {
    KeepingWorkTest::SetUp();
    oldQuitter = CMainFrame::Quitter();
    CMainFrame::Quitter() = [this](int code) { exitCode = code; };
    stopSignals = std::make_unique<CStopSignals>([this](int s) { frame->StopForSignal(s); });
  }
  void TearDown() override {
    stopSignals.reset();
    CMainFrame::Quitter() = oldQuitter;
    KeepingWorkTest::TearDown();
  }
  std::function<void(int)> oldQuitter;
  std::unique_ptr<CStopSignals> stopSignals;
  int exitCode = -1;
};

TEST_F(StopSignalTest, SigtermDuringARepairStopsItAndLeavesNoWorkFile) {
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac_no_moov.mp4"))));
  frame->SelectReference(Copy(test::Fixture("h264_aac.mp4")));
  HoldAnalysis();
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  ::kill(::getpid(), SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return GetJobState().cancelRequested.load() == 1; }));
  gate->Open();
  ASSERT_TRUE(WaitFor([&] { return exitCode != -1; }));
  EXPECT_EQ(exitCode, 128 + SIGTERM);
  EXPECT_FALSE(RepairJobRunning());
  EXPECT_FALSE(fs::exists(Repaired()));
  EXPECT_TRUE(messages.empty());  // nobody was asked
}

TEST_F(StopSignalTest, SigtermDuringASaveLeavesNeitherPartialCopyNorWorkFile) {
  RepairToCompleted();
  HoldSave();
  fs::path out = home / "out";
  fs::create_directories(out);
  Then(Choose(out / "saved.mov"));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  ::kill(::getpid(), SIGTERM);
  ASSERT_TRUE(WaitFor([&] { return GetJobState().saveContinue.load() == 0; }));
  gate->Open();
  ASSERT_TRUE(WaitFor([&] { return exitCode != -1; }));
  EXPECT_EQ(exitCode, 128 + SIGTERM);
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_FALSE(fs::exists(Repaired()));
}

}  // namespace
}  // namespace qv
