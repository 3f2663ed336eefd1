// Not a test of its own: tools/screenshots.sh runs this case on a real X
// server (Xvfb) to keep a picture of every stage, so a person can look at
// them. It saves PNG files to $QV_SCREENSHOT_DIR with $QV_SCREENSHOT_SUFFIX,
// in the language $QV_SCREENSHOT_LANGUAGE (a language file's name).
#include <QScreen>

#include "controls/CButtonST.h"
#include "controls/CXProgressBar.h"

#include "tests/app/WindowTestSupport.h"
#include "tests/support/Media.h"
#include "workflow/JobControl.h"
#include "workflow/Messages.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Stage = CMainFrame::Stage;
using B = CXBottomSection;

class ScreenshotTour : public test::WindowTest {
 protected:
  // The window as the screen shows it, with any dialog over it.
  void Shot(const char* name) {
    // The bar fills in small steps; the picture shows where it stops.
    WaitFor([&] { return !frame->MiddleSection()->ProgressBar()->IsFilling(); }, 10);
    QApplication::processEvents();
    QThread::msleep(50);
    QApplication::processEvents();
    QImage image;
    if (QScreen* screen = frame->screen())
      image = screen->grabWindow(0, frame->x(), frame->y(), frame->width(), frame->height()).toImage();
    if (image.isNull() || QGuiApplication::platformName() == "offscreen") image = frame->grab().toImage();
    const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR", ".");
    const QString file = folder + "/" + name + qEnvironmentVariable("QV_SCREENSHOT_SUFFIX") + ".png";
    ASSERT_TRUE(image.save(file)) << file.toStdString();
  }
};

TEST_F(ScreenshotTour, DISABLED_EveryStage) {
  const QString language = qEnvironmentVariable("QV_SCREENSHOT_LANGUAGE", "English");
  const char* languages[] = {"English", "French", "German", "Italian", "Spanish", "Portuguese"};
  for (int i = 0; i < 6; ++i)
    if (language == languages[i]) frame->SelectLanguage(i);
  frame->FitToScreen();
  Shot("home");

  // The menus: the language names are written as their readers write them.
  QMenu* settings = frame->SettingsMenu();
  settings->popup(frame->TitleButton(CMainFrame::kMenuButtonId)->mapToGlobal(QPoint(0, 24)));
  QMenu* languageMenu = settings->actions().at(0)->menu();
  settings->setActiveAction(settings->actions().at(0));
  // Opened to the left, where the window's picture holds it.
  languageMenu->popup(settings->mapToGlobal(QPoint(-languageMenu->sizeHint().width(), 0)));
  Shot("menu-language");
  languageMenu->hide();
  settings->hide();
  QMenu* help = frame->HelpMenu();
  help->popup(frame->TitleButton(CMainFrame::kHelpButtonId)->mapToGlobal(QPoint(0, 24)));
  Shot("menu-help");
  help->hide();

  // A long name in a long folder: the labels must still fit.
  fs::path folder = home / "Camera recordings" / "Holiday 2026";
  fs::create_directories(folder);
  fs::path mp4 = folder / "Family dinner on the terrace.mp4";
  fs::copy_file(test::Fixture("h264_aac_no_moov.mp4"), mp4);
  ASSERT_TRUE(frame->OpenDamagedFile(mp4));
  Shot("file-selected-mp4");

  fs::path avi = folder / "Old camcorder tape 3.avi";
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "resources" / "samples" / "damaged.avi", avi);
  ASSERT_TRUE(frame->OpenDamagedFile(avi));
  Shot("file-selected-avi");

  ASSERT_TRUE(frame->OpenDamagedFile(mp4));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  Shot("reference-needed");

  // A recording that carries its own settings: the reference stage also
  // offers a repair without a reference.
  fs::path own = folder / "Action camera ride.mp4";
  fs::copy_file(test::Fixture("h264_aud_repeat_aac.mp4"), own);
  ASSERT_TRUE(test::RemoveMoov(own));
  ASSERT_TRUE(frame->OpenDamagedFile(own));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  Shot("reference-own-settings");
  ASSERT_TRUE(frame->OpenDamagedFile(mp4));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));

  fs::path good = folder / "A healthy clip.mp4";
  fs::copy_file(test::Fixture("h264_aac.mp4"), good);
  frame->SelectReference(good);
  HoldAnalysis();
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  GetJobState().movPercent = 42;  // the bar follows the job's own percentage
  frame->MiddleSection()->SetProgress(42);
  frame->MiddleSection()->SetTimes(" 14:03:27", " 00:01:16");
  Shot("repairing");

  Then(Press("noButton", [&] { Shot("message-kind-2"); }));
  Click(Bottom(B::kCancelId));
  ASSERT_TRUE(AllAnswered());
  gate->Open();
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  Shot("completed");

  Then(Press("noButton", [&] { Shot("message-discard"); }));
  Click(frame->TitleButton(CMainFrame::kHomeButtonId));
  ASSERT_TRUE(AllAnswered());

  Then([&](QDialog* d) {
    Shot("about");
    d->accept();
  });
  QTimer::singleShot(0, frame->HelpMenu()->actions().at(2), &QAction::trigger);
  ASSERT_TRUE(AllAnswered());

  Then(Press("cancelButton", [&] { Shot("message-kind-4"); }));
  QTimer::singleShot(0, [] {
    ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
  });
  ASSERT_TRUE(AllAnswered());

  HoldSave();
  Then(Choose(folder / "Family dinner on the terrace (repaired).mov"));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  GetJobState().savePercent = 63;
  frame->MiddleSection()->SetProgress(63);
  frame->MiddleSection()->SetTimes(" 14:04:51", " 00:00:09");
  Shot("saving");
  gate->Open();
  Then(Press("okButton"));
  ASSERT_TRUE(WaitForStage(Stage::Home));
}

}  // namespace
}  // namespace qv
