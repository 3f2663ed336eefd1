// What the window starts outside itself, checked with recording stand-ins:
// the companion programs in a temporary program folder and xdg-open first on
// PATH. Each records its arguments exactly as received, its working folder
// and what it was handed on its standard input.
#include <QTest>

#include <fstream>

#include "app/ExternalPrograms.h"
#include "controls/CHyperLink.h"
#include "platform/Profile.h"
#include "tests/app/WindowTestSupport.h"
#include "tests/support/StandIn.h"
#include "workflow/Localization.h"
#include "workflow/Messages.h"

#include "ProjectInfo.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using Stage = CMainFrame::Stage;
using B = CXBottomSection;

class ExternalProgramsTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    oldCompanions = CompanionFolder();
    CompanionFolder() = companions.path();
    standIns.Make("xdg-open");
    standIns.FirstOnPath();
  }
  void TearDown() override {
    EndPreview();
    CompanionFolder() = oldCompanions;
    WindowTest::TearDown();
  }
  // Answers the next error message with OK, keeping its title and text.
  Answer Box() {
    return [this](QDialog* d) {
      auto* box = qobject_cast<CMessageDlg*>(d);
      ASSERT_NE(box, nullptr) << "expected a message";
      boxes.push_back({box->Title().toStdString(), box->Text().toStdString()});
      box->Button(DialogButton::Ok)->click();
    };
  }
  // Opens the menu (which looks at what is installed) and picks an item.
  void MenuCommand(QMenu* menu, int index) {
    menu->popup(QPoint(0, 0));
    menu->hide();
    QAction* a = menu->actions().at(index);
    ASSERT_TRUE(a->isEnabled());
    QTimer::singleShot(0, a, &QAction::trigger);
    QApplication::processEvents();
  }
  std::vector<std::string> OpenedPages(size_t count) {
    std::vector<std::string> pages;
    for (const auto& r : standIns.WaitFor("xdg-open", count, false, true)) {
      EXPECT_EQ(r.args.size(), 1u);
      if (!r.args.empty()) pages.push_back(r.args[0]);
    }
    std::sort(pages.begin(), pages.end());
    return pages;
  }

  test::TempDir companions;
  fs::path oldCompanions;
  test::StandIns standIns;
  std::vector<std::pair<std::string, std::string>> boxes;
};

TEST(HandOverRecord, LongPathIsCutAt259CharactersWithItsLengthByte) {
  const std::string path = "/" + std::string(299, 'a');
  const auto r = BuildHandOverRecord(path);
  ASSERT_EQ(r.size(), 536u);
  for (size_t i = 0; i < 259; ++i) {
    ASSERT_EQ(r[2 * i], uint8_t(path[i])) << i;
    ASSERT_EQ(r[2 * i + 1], 0) << i;
  }
  // The NUL, the 64-bit 0 and the bytes not set are 0; 532 holds 300 mod 256.
  for (size_t i = 518; i < 536; ++i) EXPECT_EQ(r[i], i == 532 ? 44 : 0) << i;

  // Characters outside ASCII travel as UTF-16; the length counts them once.
  const auto short_ = BuildHandOverRecord("/tmp/é.mov");
  EXPECT_EQ(short_[10], 0xE9);
  EXPECT_EQ(short_[11], 0x00);
  EXPECT_EQ(short_[532], 10);
}

TEST_F(ExternalProgramsTest, PreviewStartsThePlayerHandsItTheRecordAndASecondPreviewEndsTheFirst) {
  standIns.Make("qv-player", true, companions.path());
  RepairToCompleted();
  JobState& js = GetJobState();
  Click(Bottom(B::kPreviewId));
  auto first = standIns.WaitFor("qv-player", 1, true, true);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].args, std::vector<std::string>{js.previewParameters});
  EXPECT_EQ(fs::path(first[0].folder), fs::canonical(WorkFolder()));
  const auto record = BuildHandOverRecord(js.outputPath.string());
  EXPECT_EQ(first[0].input, std::string(record.begin(), record.end()));
  EXPECT_EQ(js.previewLaunched.load(), 1);
  EXPECT_TRUE(test::ProcessAlive(first[0].pid));

  Click(Bottom(B::kPreviewId));
  auto both = standIns.WaitFor("qv-player", 2, true, true);
  ASSERT_EQ(both.size(), 2u);
  EXPECT_TRUE(WaitFor([&] { return !test::ProcessAlive(first[0].pid); }));
  const pid_t second = both[0].pid == first[0].pid ? both[1].pid : both[0].pid;
  EXPECT_TRUE(test::ProcessAlive(second));

  // Home (the repaired video discarded) ends the player.
  Then(Press("yesButton"));
  Click(Bottom(B::kHomeId));
  ASSERT_TRUE(WaitForStage(Stage::Home));
  EXPECT_TRUE(WaitFor([&] { return !test::ProcessAlive(second); }));
  EXPECT_EQ(js.previewLaunched.load(), 0);
  EXPECT_TRUE(standIns.Records("xdg-open").empty());
}

TEST_F(ExternalProgramsTest, WithoutThePlayerTheDesktopOpensTheRepairedFile) {
  RepairToCompleted();
  Click(Bottom(B::kPreviewId));
  EXPECT_EQ(OpenedPages(1), std::vector<std::string>{GetJobState().outputPath.string()});
  EXPECT_EQ(GetJobState().previewLaunched.load(), 1);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ExternalProgramsTest, PreviewDuringASaveDoesNothing) {
  standIns.Make("qv-player", true, companions.path());
  RepairToCompleted();
  HoldSave();
  Then(Choose(home / "saved.mov"));
  Click(Bottom(B::kSaveId));
  ASSERT_TRUE(WaitFor([&] { return gate->Reached(); }));
  frame->OnCommand(B::kPreviewId);
  gate->Open();
  Then(Press("okButton"));
  ASSERT_TRUE(WaitForStage(Stage::Home));
  EXPECT_TRUE(standIns.Records("qv-player").empty());
  EXPECT_TRUE(standIns.Records("xdg-open").empty());
}

TEST_F(ExternalProgramsTest, HelpSupportAndTheHealthyFileLinkOpenTheirPages) {
  MenuCommand(frame->HelpMenu(), 0);
  MenuCommand(frame->HelpMenu(), 1);
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac_no_moov.mp4"))));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  CHyperLink* link = frame->MiddleSection()->WhyHealthyLink();
  QTest::mouseClick(link, Qt::LeftButton);
  // Help opens the user guide that comes with the program.
  ASSERT_FALSE(UserGuide().empty());
  std::vector<std::string> expected = {UserGuide().string(), QV_SUPPORT_PAGE, LoadText("IDS_WHY_HEALTHY_URL")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(OpenedPages(3), expected);
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ExternalProgramsTest, AnAddressThatIsNotAWebPageIsRefused) {
  // A language file whose link leads to a local file.
  fs::path lang = home / "Lang";
  fs::create_directories(lang);
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "resources" / "Lang" / "English.ini", lang / "English.ini");
  ASSERT_TRUE(WriteProfileString(lang / "English.ini", kTextSection, "IDS_WHY_HEALTHY_URL", "file:///etc/passwd"));
  ChooseLanguage(home / "settings.ini", lang, 1033);
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac_no_moov.mp4"))));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Reference));
  Then(Box());
  QTest::mouseClick(frame->MiddleSection()->WhyHealthyLink(), Qt::LeftButton);
  ASSERT_TRUE(AllAnswered());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, LoadText("IDS_ERROR"));
  EXPECT_EQ(boxes[0].second, LoadText("IDS_NOT_WEB_ADDRESS") + "\nfile:///etc/passwd");
  // Support opens its page afterwards: that start is the only one.
  MenuCommand(frame->HelpMenu(), 1);
  EXPECT_EQ(OpenedPages(1), std::vector<std::string>{QV_SUPPORT_PAGE});
}

// What cannot work is not offered: without the report tool no report link
// and no Share, without the update checker no Update, without the desktop's
// opener (and no player of our own) no Preview, Help, Support or link to a
// web page.
TEST_F(ExternalProgramsTest, ActionsWhoseProgramIsMissingAreNotOffered) {
  frame->SettingsMenu()->popup(QPoint(0, 0));
  frame->SettingsMenu()->hide();
  QAction* update = frame->SettingsMenu()->actions().at(1);
  EXPECT_FALSE(update->isVisible());
  RepairToCompleted();
  EXPECT_FALSE(frame->BottomSection()->ReportLink()->isVisible());
  EXPECT_FALSE(frame->BottomSection()->UnableText()->isVisible());
  EXPECT_TRUE(Bottom(B::kPreviewId)->isVisible());  // the desktop's player
  // A failed repair's message offers no Share that could only fail.
  CXCmdBtn* share = nullptr;
  Then([&](QDialog* d) {
    auto* m = qobject_cast<CMessageDlg*>(d);
    ASSERT_NE(m, nullptr);
    share = m->Button(DialogButton::Share);
    if (share) {
      EXPECT_FALSE(share->isEnabled());
    }
    m->Button(DialogButton::Cancel)->click();
  });
  QTimer::singleShot(0, [] { ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo); });
  ASSERT_TRUE(AllAnswered());
  EXPECT_NE(share, nullptr);

  standIns.EmptyPath();
  Then(Press("yesButton"));
  Click(Bottom(B::kHomeId));
  ASSERT_TRUE(AllAnswered());
  ASSERT_TRUE(WaitForStage(Stage::Home));
  ASSERT_TRUE(frame->OpenDamagedFile(Copy(test::Fixture("h264_aac.mp4"), "second.mp4")));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  EXPECT_FALSE(Bottom(B::kPreviewId)->isVisible());
  frame->HelpMenu()->popup(QPoint(0, 0));
  frame->HelpMenu()->hide();
  EXPECT_FALSE(frame->HelpMenu()->actions().at(0)->isEnabled());
  EXPECT_FALSE(frame->HelpMenu()->actions().at(1)->isEnabled());
  EXPECT_TRUE(frame->HelpMenu()->actions().at(2)->isEnabled());  // About
  EXPECT_TRUE(boxes.empty());
}

// A program that is there but cannot be started is told in the user's
// language, naming it.
TEST_F(ExternalProgramsTest, AProgramThatCannotStartIsNamed) {
  fs::path tool = companions / "reporting" / "qv-report";
  fs::create_directories(tool.parent_path());
  std::ofstream(tool) << "not a program";  // no execute permission
  fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write);
  RepairToCompleted();
  ASSERT_TRUE(frame->BottomSection()->ReportLink()->isVisible());
  Then(Box());
  QTest::mouseClick(frame->BottomSection()->ReportLink(), Qt::LeftButton);
  ASSERT_TRUE(AllAnswered());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].first, LoadText("IDS_ERROR"));
  EXPECT_TRUE(boxes[0].second.find(tool.string()) != std::string::npos) << boxes[0].second;
  EXPECT_EQ(boxes[0].second.find("specified file"), std::string::npos) << boxes[0].second;
}

TEST_F(ExternalProgramsTest, CompanionProgramsGetTheirParameters) {
  standIns.Make("qvupdate", false, companions.path());
  standIns.Make("qv-report", false, companions / "reporting");
  // The start-up check is silent.
  delete frame;
  frame = new CMainFrame;
  frame->show();
  auto silent = standIns.WaitFor("qvupdate", 1, false, true);
  ASSERT_EQ(silent.size(), 1u);
  EXPECT_EQ(silent[0].args, (std::vector<std::string>{"/SilentCheck", "/NoIcon", "/NoUpdateSelf"}));

  MenuCommand(frame->SettingsMenu(), 1);
  auto both = standIns.WaitFor("qvupdate", 2, false, true);
  ASSERT_EQ(both.size(), 2u);
  const auto& menu = both[0].args.size() == 1 ? both[0] : both[1];
  EXPECT_EQ(menu.args, std::vector<std::string>{"/NoUpdateSelf"});

  // A damaged file whose name a shell would act on.
  fs::path odd = home / "a $(touch pwned); 'b'.mp4";
  fs::copy_file(test::Fixture("h264_aac.mp4"), odd);
  ASSERT_TRUE(frame->OpenDamagedFile(odd));
  Click(Bottom(B::kRepairId));
  ASSERT_TRUE(WaitForStage(Stage::Completed));
  QTest::mouseClick(frame->BottomSection()->ReportLink(), Qt::LeftButton);
  auto report = standIns.WaitFor("qv-report", 1, false, true);
  ASSERT_EQ(report.size(), 1u);
  EXPECT_EQ(report[0].args, std::vector<std::string>{"Tarvel Video Repair$" + odd.string() + "$null"});
  EXPECT_EQ(fs::path(report[0].folder), fs::canonical(companions / "reporting"));
  EXPECT_FALSE(fs::exists(home / "pwned"));
  EXPECT_TRUE(boxes.empty());
}

}  // namespace
}  // namespace qv
