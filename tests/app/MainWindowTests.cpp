// The main window driven as a person would, with the real engines on the
// committed fixtures; the repaired files are judged by ffmpeg.
#include <QDragEnterEvent>
#include <QScreen>
#include <QTest>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "app/ExternalPrograms.h"
#include "controls/CButtonST.h"
#include "controls/CHyperLink.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/Media.h"
#include "workflow/JobControl.h"
#include "workflow/Messages.h"
#include "platform/Profile.h"

#include <fstream>
#include <set>

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::WindowTest;
using Stage = CMainFrame::Stage;
using B = CXBottomSection;

// The visible direct children of a section, by object name.
std::set<std::string> Visible(QWidget* section) {
  // Only direct children count, so the inner parts of a section's controls don't show up in the
  // expected lists. A set makes the comparison independent of creation order. isVisible() also
  // needs every parent to be shown, so a section of a hidden window gives an empty set.
  std::set<std::string> names;
  for (QWidget* w : section->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (w->isVisible()) names.insert(w->objectName().toStdString());
  return names;
}

TEST_F(WindowTest, OpensAt1025By528WithoutSystemCaptionAtHome) {
  EXPECT_EQ(frame->size(), QSize(1025, 528));
  EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(frame->CurrentStage(), Stage::Home);
  EXPECT_EQ(TitleText(), Text("IDS_SELECT_VIDEO"));
  EXPECT_EQ(Visible(frame->BottomSection()), (std::set<std::string>{"hint"}));
  EXPECT_EQ(Visible(frame->MiddleSection()), (std::set<std::string>{"addFile"}));
  EXPECT_EQ(frame->MiddleSection()->CurrentPicture(), CXContainer::Picture::Idle);
  // These buttons are checked for the name a screen reader speaks. The id streamed at the end
  // tells which button failed, since the loop body is the same for all six.
  for (int id : {CMainFrame::kCloseId, CMainFrame::kMaximizeId, CMainFrame::kMinimizeId, CMainFrame::kMenuButtonId,
                 CMainFrame::kHelpButtonId, CMainFrame::kHomeButtonId})
    EXPECT_FALSE(frame->TitleButton(id)->accessibleName().isEmpty()) << id;
  // A plain separator has no text, so adding one to the help menu would fail here.
  for (QAction* a : frame->HelpMenu()->actions()) EXPECT_FALSE(a->text().isEmpty());
}

// MP4 without movie header -> reference needed -> reference -> repairing ->
// completed -> saved; the saved file decodes cleanly and the input is as it was.
TEST_F(WindowTest, Mp4RoadFromHomeToSaved) {
  fs::path damaged = Copy(test::Fixture("h264_aac_no_moov.mp4"));
  fs::path good = Copy(test::Fixture("h264_aac.mp4"));
  // Read before the window sees the file, so that the comparison at the end proves that neither
  // the repair nor the save wrote to the input.
  const std::string original = test::ReadWholeFile(damaged);

  // The answer is set up before the click, because the dialog appears as a result of it.
  Then(Choose(damaged));
  Click(frame->MiddleSection()->AddFileButton());
  ASSERT_TRUE(WaitForStage(Stage::FileSelected));
  // The expected text comes from ShortPathLabel itself, so this checks the prefix and the limit of
  // 60, not the shortening. SelectionLabelShortensFromSixtyCharacters checks that with literal
  // numbers.
  EXPECT_EQ(WidgetText(frame->BottomSection()->CorruptedLabel()),
            QString::fromStdString(ShortPathLabel("Corrupted File: ", damaged.string(), 60)));
  EXPECT_EQ(Visible(frame->BottomSection()), (std::set<std::string>{"fileSelected", "corrupted", "repair", "back"}));
  // For a QuickTime/MP4 file the Add file button goes away once a file is selected; for an AVI it
  // stays, see AviRoadNeedsNoReference.
  EXPECT_FALSE(frame->MiddleSection()->AddFileButton()->isVisible());

  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  EXPECT_EQ(TitleText(), Text("IDS_SELECT_REFERNCE_HEADER"));
  EXPECT_EQ(WidgetText(frame->BottomSection()->ReferenceLabel()), Text("IDS_SELECT_REFERENCE"));
  EXPECT_FALSE(Bottom(B::kRepairId)->isEnabled());
  // The explanation of a healthy file is a web page: offered with a browser.
  std::set<std::string> reference{"reference"};
  // What the machine offers decides whether the link is shown, so the expected set is built at run
  // time. A fixed set would fail on a machine without a desktop opener.
  if (DesktopOpenerAvailable()) reference.insert("whyHealthy");
  EXPECT_EQ(Visible(frame->MiddleSection()), reference);

  Then(Choose(good));
  Click(frame->MiddleSection()->ReferenceButton());
  // Choosing a reference doesn't change the stage, so there is no stage to wait for. The Repair
  // button turning enabled is the sign that the choice was taken.
  ASSERT_TRUE(WaitFor([&] { return Bottom(B::kRepairId)->isEnabled(); }));
  EXPECT_EQ(WidgetText(frame->BottomSection()->ReferenceLabel()),
            QString::fromStdString(ShortPathLabel("Healthy File: ", good.string(), 62)));

  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_EQ(TitleText(), Text("IDS_REPAIRED_DETAILS"));
  CXContainer* m = frame->MiddleSection();
  EXPECT_EQ(WidgetText(m->InfoValue(0)), ": h264_aac_no_moov.mp4");
  EXPECT_EQ(WidgetText(m->InfoValue(2)), ": 2");
  EXPECT_EQ(WidgetText(m->InfoValue(3)), ": AVC1");
  EXPECT_EQ(WidgetText(m->InfoValue(4)), ": 25.00 fps");
  EXPECT_EQ(WidgetText(m->InfoValue(5)), ": 00:00:03");
  // Only the unit of the size is checked, so a repaired file that differs by a few bytes doesn't
  // break the test.
  EXPECT_TRUE(WidgetText(m->InfoValue(1)).endsWith(" MB"));
  EXPECT_FALSE(m->InfoNote()->isVisible());
  std::set<std::string> completed{"home", "save"};
  // Preview and the report controls depend on programs of the machine, so they are expected only
  // where the same checks find them.
  if (PreviewAvailable()) completed.insert("preview");
  if (ReportToolAvailable()) completed.insert({"unable", "report"});
  EXPECT_EQ(Visible(frame->BottomSection()), completed);
  // Kept only to compare addresses after the save. It must not be dereferenced then, because the
  // window has put new sections in place of the old ones.
  CXTopSection* topBefore = frame->TopSection();

  fs::path saved = home / "saved.mov";
  // Answers are used in the order they are queued: first the file dialog, then the message that
  // the save is done. Swapped, each would meet the wrong dialog.
  Then(Choose(saved));
  Then(Press("okButton"));  // "The repaired video has been saved."
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(AllAnswered());
  EXPECT_EQ(messages.back(), Text("IDS_SAVE_COMPLETED").toStdString());
  // A second later the window is home again, with new sections.
  ASSERT_TRUE(WaitForStage(Stage::Home));
  EXPECT_NE(frame->TopSection(), topBefore);
  // Comparing the whole list shows that the folder of the saved file was opened, and opened just
  // once.
  EXPECT_EQ(openedFolders, std::vector<std::string>{home.path().string()});

  EXPECT_EQ(test::DecodeErrors(saved), "");
  EXPECT_EQ(test::ReadWholeFile(damaged), original);
  // The saved copy is checked first, then that the work file is gone: once the video is saved and
  // the window is home, nothing may stay in the work folder.
  EXPECT_FALSE(fs::exists(WorkFolder() / "Repaired.mov"));
}

// A repair that kept less than half of the damaged file's media says so
// under the repaired file's details (a whole one does not, above).
TEST_F(WindowTest, SmallShareIsNotedUnderTheDetails) {
  const fs::path good = Copy(test::Fixture("h264_aac.mp4"));
  const fs::path damaged = Copy(good, "damaged.mp4");
  // Both offsets are taken while the file is still whole, because the moov can't be found once it
  // is removed. The mdat offset stays valid since the mdat comes first.
  const auto mdat = test::FindAtom(damaged, "mdat"), moov = test::FindAtom(damaged, "moov");
  // The order matters for the arithmetic below: the offsets are unsigned, so a moov in front of
  // the mdat would make the difference wrap to a huge number.
  ASSERT_TRUE(mdat && moov && *mdat < *moov);
  ASSERT_TRUE(test::RemoveMoov(damaged));
  // Keeps the first three tenths of the stretch from mdat to moov and zeroes the rest. With mdat
  // at 40 and moov at 10040, from is 40 + 10000 * 3 / 10 = 3040, and 7000 bytes are cleared. Three
  // tenths lies well below the half at which the note appears. Multiplying before dividing keeps
  // the integer result exact to the byte.
  const uint64_t from = *mdat + (*moov - *mdat) * 3 / 10;
  ASSERT_TRUE(test::ZeroRange(damaged, from, *moov - from));

  ASSERT_TRUE(frame->OpenDamagedFile(damaged));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  Then(Choose(good));
  Click(frame->MiddleSection()->ReferenceButton());
  ASSERT_TRUE(WaitFor([&] { return Bottom(B::kRepairId)->isEnabled(); }));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  CXStatic* note = frame->MiddleSection()->InfoNote();
  EXPECT_TRUE(note->isVisible());
  // Only the start of the text and the opening bracket are fixed. What follows in the brackets
  // depends on how much was recovered, so it is left open and printed on failure.
  EXPECT_TRUE(WidgetText(note).startsWith(Text("IDS_SMALL_SHARE") + " (")) << WidgetText(note).toStdString();
}

// A recording that carries its own settings offers a repair without a
// reference at the reference stage, which goes to the completed stage.
TEST_F(WindowTest, RepairWithoutAReferenceFile) {
  fs::path damaged = Copy(test::Fixture("h264_aud_repeat_aac.mp4"));
  ASSERT_TRUE(test::RemoveMoov(damaged));
  // Taken after the moov was removed, so it holds the damaged file as the window gets it, not the
  // healthy fixture.
  const std::string original = test::ReadWholeFile(damaged);

  Then(Choose(damaged));
  Click(frame->MiddleSection()->AddFileButton());
  ASSERT_TRUE(WaitForStage(Stage::FileSelected));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  CXContainer* m = frame->MiddleSection();
  std::set<std::string> reference{"reference", "withoutReference"};
  if (DesktopOpenerAvailable()) reference.insert("whyHealthy");
  // The extra button is what sets this file apart: in Mp4RoadFromHomeToSaved the same stage must
  // not show withoutReference.
  EXPECT_EQ(Visible(m), reference);
  EXPECT_EQ(WidgetText(m->WithoutReferenceButton()), Text("IDS_REPAIR_WITHOUT_REFERENCE"));
  EXPECT_TRUE(m->WithoutReferenceButton()->isEnabled());
  // Side by side with the reference button, neither covering the other.
  EXPECT_FALSE(m->WithoutReferenceButton()->geometry().intersects(m->ReferenceButton()->geometry()));
  // This also holds where the link is hidden, because a hidden widget keeps its geometry. All
  // three are direct children of the section, so their rectangles share one coordinate system.
  EXPECT_FALSE(m->WithoutReferenceButton()->geometry().intersects(m->WhyHealthyLink()->geometry()));

  Click(m->WithoutReferenceButton());
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  // Fetched again instead of reusing the earlier pointer, because sections can be replaced while
  // the window moves through its stages.
  m = frame->MiddleSection();
  EXPECT_EQ(WidgetText(m->InfoValue(2)), ": 2");
  EXPECT_EQ(WidgetText(m->InfoValue(3)), ": AVC1");
  EXPECT_EQ(WidgetText(m->InfoValue(4)), ": 25.00 fps");
  // Nothing is saved in this test, so the work file itself is judged; it exists as long as the
  // completed stage is shown.
  EXPECT_EQ(test::DecodeErrors(WorkFolder() / "Repaired.mov"), "");
  EXPECT_EQ(test::ReadWholeFile(damaged), original);
}

// One click on Repair leads from the selected file to the completed stage. If the window stopped
// to ask for a reference, the wait for Completed would fail.
TEST_F(WindowTest, AviRoadNeedsNoReference) {
  fs::path damaged = Copy(fs::path(QV_SOURCE_DIR) / "resources" / "samples" / "damaged.avi");
  const std::string original = test::ReadWholeFile(damaged);
  Then(Choose(damaged));
  Click(frame->MiddleSection()->AddFileButton());
  ASSERT_TRUE(WaitForStage(Stage::FileSelected));
  EXPECT_EQ(Visible(frame->BottomSection()), (std::set<std::string>{"fileSelected", "path", "repair", "back"}));
  EXPECT_EQ(WidgetText(frame->BottomSection()->PathLabel()),
            QString::fromStdString(ShortPathLabel("Path: ", damaged.string(), 60)));
  EXPECT_TRUE(frame->MiddleSection()->AddFileButton()->isVisible());

  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_EQ(WidgetText(frame->MiddleSection()->InfoValue(0)), ": damaged.avi");
  EXPECT_EQ(WidgetText(frame->MiddleSection()->InfoValue(2)), ": 2");

  fs::path saved = home / "saved.avi";
  Then(Choose(saved));
  Then(Press("okButton"));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(WaitForStage(Stage::Home));
  EXPECT_EQ(messages.back(), Text("IDS_SAVE_COMPLETED").toStdString());
  EXPECT_EQ(test::DecodeErrors(saved), "");
  EXPECT_EQ(test::ReadWholeFile(damaged), original);
}

// Holds a repair at a gate so that a test can act on a running job without racing against its end.
// Each test must open the gate itself, or the job never gets past it.
class HeldRepairTest : public WindowTest {
 protected:
  // A QuickTime/MP4 repair with its reference, held before the analysis.
  void StartHeldRepair() {
    damaged = Copy(test::Fixture("h264_aac_no_moov.mp4"));
    fs::path good = Copy(test::Fixture("h264_aac.mp4"));
    ASSERT_TRUE(frame->OpenDamagedFile(damaged));
    // With the reference already set, the click on Repair starts the job directly and skips the
    // reference stage.
    frame->SelectReference(good);
    // Must come before the click: a job started without the gate could be finished before the test
    // acts on it.
    HoldAnalysis();
    Click(Bottom(B::kRepairId));
    ASSERT_TRUE(WaitForStage(Stage::Repairing));
    // The stage can change before the job has got as far as the gate, so both are waited for. From
    // here on the job stands still.
    ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  }
  fs::path damaged;
};

TEST_F(HeldRepairTest, PauseThenResume) {
  StartHeldRepair();
  JobState& js = GetJobState();
  EXPECT_EQ(WidgetText(Bottom(B::kPauseId)), Text("IDS_PAUSE"));
  // One button does both: its label names what the next click will do, so it reads Resume while
  // the job is paused. The closed gate keeps the job from ending between the clicks.
  Click(Bottom(B::kPauseId));
  EXPECT_EQ(js.paused.load(), 1);
  EXPECT_EQ(WidgetText(Bottom(B::kPauseId)), Text("IDS_RESUME"));
  Click(Bottom(B::kPauseId));
  EXPECT_EQ(js.paused.load(), 0);
  EXPECT_EQ(WidgetText(Bottom(B::kPauseId)), Text("IDS_PAUSE"));
  gate->Open();
  ASSERT_TRUE(WaitForStage(Stage::Completed));
}

TEST_F(HeldRepairTest, CancelConfirmedKeepsTheSelectionAndLeavesNoWorkFiles) {
  StartHeldRepair();
  // The gate is opened while the question is up. Without that the job would stay held and could
  // never notice the cancel, and the wait for the next stage would time out.
  Then(Press("yesButton", [&] { gate->Open(); }));
  Then(Press("okButton"));  // "The repair was stopped."
  Click(Bottom(B::kCancelId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::FileSelected));
  // The window can be back at the selected file before the job has fully ended. The checks of the
  // busy flag and the work file hold only after that.
  ASSERT_TRUE(WaitFor([] { return !RepairJobRunning(); }));
  // The whole list is compared, so a third message or another order fails too.
  EXPECT_EQ(messages, (std::vector<std::string>{Text("IDS_CANCEL_DLG_MSG").toStdString(),
                                                Text("IDS_REPAIR_ABORTED").toStdString()}));
  EXPECT_EQ(GetJobState().busy.load(), 0);
  EXPECT_FALSE(fs::exists(WorkFolder() / "Repaired.mov"));
  // The same file can be repaired again at once, or another chosen.
  EXPECT_EQ(GetJobState().corruptedPath, damaged);
  EXPECT_TRUE(Bottom(B::kRepairId)->isEnabled());
  EXPECT_TRUE(Bottom(B::kBackId)->isVisible());
}

TEST_F(HeldRepairTest, CancelDeclinedLetsTheJobGoOn) {
  StartHeldRepair();
  // Runs while the question is still open, and so sees the pause that lasts until it is answered.
  // After No the flag must be back at 0, or the job would hang at its next pause check.
  Then(Press("noButton", [&] { EXPECT_EQ(GetJobState().paused.load(), 1); }));
  Click(Bottom(B::kCancelId));
  ASSERT_TRUE(AllAnswered());
  EXPECT_EQ(GetJobState().paused.load(), 0);
  EXPECT_EQ(frame->CurrentStage(), Stage::Repairing);
  gate->Open();
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_TRUE(fs::exists(WorkFolder() / "Repaired.mov"));
}

TEST_F(HeldRepairTest, HomeDuringRepairIsRefusedAndPausesOnlyWhileTold) {
  StartHeldRepair();
  for (int id : {CMainFrame::kLogoId, CMainFrame::kHomeButtonId}) {
    Then(Press("okButton", [&] { EXPECT_EQ(GetJobState().paused.load(), 1); }));
    Click(frame->TitleButton(id));
    ASSERT_TRUE(AllAnswered());
    EXPECT_EQ(messages.back(), Text("IDS_REPAIR_PROCESSING").toStdString());
    EXPECT_EQ(GetJobState().paused.load(), 0);
    EXPECT_EQ(frame->CurrentStage(), Stage::Repairing);
  }
  // Closing is refused the same way.
  Then(Press("okButton"));
  // A refused close leaves the window visible and the job running; the completed stage reached
  // below shows that the refusal did the job no harm.
  frame->close();
  ASSERT_TRUE(AllAnswered());
  EXPECT_TRUE(frame->isVisible());
  gate->Open();
  ASSERT_TRUE(WaitForStage(Stage::Completed));
}

TEST_F(WindowTest, SaveStoppedWithCancelLeavesNoDestinationAndKeepsTheRepairedVideo) {
  RepairToCompleted();
  // Set only after the repair is complete, so the gate catches the save and not the repair before
  // it.
  HoldSave();
  fs::path saved = home / "saved.mov";
  Then(Choose(saved));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(WaitForStage(Stage::Saving));
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  EXPECT_EQ(TitleText(), Text("IDS_SAVING_VIDEO"));
  EXPECT_EQ(Visible(frame->BottomSection()), (std::set<std::string>{"cancel", "path"}));
  EXPECT_EQ(Bottom(B::kCancelId)->geometry(), Bottom(B::kSaveId)->geometry());  // the right-hand slot
  // The destination is expected in full here, without the shortening used for the selected file.
  EXPECT_EQ(WidgetText(frame->BottomSection()->PathLabel()), "Destination: " + QString::fromStdString(saved.string()));

  Then(Press("yesButton", [&] { gate->Open(); }));
  Then(Press("okButton"));  // "Saving was stopped."
  Click(Bottom(B::kCancelId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_EQ(messages.back(), Text("IDS_SAVE_ABORTED").toStdString());
  // Waits for the save job to end before looking at the disk; a job still running could yet change
  // what is there.
  ASSERT_TRUE(WaitFor([] { return !SaveJobRunning(); }));
  EXPECT_FALSE(fs::exists(saved));
  EXPECT_TRUE(openedFolders.empty());
  // The repaired video is still there, and Save works again.
  EXPECT_EQ(test::DecodeErrors(WorkFolder() / "Repaired.mov"), "");
  EXPECT_TRUE(Bottom(B::kSaveId)->isEnabled());
  EXPECT_EQ(WidgetText(frame->MiddleSection()->InfoValue(4)), ": 25.00 fps");
}

TEST_F(WindowTest, CloseWhileIdleAsksAndNoLeavesEverything) {
  fs::path damaged = Copy(test::Fixture("xvid_pcm.avi"));
  ASSERT_TRUE(frame->OpenDamagedFile(damaged));
  Then(Press("noButton"));
  EXPECT_FALSE(frame->close());
  // With nothing repaired yet, closing asks the general question and not the one about discarding
  // a repaired video. One entry in the list means it was asked once.
  EXPECT_EQ(messages, std::vector<std::string>{Text("IDS_CLOSE_DLG_MSG").toStdString()});
  EXPECT_TRUE(frame->isVisible());
  EXPECT_EQ(frame->CurrentStage(), Stage::FileSelected);
  EXPECT_EQ(GetJobState().corruptedPath, damaged);
  Then(Press("yesButton"));
  EXPECT_TRUE(frame->close());
  EXPECT_FALSE(frame->isVisible());
}

TEST_F(WindowTest, MaximizeButtonTogglesWithItsTooltip) {
  CButtonST* button = frame->TitleButton(CMainFrame::kMaximizeId);
  Click(button);
  EXPECT_TRUE(frame->IsMaximizedByButton());
  EXPECT_EQ(button->accessibleName(), "Restore");
  Click(button);
  EXPECT_FALSE(frame->IsMaximizedByButton());
  EXPECT_EQ(button->accessibleName(), "Maximize");
  // Back to its normal size, or what the screen has room for.
  const QRect area = frame->screen()->availableGeometry();
  // The screen can be smaller than the window's normal size. On one with 800 by 600 free, the
  // expected size is 800 by 528: the width is cut and the height fits.
  EXPECT_EQ(frame->size(), QSize(qMin(1025, area.width()), qMin(528, area.height())));
}

TEST_F(WindowTest, BackAndCancelledAddFileGoHome) {
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac.mp4"))));
  Click(Bottom(B::kBackId));
  EXPECT_EQ(frame->CurrentStage(), Stage::Home);
  Then(CancelFileDialog());
  Click(frame->MiddleSection()->AddFileButton());
  ASSERT_TRUE(AllAnswered());
  EXPECT_EQ(frame->CurrentStage(), Stage::Home);
  // Empty after both steps: Back cleared the first selection, and the cancelled dialog set no new
  // one.
  EXPECT_TRUE(GetJobState().corruptedPath.empty());
}

TEST_F(WindowTest, CancelledReferenceDialogAsksAgainInRed) {
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac_no_moov.mp4"))));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  // A reference is chosen first so that the cancelled dialog has something to undo. At the end the
  // path is empty and Repair disabled, so cancelling drops the earlier choice instead of keeping
  // it.
  frame->SelectReference(Copy(test::Fixture("h264_aac.mp4")));
  EXPECT_TRUE(Bottom(B::kRepairId)->isEnabled());
  Then(CancelFileDialog());
  Click(frame->MiddleSection()->ReferenceButton());
  ASSERT_TRUE(AllAnswered());
  CXStatic* label = frame->BottomSection()->ReferenceLabel();
  EXPECT_EQ(WidgetText(label), Text("IDS_SELECT_REFERENCE"));
  EXPECT_EQ(label->TextColor(), QColor(255, 0, 0));
  EXPECT_FALSE(Bottom(B::kRepairId)->isEnabled());
  EXPECT_TRUE(GetJobState().referencePath.empty());
}

// The selection label: a path of 59 characters whole, of 60 shortened to
// 30 + "..." + 25 characters (characters, not bytes).
TEST_F(WindowTest, SelectionLabelShortensFromSixtyCharacters) {
  for (size_t length : {59u, 60u}) {
    std::string prefix = home.path().string() + "/";
    // "é" is two bytes: the count must be of characters.
    std::string name;
    // Fills the name so that prefix, name and ".avi" have exactly the wanted number of characters.
    // With a prefix of 20 and a length of 59, i runs from 24 to 58 and adds 35 letters: 20 + 35 +
    // 4 = 59 characters, but 94 bytes. This counts the prefix in bytes, so the temporary folder's
    // path must be plain ASCII and short enough; the assertion below stops the test otherwise.
    for (size_t i = prefix.size() + 4; i < length; ++i) name += "é";
    fs::path p = prefix + name + ".avi";
    ASSERT_EQ(CountCodePoints(p.string()), length) << p;
    // The file needs some content, since an empty one is refused. The temporary stream closes at
    // the end of the statement, so the bytes are on disk before the file is opened.
    std::ofstream(p) << "RIFF";
    ASSERT_TRUE(frame->OpenDamagedFile(p));
    QString label = WidgetText(frame->BottomSection()->PathLabel());
    QString path = QString::fromStdString(p.string());
    // The limit applies to the path alone, without the "Path: " in front. At 60 characters the
    // label shows 30 + 3 + 25 = 58 of them, so the two lengths sit right on either side of the
    // switch.
    if (length == 59)
      EXPECT_EQ(label, "Path: " + path);
    else
      EXPECT_EQ(label, "Path: " + path.left(30) + "..." + path.right(25));
  }
}

TEST_F(WindowTest, DroppedFileIsSelectedAsWithAddFile) {
  fs::path damaged = Copy(test::Fixture("h264_aac_no_moov.mp4"));
  // The events keep only a pointer to this object, so it has to outlive both of them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(damaged.string()))});
  QDragEnterEvent enter(QPoint(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &enter);
  // In a real drag, Qt delivers no drop to a widget that has not accepted the drag, so acceptance
  // is checked on its own; sendEvent would deliver the drop regardless.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(500, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &drop);
  EXPECT_EQ(frame->CurrentStage(), Stage::FileSelected);
  EXPECT_EQ(GetJobState().corruptedPath, damaged);
  EXPECT_EQ(GetJobState().isQuickTime.load(), 1);
}

TEST_F(WindowTest, LanguageMenuSwitchesEveryVisibleTextAtOnce) {
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("xvid_pcm.avi"))));
  frame->SelectLanguage(1);  // French
  const QString french = Text("IDS_REPAIR");
  // Guards the checks below: if the French text were missing and English came back, they would
  // pass without any switch of language.
  EXPECT_NE(french, "Repair");
  EXPECT_EQ(WidgetText(Bottom(B::kRepairId)), french);
  EXPECT_EQ(Bottom(B::kRepairId)->accessibleName(), french);
  EXPECT_EQ(WidgetText(Bottom(B::kBackId)), Text("IDS_BACK"));
  EXPECT_EQ(TitleText(), Text("IDS_SELECT_VIDEO"));
  EXPECT_EQ(WidgetText(frame->BottomSection()->FileSelectedLabel()), Text("IDS_FILE_SELECTED"));
  EXPECT_EQ(WidgetText(frame->MiddleSection()->AddFileButton()), Text("IDS_ADD_FILE"));
  frame->SelectLanguage(0);
  EXPECT_EQ(WidgetText(Bottom(B::kRepairId)), "Repair");
}

TEST_F(WindowTest, TabReachesTheButtonsAndEnterPressesTheFocusedOne) {
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac.mp4"))));
  // Without an active window QApplication::focusWidget() is null and the Tab key would have no
  // focus to move.
  QApplication::setActiveWindow(frame);
  ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == frame; }));
  std::set<QWidget*> reached;
  // Forty presses are meant to go round the whole focus chain at least once; the set absorbs the
  // repeats.
  for (int i = 0; i < 40; ++i) {
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused ? focused : frame, Qt::Key_Tab);
    reached.insert(QApplication::focusWidget());
  }
  EXPECT_TRUE(reached.count(Bottom(B::kRepairId)));
  EXPECT_TRUE(reached.count(Bottom(B::kBackId)));
  EXPECT_TRUE(reached.count(frame->TitleButton(CMainFrame::kCloseId)));
  // Enter at this stage normally starts the repair. Arriving at Home instead shows that the
  // focused button wins over the stage's main button.
  Bottom(B::kBackId)->setFocus();
  QTest::keyClick(Bottom(B::kBackId), Qt::Key_Return);
  EXPECT_EQ(frame->CurrentStage(), Stage::Home);
}

}  // namespace
}  // namespace qv
