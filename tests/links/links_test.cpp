// The links library loaded by a program in another folder: settings.ini and
// Lang/ are read beside that program, the user guide beside the library; the
// default language is written back when IDS_LANGUAGE names no file; failures
// go to standard error (the program runs no Qt application).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/Profile.h"
#include "tests/support/Process.h"
#include "tests/support/StandIn.h"

#include "ProjectInfo.h"

#ifdef QV_LINKS_LIBRARY

namespace qv {
namespace {

namespace fs = std::filesystem;
constexpr const char* kSection = "Tarvel Video Repair Tool Windows";
const fs::path kLang = fs::path(QV_SOURCE_DIR) / "resources" / "Lang";

class LinksLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program's folder: the probe, its settings and its languages.
    fs::copy_file(QV_LINKS_PROBE, program / "probe");
    fs::create_directories(program / "Lang");
    for (const char* lang : {"English.ini", "German.ini"}) fs::copy_file(kLang / lang, program / "Lang" / lang);
    // The library's folder, elsewhere.
    fs::copy_file(QV_LINKS_LIBRARY, library / "libqv-links.so");
    standIns.Make("xdg-open");
    standIns.FirstOnPath();
    // Settings beside the program, not in a test's home.
    const char* home = std::getenv("QV_REPAIR_HOME");
    if (home) oldHome = home;
    unsetenv("QV_REPAIR_HOME");
  }
  void TearDown() override {
    if (!oldHome.empty()) setenv("QV_REPAIR_HOME", oldHome.c_str(), 1);
  }
  test::ProcessResult Run(const std::vector<std::string>& exports) {
    std::vector<std::string> argv = {(program / "probe").string(), (library / "libqv-links.so").string()};
    argv.insert(argv.end(), exports.begin(), exports.end());
    return test::RunProcess(argv);
  }
  std::string Setting(const std::string& key) {
    return ReadProfileString(program / "settings.ini", kSection, key);
  }
  std::vector<std::string> Opened(size_t count) {
    std::vector<std::string> opened;
    for (const auto& r : standIns.WaitFor("xdg-open", count)) opened.insert(opened.end(), r.args.begin(), r.args.end());
    return opened;
  }

  test::TempDir program;
  test::TempDir library;
  test::StandIns standIns;
  std::string oldHome;
};

TEST_F(LinksLibrary, HelpOpensTheGuideBesideTheLibraryAndSupportTheSupportPage) {
  std::ofstream(library / "qv-guide.html") << "<html></html>";
  WriteProfileString(program / "settings.ini", kSection, "IDS_LANGUAGE", "German");
  auto r = Run({"help", "support", "user"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "0\n");
  EXPECT_EQ(r.err, "");
  auto opened = Opened(2);
  std::sort(opened.begin(), opened.end());
  EXPECT_EQ(opened, (std::vector<std::string>{(library / "qv-guide.html").string(), QV_SUPPORT_PAGE}));
}

TEST_F(LinksLibrary, AMissingGuideIsReportedWithTheCaptionOfTheProgramsLanguage) {
  // The guide lies beside the program, which is not where the library looks.
  std::ofstream(program / "qv-guide.html") << "<html></html>";
  WriteProfileString(program / "settings.ini", kSection, "IDS_LANGUAGE", "German");
  auto r = Run({"help"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string caption = ReadProfileString(kLang / "German.ini", kSection, "IDS_RUNNING3");
  ASSERT_FALSE(caption.empty());
  EXPECT_EQ(r.err, caption + ": The specified file was not found.\n");
  EXPECT_TRUE(standIns.Records("xdg-open").empty());
}

TEST_F(LinksLibrary, WithoutAUsableLanguageTheDefaultIsWrittenBack) {
  struct Case {
    const char* language;  // IDS_LANGUAGE before loading; null: not there
  } cases[] = {{nullptr}, {"3"}, {"Klingon"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language ? c.language : "(none)");
    fs::remove(program / "settings.ini");
    WriteProfileString(program / "settings.ini", kSection, "IDS_DEFAULT_LANGUAGE", "German");
    if (c.language) WriteProfileString(program / "settings.ini", kSection, "IDS_LANGUAGE", c.language);
    auto r = Run({"help"});  // no guide anywhere: the caption shows the language used
    EXPECT_EQ(Setting("IDS_LANGUAGE"), "German");
    const std::string caption = ReadProfileString(kLang / "German.ini", kSection, "IDS_RUNNING3");
    EXPECT_EQ(r.err, caption + ": The specified file was not found.\n");
  }
}

TEST_F(LinksLibrary, LoadingNeverFailsWithoutSettingsOrLanguages) {
  for (const char* lang : {"English.ini", "German.ini"}) fs::remove(program / "Lang" / lang);
  auto r = Run({"user", "help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "0\n");
  // No caption to be had: the message still says what went wrong.
  EXPECT_EQ(r.err, "The specified file was not found.\n");
}

}  // namespace
}  // namespace qv

#endif
