/*
 * Builds message dialogs from a message kind and text keys, then checks their buttons, lines,
 * answers and looks. The fixture writes a language file of its own with two extra texts and
 * selects it before a test body runs. Tests of the layout inspect a dialog that was never opened,
 * while tests of the answers go through Run, which opens it modally and acts on it from a timer.
 * Answers come back through the shared job state as well as the dialog, so tests set
 * dialogAnswerYes to 1 first to make a change to 0 visible.
 */
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <fstream>

#include "app/CMessageDlg.h"
#include "controls/CButtonST.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "controls/CXStatic.h"
#include "tests/controls/GuiTestSupport.h"

namespace qv::test {
namespace {

using B = DialogButton;

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class CMessageDlgTest : public GuiTest {
 protected:
  // The order matters: the base set-up comes first because home and the text read below depend on
  // it, and the language is chosen last, once the file is complete.
  void SetUp() override {
    GuiTest::SetUp();
    // English, plus a text equal to IDS_MOVERROR4's but for its letter case
    // and one too long for a single line.
    std::filesystem::path lang = home / "Lang";
    std::filesystem::create_directories(lang);
    std::filesystem::copy_file(std::filesystem::path(QV_SOURCE_DIR) / "resources/Lang/English.ini",
                               lang / "English.ini");
    // Upper-cased through QString, so that letters outside ASCII in the UTF-8 text change case as
    // well.
    std::string shouted = QString::fromStdString(LoadText("IDS_MOVERROR4")).toUpper().toStdString();
    // The temporary stream closes at the end of this statement, so both lines are on disk before
    // the language is loaded. The long text is 14 characters taken 40 times, 560 in all.
    std::ofstream(lang / "English.ini", std::ios::app)
        << "IDS_TEST_SHOUTED = " << shouted << "\n"
        << "IDS_TEST_LONG = " << Repeat("several words ", 40) << "\n";
    ChooseLanguage(home / "settings.ini", lang, 1033);
  }
  void TearDown() override {
    // The starter is static and outlives a test, while the one set below refers to that test's
    // local variables. It must be dropped before another test can call it.
    CMessageDlg::SetReportStarter(nullptr);
    GuiTest::TearDown();
  }

  // Shows the dialog modally; `answer` runs inside its modal loop with the
  // open dialog (found as the application's active modal widget).
  static bool Run(CMessageDlg& dlg, std::function<void(CMessageDlg&)> answer) {
    bool found = false;
    // The timer is queued before exec() and fires inside its loop. Capturing locals by reference
    // works because exec() blocks this function meanwhile. The result is false when some other
    // widget, or none, was the active modal one.
    QTimer::singleShot(0, [&] {
      auto* open = qobject_cast<CMessageDlg*>(QApplication::activeModalWidget());
      found = open == &dlg;
      if (!found) {
        dlg.done(0);  // never leave the test waiting on a dialog it cannot reach
        return;
      }
      answer(*open);
      // A dialog the answer left open is closed here, so the test goes on.
      if (open && open->isVisible()) open->OnCommand(kCommandOk);
    });
    dlg.exec();
    return found;
  }

  // Lists the buttons in the fixed order of the loop, not by their position. isVisibleTo asks
  // whether a button would show if the dialog did, so it also works on a dialog that was never
  // opened. The cast is there because isVisibleTo takes a non-const parent.
  static std::vector<B> Shown(const CMessageDlg& dlg) {
    std::vector<B> shown;
    for (B b : {B::Yes, B::No, B::Ok, B::Cancel, B::Share})
      if (dlg.Button(b) && dlg.Button(b)->isVisibleTo(const_cast<CMessageDlg*>(&dlg))) shown.push_back(b);
    return shown;
  }
};

TEST_F(CMessageDlgTest, EachKindGetsItsButtonsIconAndLines) {
  struct Case {
    int kind;
    const char* key;
    // Written in the order Shown returns, which also puts the rightmost button last.
    std::vector<B> buttons;
    bool warning, helpLines, diskLine;
  };
  // Kind and text decide together: IDS_UNHEALTHY_1 gives Cancel and Share with kind 3, but Yes and
  // No with kind 1. The keys that end in a space are used exactly like that.
  const std::vector<Case> cases = {
      {1, "IDS_CLOSE_DLG_MSG ", {B::Yes, B::No}, true, false, false},
      {2, "IDS_CANCEL_DLG_MSG ", {B::Yes, B::No}, true, false, false},
      {3, "IDS_REPAIR_ABORTED", {B::Ok}, false, false, false},
      {4, "IDS_WORD5", {B::Ok}, false, false, false},
      {4, "IDS_AVIERROR7", {B::Ok}, false, false, false},  // not a recognised error text
      {4, "IDS_MOVERROR4", {B::Cancel, B::Share}, false, true, false},
      {4, "IDS_TEST_SHOUTED", {B::Cancel, B::Share}, false, true, false},
      {3, "IDS_UNHEALTHY_1", {B::Cancel, B::Share}, false, true, false},
      {1, "IDS_UNHEALTHY_1", {B::Yes, B::No}, true, false, false},
      {5, "IDS_ERROR9", {B::Ok}, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.key);
    // MessageButtons::Ok is passed for every row, yet kinds 1 and 2 must still show Yes and No.
    CMessageDlg dlg(c.kind, c.key, "IDS_INFORMATION", MessageButtons::Ok);
    EXPECT_EQ(Shown(dlg), c.buttons);
    EXPECT_EQ(dlg.Layout().warningIcon, c.warning);
    EXPECT_EQ(dlg.HelpLink() != nullptr, c.helpLines);
    EXPECT_EQ(dlg.findChild<CXStatic*>("diskSpaceLine") != nullptr, c.diskLine);
    EXPECT_EQ(dlg.findChild<CXStatic*>("textLabel")->text().toStdString(), LoadText(c.key));
    EXPECT_EQ(dlg.findChild<CXStatic*>("headingLabel")->text().toStdString(), LoadText("IDS_INFORMATION"));
    // Captions come from the language file; the right button is the blue one.
    for (B b : c.buttons) EXPECT_FALSE(dlg.Button(b)->Caption().isEmpty());
    EXPECT_EQ(dlg.Button(c.buttons.back())->x(), 372);
    // With a single button, front and back are the same one, already checked at 372, so the left
    // position applies only to pairs.
    if (c.buttons.size() == 2) {
      EXPECT_EQ(dlg.Button(c.buttons.front())->x(), 228);
    }
  }
}

TEST_F(CMessageDlgTest, RecognisedErrorHelpLinesAndDiskSpaceLine) {
  CMessageDlg error(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
  ASSERT_NE(error.HelpLink(), nullptr);
  EXPECT_EQ(error.HelpLink()->Text().toStdString(), LoadText("IDS_CLICK_HERE"));
  EXPECT_EQ(error.HelpLink()->CommandId(), kCommandHelpLink);
  std::vector<std::string> lines;
  // The two help lines are looked for by their text among all the static texts, so their order
  // does not matter.
  for (CXStatic* l : error.findChildren<CXStatic*>()) lines.push_back(l->text().toStdString());
  EXPECT_NE(std::find(lines.begin(), lines.end(), LoadText("IDS_CLICK_HERE_1")), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), LoadText("IDS_CLICK_HERE_2")), lines.end());
  EXPECT_EQ(error.Button(B::Cancel)->Caption().toStdString(), LoadText("IDS_CANCEL"));
  EXPECT_EQ(error.Button(B::Share)->Caption().toStdString(), LoadText("IDS_SHARE"));

  CMessageDlg disk(5, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
  EXPECT_EQ(disk.findChild<CXStatic*>("diskSpaceLine")->text().toStdString(), LoadText("IDS_ERROR10"));
}

TEST_F(CMessageDlgTest, EscapeDoesNotCloseAndEnterIsOk) {
  for (int kind : {2, 3, 4}) {
    JobState& js = GetJobState();
    // Starts as yes, so the 0 expected afterwards shows that Enter really wrote an answer.
    js.dialogAnswerYes = 1;
    CMessageDlg dlg(kind, kind == 2 ? "IDS_CANCEL_DLG_MSG " : "IDS_MOVERROR4", "IDS_INFORMATION",
                    MessageButtons::YesNo);
    bool stayedOpen = false, kindWhileOpen = false;
    ASSERT_TRUE(Run(dlg, [&](CMessageDlg& open) {
      // Read inside the modal loop, because the kind is set only while the message is open and
      // must be 0 again afterwards.
      kindWhileOpen = js.messageKind.load() == kind;
      // Escape goes to the focused widget and then to the dialog itself, so neither route may
      // close it. The dialog stands in when nothing has the focus.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &open, Qt::Key_Escape);
      QTest::keyClick(&open, Qt::Key_Escape);
      stayedOpen = open.isVisible();
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &open, Qt::Key_Return);
    }));
    EXPECT_TRUE(kindWhileOpen) << kind;
    EXPECT_TRUE(stayedOpen) << kind;
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_FALSE(dlg.AnsweredYes());
    EXPECT_EQ(js.dialogAnswerYes.load(), 0);
    EXPECT_EQ(js.messageKind.load(), 0);
  }
}

// Enter answers with the button that shows the focus: No to begin with,
// Yes once the user has moved there.
TEST_F(CMessageDlgTest, EnterAnswersWithTheFocusedButton) {
  for (bool moveToYes : {false, true}) {
    CMessageDlg dlg(1, "IDS_CLOSE_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo);
    bool ringOnNo = false;
    ASSERT_TRUE(Run(dlg, [&](CMessageDlg& open) {
      // Focus belongs to the active window, so the dialog is activated and the pending events are
      // handled before the ring is read.
      QApplication::setActiveWindow(&open);
      QApplication::processEvents();
      ringOnNo = open.Button(B::No)->ShowsFocus();
      if (moveToYes) open.Button(B::Yes)->setFocus(Qt::TabFocusReason);
      // Key_Enter is the keypad's key; the Escape test above sends Key_Return, so both are
      // covered.
      QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &open, Qt::Key_Enter);
    }));
    EXPECT_TRUE(ringOnNo);
    EXPECT_EQ(dlg.AnsweredYes(), moveToYes);
  }
}

TEST_F(CMessageDlgTest, ButtonsAnswerAndEndTheMessage) {
  struct Case {
    int kind;
    const char* key;
    const char* button;
    int answer;  // dialogAnswerYes afterwards (it is 1 before)
  };
  // Only Yes keeps the 1. The cross on a question counts as No, and notices leave 0 whichever
  // button ends them.
  for (const Case& c : {Case{2, "IDS_CANCEL_DLG_MSG ", "yesButton", 1}, Case{2, "IDS_CANCEL_DLG_MSG ", "noButton", 0},
                        Case{1, "IDS_CLOSE_DLG_MSG ", "closeButton", 0}, Case{3, "IDS_SAVE_COMPLETED", "okButton", 0},
                        Case{4, "IDS_MOVERROR1", "cancelButton", 0}}) {
    SCOPED_TRACE(c.button);
    JobState& js = GetJobState();
    js.dialogAnswerYes = 1;
    CMessageDlg dlg(c.kind, c.key, "IDS_CONFIRMATION", MessageButtons::YesNo);
    ASSERT_TRUE(Run(dlg, [&](CMessageDlg& open) {
      // Found by object name through the common base class, so the cross and the command buttons
      // are handled alike. If it is missing, the ASSERT leaves only the lambda and Run closes the
      // dialog.
      auto* button = open.findChild<QAbstractButton*>(c.button);
      ASSERT_NE(button, nullptr);
      QTest::mouseClick(button, Qt::LeftButton);
    }));
    EXPECT_EQ(js.dialogAnswerYes.load(), c.answer);
    EXPECT_EQ(dlg.AnsweredYes(), c.answer == 1);
    EXPECT_EQ(js.messageKind.load(), 0);
  }
}

TEST_F(CMessageDlgTest, ShareAndTheHelpLinkNeedTheReportTool) {
  JobState& js = GetJobState();
  js.dialogAnswerYes = 1;
  {
    // No report tool: Share is disabled, the invitation to report hidden,
    // and neither does anything.
    CMessageDlg dlg(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    EXPECT_FALSE(dlg.Button(B::Share)->isEnabled());
    EXPECT_FALSE(dlg.HelpLink()->isEnabled());
    // isHidden is true for a widget hidden explicitly. isVisible would be false here anyway, as
    // the dialog is not open yet.
    EXPECT_TRUE(dlg.HelpLink()->isHidden());
    bool open = false;
    // The command is also sent directly, which goes past the disabled button. Run's result is not
    // needed: if the dialog were not reached, open would stay false and fail the check.
    Run(dlg, [&](CMessageDlg& d) {
      QTest::mouseClick(d.Button(B::Share), Qt::LeftButton);
      QTest::mouseClick(d.HelpLink(), Qt::LeftButton);
      d.OnCommand(kCommandShare);
      open = d.isVisible();
    });
    EXPECT_TRUE(open);
  }
  int started = 0;
  bool startable = false;
  // Both variables are captured by reference, so changing startable below takes effect without
  // setting the starter again.
  CMessageDlg::SetReportStarter([&] {
    ++started;
    return startable;
  });
  for (const char* control : {"shareButton", "helpLink"}) {
    SCOPED_TRACE(control);
    js.dialogAnswerYes = 1;
    // Counted afresh for each control: 1 after the start that fails, 2 after the one that
    // succeeds.
    started = 0;
    // The tool cannot start: the dialog stays open.
    startable = false;
    CMessageDlg stays(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    bool open = false;
    Run(stays, [&](CMessageDlg& d) {
      QTest::mouseClick(d.findChild<QWidget*>(control), Qt::LeftButton);
      open = d.isVisible();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(started, 1);
    // It starts: the dialog closes and leaves the answer as it was.
    startable = true;
    // Set again because Run ended the first dialog with OK, which can change the answer.
    js.dialogAnswerYes = 1;
    CMessageDlg closes(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    // Given a value by hand, so the 0 at the end shows that closing through the report tool clears
    // it.
    js.messageKind = 4;
    Run(closes, [&](CMessageDlg& d) {
      QTest::mouseClick(d.findChild<QWidget*>(control), Qt::LeftButton);
      // open still holds true from the first dialog, so the check fails unless this line runs and
      // finds the dialog closed.
      open = d.isVisible();
    });
    EXPECT_FALSE(open);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(js.dialogAnswerYes.load(), 1);
    EXPECT_EQ(js.messageKind.load(), 0);
  }
}

TEST_F(CMessageDlgTest, LooksAsLaidOutAndNothingOverlaps) {
  CMessageDlg notice(3, "IDS_SAVE_COMPLETED", "IDS_INFORMATION", MessageButtons::Ok);
  EXPECT_EQ(notice.size(), QSize(530, 270));
  CMessageDlg dlg(4, "IDS_MOVERROR4", "IDS_INFORMATION", MessageButtons::Ok);
  QImage img = Render(dlg);
  // The sample points rely on the 530 by 270 layout: y 20 lies in the band at the top, y 260 in
  // the foot and x 1 on the left border.
  EXPECT_EQ(img.pixelColor(60, 20), QColor(0x31, 0x6C, 0xA3));   // blue band
  EXPECT_EQ(img.pixelColor(60, 260), QColor(0xEB, 0xEB, 0xEB));  // grey foot
  EXPECT_EQ(img.pixelColor(1, 150), QColor(0xAC, 0xAC, 0xAC));   // border
  EXPECT_EQ(img.pixelColor(45, 120), QColor(0x31, 0x6C, 0xA3));  // information icon
  SaveShot(img, "dialog-error");

  // A message too long for the layout's two lines pushes the lines below it
  // down and makes the dialog taller.
  CMessageDlg longer(4, "IDS_TEST_LONG", "IDS_INFORMATION", MessageButtons::Ok);
  auto* text = longer.findChild<CXStatic*>("textLabel");
  EXPECT_GT(text->height(), 40);
  // heightForWidth gives -1 for a widget whose height does not depend on its width. Without this
  // check, the next one would pass for such a widget and prove nothing about the text fitting.
  EXPECT_GE(text->heightForWidth(text->width()), 0);
  EXPECT_LE(text->heightForWidth(text->width()), text->height());
  EXPECT_GE(longer.Button(B::Ok)->y(), text->geometry().bottom());
  // 270 is the height of the ordinary notice checked at the top of this test.
  EXPECT_GT(longer.height(), 270);
  SaveShot(Render(longer), "dialog-long");

  // This dialog and the next are only rendered and saved as pictures; no pixel of them is checked.
  CMessageDlg question(2, "IDS_CANCEL_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo);
  SaveShot(Render(question), "dialog-question");
  CMessageDlg disk(5, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
  SaveShot(Render(disk), "dialog-disk");
}

}  // namespace
}  // namespace qv::test
