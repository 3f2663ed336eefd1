// The About box: version line from the build, placed by the screen's
// resolution, also while a preview runs; the four links open their
// pages (xdg-open stand-in); OK, the cross and the menu.
#include <QTest>

#include "app/CAboutDlg.h"
#include "app/ExternalPrograms.h"
#include "controls/CHyperLink.h"
#include "controls/CXCmdBtn.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/StandIn.h"
#include "workflow/Localization.h"

#include "ProjectInfo.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::WindowTest;

// Table test of a static method, so it needs no window. A row lists the resolution, the x of the
// caption, the x of the version and the y they share. For the nearest-row cases, 126 is 6 away
// from 120 but 18 from 144, so it must give the same place as 120. Likewise 72 falls back to the
// 96 row and 300 to the 240 row.
TEST(CAboutDlgPlace, VersionLineFollowsTheResolution) {
  struct Case {
    int dpi, captionX, versionX, y;
  } cases[] = {
      {96, 20, 72, 77}, {120, 20, 72, 77}, {144, 15, 67, 72}, {168, 10, 64, 69}, {192, 14, 107, 65},
      {240, 14, 117, 65},
      // Between and beyond the rows: the nearest row, so the version shows.
      {126, 20, 72, 77}, {72, 20, 72, 77}, {300, 14, 117, 65},
  };
  for (const Case& c : cases) {
    const auto p = CAboutDlg::VersionLinePlace(c.dpi);
    EXPECT_EQ(p.captionX, c.captionX) << c.dpi;
    EXPECT_EQ(p.versionX, c.versionX) << c.dpi;
    EXPECT_EQ(p.y, c.y) << c.dpi;
  }
}

TEST_F(WindowTest, AboutBoxShowsTheBuildsVersionAlsoWhileAPreviewRuns) {
  CAboutDlg about(frame);
  EXPECT_EQ(about.size(), QSize(435, 190));
  EXPECT_EQ(about.windowTitle(), Text("IDS_ABOUT"));
  EXPECT_TRUE(CAboutDlg::Version().startsWith(QStringLiteral(QV_PROJECT_VERSION))) << QV_VERSION_TEXT;
  // The part in brackets comes from git, so it is expected only when the source tree has a .git
  // entry. A tree unpacked without one still passes.
  if (fs::exists(fs::path(QV_SOURCE_DIR) / ".git")) {
    EXPECT_TRUE(CAboutDlg::Version().contains('(')) << "no git describe in " << QV_VERSION_TEXT;
  }
  EXPECT_EQ(about.VersionLineText(), Text("IDS_VERSION_TEXT") + " " + CAboutDlg::Version());
  // Set by hand, with no player started: the line must read the same whether or not a preview is
  // marked as launched.
  GetJobState().previewLaunched = 1;
  EXPECT_EQ(about.VersionLineText(), Text("IDS_VERSION_TEXT") + " " + CAboutDlg::Version());

  // The version is drawn in the link colour where the row says (96 dpi here).
  about.show();
  QImage image = about.grab().toImage();
  // Text in the link colour (its edges blended with white) where the row says.
  auto inLinkColour = [&](int x, int y) {
    const QColor c = image.pixelColor(x, y);
    return c.blue() - c.red() > 60;
  };
  bool caption = false, version = false;
  // The scan starts at the 96 dpi row's y of 77. One matching pixel is enough for the caption
  // (from x 20) or the version (from x 72).
  for (int y = 77; y < 97; ++y) {
    for (int x = 20; x < 70; ++x) caption = caption || inLinkColour(x, y);
    for (int x = 72; x < 200; ++x) version = version || inLinkColour(x, y);
  }
  EXPECT_TRUE(caption);
  EXPECT_TRUE(version);
  EXPECT_EQ(image.pixelColor(0, 100), QColor(0x56, 0x56, 0x56));  // border
  EXPECT_EQ(image.pixelColor(300, 70), QColor(0xB4, 0xB4, 0xB4));  // rule
  // The checks above are all EXPECTs, which carry on after a failure, so the flag is put back even
  // then.
  GetJobState().previewLaunched = 0;
}

TEST_F(WindowTest, AboutBoxLinksOpenTheirPagesFromTheLanguageFile) {
  test::StandIns standIns;
  standIns.Make("xdg-open");
  standIns.FirstOnPath();
  CAboutDlg about(frame);
  about.show();
  const struct {
    int id;
    const char* text;
    const char* page;
  } links[] = {{CAboutDlg::kUninstallLinkId, "IDS_UNINSTALL_URL_TXT", "IDS_UNINSTALL_URL"},
               {CAboutDlg::kLicenseLinkId, "IDS_LICENSE_URL_TXT", "IDS_LICENSE_URL"},
               {CAboutDlg::kPolicyLinkId, "IDS_POLICY_URL_TXT", "IDS_POLICY_URL"},
               {CAboutDlg::kAboutLinkId, "IDS_URL_ABOUT", "IDS_URL_ABOUT"}};
  std::vector<std::string> expected;
  for (const auto& l : links) {
    CHyperLink* link = about.Link(l.id);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->Text(), Text(l.text));
    EXPECT_GE(link->width(), link->sizeHint().width()) << l.text;  // nothing cut off
    EXPECT_EQ(link->CurrentTextColour(), QColor(0x0C, 0x6F, 0xAD));
    QTest::mouseClick(link, Qt::LeftButton);
    expected.push_back(LoadText(l.page));
  }
  EXPECT_FALSE(about.Link(CAboutDlg::kLicenseLinkId)->geometry().intersects(
      about.Link(CAboutDlg::kPolicyLinkId)->geometry()));
  std::vector<std::string> opened;
  // The arguments of all the starts go into one list. The started processes may record in another
  // order than the clicks, so both lists are sorted before they are compared.
  for (const auto& r : standIns.WaitFor("xdg-open", 4, false, true)) opened.insert(opened.end(), r.args.begin(), r.args.end());
  std::sort(opened.begin(), opened.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(opened, expected);
}

TEST_F(WindowTest, AboutBoxOpensFromTheHelpMenuAndClosesWithOkOrTheCross) {
  for (const char* button : {"okButton", "closeButton"}) {
    bool seen = false;
    // The handler is set up before the menu item is triggered. A failed ASSERT in it leaves only
    // the lambda, so seen stays false and the check at the end of the loop reports it too.
    Then([&](QDialog* d) {
      auto* about = qobject_cast<CAboutDlg*>(d);
      ASSERT_NE(about, nullptr);
      seen = true;
      QTest::mouseClick(about->findChild<QWidget*>(button), Qt::LeftButton);
    });
    QAction* item = frame->HelpMenu()->actions().at(2);
    // Triggered from the event loop, since a direct call would not return here until the modal box
    // had closed.
    QTimer::singleShot(0, item, &QAction::trigger);
    ASSERT_TRUE(AllAnswered());
    EXPECT_TRUE(WaitFor([] { return QApplication::activeModalWidget() == nullptr; }));
    EXPECT_TRUE(seen) << button;
  }
}

}  // namespace
}  // namespace qv
