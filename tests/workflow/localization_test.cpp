/*
 * Checks how the interface language is chosen, stored and looked up. Each test that stores
 * settings works on its own settings.ini in a temporary folder, calls ChooseLanguage with a system
 * language id, then compares the texts LoadText returns with what was written to the file. The
 * chosen language is shared state of the localization code, so a test has to call ChooseLanguage
 * before it looks at any text. The last test reads the shipped language files directly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "platform/Locale.h"
#include "platform/Profile.h"
#include "tests/support/Process.h"
#include "workflow/Localization.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

fs::path ShippedLang() { return fs::path(QV_SOURCE_DIR) / "resources" / "Lang"; }

// Reads the file again, so it shows what was saved and not what the localization code holds in
// memory.
std::string Setting(const fs::path& settings, const char* key) {
  return ReadProfileString(settings, kTextSection, key);
}

// With no settings file yet, the system id decides, and the result is stored both as the default
// and as the current language.
TEST(Localization, FirstStartTakesSystemLanguage) {
  test::TempDir dir;
  fs::path settings = dir / "settings.ini";
  ChooseLanguage(settings, ShippedLang(), 3082);
  EXPECT_EQ(Setting(settings, "IDS_DEFAULT_LANGUAGE"), "Spanish");
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE"), "Spanish");
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE_ABR"), "ES");
  EXPECT_EQ(CurrentLanguagePath(), ShippedLang() / "Spanish.ini");
  EXPECT_EQ(LoadText("IDS_YES"), "Sí");
  EXPECT_EQ(CurrentLanguageEntry().abbreviation, "ES");
}

// These are Windows language ids, whose low ten bits name the language whatever the region: 1036
// is 0x040C and 5132 is 0x140C, and both end in 0x0C for French. An id of 0 gives English.
TEST(Localization, SystemLanguageTable) {
  struct Case { int id; const char* name; const char* abr; };
  for (const Case& c : {Case{1036, "French", "FR"}, Case{5132, "French", "FR"}, Case{3079, "German", "DE"},
                        Case{2064, "Italian", "IT"}, Case{1046, "Portuguese", "PT"}, Case{20490, "Spanish", "ES"},
                        Case{1034, "Spanish", "ES"}, Case{1033, "English", "EN"}, Case{0, "English", "EN"}}) {
    EXPECT_EQ(LanguageForId(c.id).name, c.name) << c.id;
    EXPECT_EQ(LanguageForId(c.id).abbreviation, c.abr) << c.id;
  }
  EXPECT_EQ(LanguageIdFromLocale("es_ES.UTF-8"), 3082);
  // The region counts, while the "@euro" modifier and the encoding in the line above are ignored.
  EXPECT_EQ(LanguageIdFromLocale("fr_BE@euro"), 2060);
  EXPECT_EQ(LanguageIdFromLocale("pt_BR"), 1046);
  EXPECT_EQ(LanguageIdFromLocale("de"), 1031);
  // A known language with an unknown region still resolves, here to the same id as es_ES.
  EXPECT_EQ(LanguageIdFromLocale("es_XX.UTF-8"), 3082);
  // Locales that name no language give 0, which the table above turns into English.
  EXPECT_EQ(LanguageIdFromLocale("C.UTF-8"), 0);
  EXPECT_EQ(LanguageIdFromLocale("POSIX"), 0);
}

// The three candidates differ on purpose: the stored choice has no language file, the stored
// default is German and the system id is French. German shows that the stored default goes before
// the system language.
TEST(Localization, UnknownLanguageFallsBackToDefault) {
  test::TempDir dir;
  fs::path settings = dir / "settings.ini";
  WriteProfileString(settings, kTextSection, "IDS_LANGUAGE", "Klingon");
  WriteProfileString(settings, kTextSection, "IDS_DEFAULT_LANGUAGE", "German");
  ChooseLanguage(settings, ShippedLang(), 1036);
  // The unusable choice is also replaced in the settings file.
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE"), "German");
  EXPECT_EQ(CurrentLanguagePath(), ShippedLang() / "German.ini");
  EXPECT_EQ(LoadText("IDS_NO"), "Nein");
}

TEST(Localization, LookupRules) {
  test::TempDir dir;
  fs::path lang = dir / "Lang";
  fs::create_directories(lang);
  // Section and first key are in lower case, with blanks around key and value, so the lookups
  // below pass only when case is ignored and blanks are trimmed.
  std::ofstream(lang / "Test.ini") << "[tarvel video repair tool windows]\n"
                                      "  ids_cancel_dlg_msg   =  Stop now?  \n"
                                      "IDS_LONG = abcdefghij\n"
                                      "IDS_UTF8 = éééé\n";
  std::ofstream(dir / "settings.ini") << "[Tarvel Video Repair Tool Windows]\nIDS_LANGUAGE=Test\n";
  ChooseLanguage(dir / "settings.ini", lang, 0);
  // Blanks around the requested key are dropped as well.
  EXPECT_EQ(LoadText("IDS_CANCEL_DLG_MSG "), "Stop now?");
  EXPECT_EQ(LoadText("  IDS_Cancel_Dlg_Msg"), "Stop now?");
  EXPECT_EQ(LoadText("IDS_MISSING"), "");
  // The limit leaves room for a terminator, so 5 gives four characters.
  EXPECT_EQ(LoadText("IDS_LONG", 5), "abcd");
  // The limit counts characters, not bytes: 3 gives two letters, although they take four bytes in
  // UTF-8. A limit in bytes would cut a letter apart.
  EXPECT_EQ(LoadText("IDS_UTF8", 3), "éé");
  // A missing language file and no default: every text is empty, nothing throws.
  std::ofstream(dir / "settings2.ini") << "[Tarvel Video Repair Tool Windows]\nIDS_LANGUAGE=Nowhere\n";
  // This folder holds Test.ini alone, so there is no other language to fall back to.
  ChooseLanguage(dir / "settings2.ini", lang, 0);
  EXPECT_EQ(LoadText("IDS_CANCEL_DLG_MSG"), "");
}

// SelectMenuLanguage returns true only when the language changes, and it saves the choice.
// UseLanguageForRun changes the texts but leaves the saved choice alone. The menu indexes used
// here are 0 for English, 3 for Italian and 4 for Spanish.
TEST(Localization, LanguageMenuAndRunChoice) {
  test::TempDir dir;
  fs::path settings = dir / "settings.ini";
  ChooseLanguage(settings, ShippedLang(), 1033);
  EXPECT_FALSE(SelectMenuLanguage(0));  // English: already shown
  EXPECT_TRUE(SelectMenuLanguage(4));
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE"), "Spanish");
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE_ABR"), "ES");
  EXPECT_EQ(LoadText("IDS_YES"), "Sí");
  EXPECT_FALSE(SelectMenuLanguage(4));
  // The next start speaks the chosen language.
  ChooseLanguage(settings, ShippedLang(), 1033);
  EXPECT_EQ(LoadText("IDS_YES"), "Sí");
  // A menu index kept by an earlier version names its language.
  WriteProfileString(settings, kTextSection, "IDS_LANGUAGE", "3");
  ChooseLanguage(settings, ShippedLang(), 1033);
  EXPECT_EQ(LoadText("IDS_YES"), "Sì");
  // The old index is rewritten as a name, so the conversion is needed only once.
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE"), "Italian");
  // Goes back to English and saves it, which the last check of this test relies on.
  EXPECT_TRUE(SelectMenuLanguage(0));

  // The name is matched without regard to case.
  EXPECT_TRUE(UseLanguageForRun("italian"));
  EXPECT_EQ(LoadText("IDS_YES"), "Sì");
  EXPECT_FALSE(UseLanguageForRun("Klingon"));
  // A name with a path in it is refused, even where a language file of that name exists.
  EXPECT_FALSE(UseLanguageForRun("../English"));
  // Still the choice saved by the menu, not the Italian of the run.
  EXPECT_EQ(Setting(settings, "IDS_LANGUAGE"), "English");
}

TEST(Localization, ShippedFilesHoldEveryKey) {
  // A text key added to the program belongs in this list and in all six language files; a key left
  // out here is not checked.
  const char* keys[] = {
      "IDS_ABOUT", "IDS_ADD_FILE", "IDS_AVIERROR1", "IDS_AVIERROR2", "IDS_AVIERROR3", "IDS_AVIERROR4",
      "IDS_AVIERROR5", "IDS_AVIERROR6", "IDS_AVIERROR7", "IDS_BACK", "IDS_CANCEL", "IDS_CANCEL_DLG_MSG",
      "IDS_CHOOSE_REFERENCE_MOV_FILE", "IDS_CLICK_ADD", "IDS_CLICK_HERE", "IDS_CLICK_HERE_1", "IDS_CLICK_HERE_2",
      "IDS_CLOSE_DLG_MSG", "IDS_CODEC", "IDS_CONFIRMATION", "IDS_DESTINATION", "IDS_DURATION", "IDS_ELAPSED_TIME",
      "IDS_ERROR", "IDS_ERROR10", "IDS_ERROR9", "IDS_FILE_NAME", "IDS_FILE_SELECTED", "IDS_HOME",
      "IDS_INFORMATION", "IDS_LANGUAGE_0", "IDS_LANGUAGE_ABR_0", "IDS_LICENSE_URL", "IDS_LICENSE_URL_TXT",
      "IDS_LOADING", "IDS_MOVERROR1", "IDS_MOVERROR2", "IDS_MOVERROR3", "IDS_MOVERROR4", "IDS_NO", "IDS_OK",
      "IDS_PAUSE", "IDS_PLEASE_WAIT", "IDS_PLEASE_WAIT_ANALYSING", "IDS_PLEASE_WAIT_SAVING", "IDS_POLICY_URL",
      "IDS_POLICY_URL_TXT", "IDS_PREVIEW", "IDS_REPAIR", "IDS_REPAIRED_DETAILS", "IDS_REPAIRING_VIDEO",
      "IDS_REPAIR_ABORTED", "IDS_REPAIR_PROCESSING", "IDS_RESUME", "IDS_RUNNING3", "IDS_SAVE", "IDS_SAVE_ABORTED",
      "IDS_SAVE_COMPLETED", "IDS_SAVE_PROCESSING", "IDS_SAVING_VIDEO", "IDS_SELECT_REFERENCE",
      "IDS_SELECT_REFERNCE_HEADER", "IDS_SELECT_VIDEO", "IDS_SHARE", "IDS_SIZE", "IDS_START_TIME", "IDS_TRACK",
      "IDS_UNABLE_TXT", "IDS_UNHEALTHY_1", "IDS_UNINSTALL_URL", "IDS_UNINSTALL_URL_TXT", "IDS_URL_ABOUT",
      "IDS_US_PER_FRAME", "IDS_VERSION_TEXT", "IDS_WHY_HEALTHY", "IDS_WHY_HEALTHY_URL", "IDS_WORD5", "IDS_YES",
      "IDS_CLI_NEED_REFERENCE", "IDS_CLI_OUTPUT_EXISTS", "IDS_CLI_SAVED_TO", "IDS_CLI_NOT_REPAIRED",
      "IDS_CLI_SUMMARY", "IDS_CLI_PERCENT", "IDS_CLI_UNKNOWN_LANGUAGE", "IDS_CLI_OUTPUT_ONE", "IDS_CLI_OUTPUT_IS_INPUT", "IDS_CLI_NO_FOLDER",
      "IDS_SMALL_SHARE", "IDS_TRACKS_LEFT_OUT", "IDS_CLI_REMEMBERED_CAMERA", "IDS_TIP_HOME", "IDS_TIP_HELP", "IDS_TIP_MENU", "IDS_TIP_MINIMIZE", "IDS_TIP_MAXIMIZE",
      "IDS_TIP_RESTORE", "IDS_TIP_CLOSE", "IDS_MENU_HELP", "IDS_MENU_SUPPORT", "IDS_MENU_ABOUT", "IDS_MENU_LANGUAGE",
      "IDS_MENU_UPDATE", "IDS_CORRUPTED_LABEL", "IDS_HEALTHY_LABEL", "IDS_PATH_LABEL", "IDS_DISCARD_REPAIRED",
      "IDS_SAVE_FAILED", "IDS_EMPTY_FILE", "IDS_ALREADY_RUNNING", "IDS_NO_PLAYER", "IDS_NO_BROWSER",
      "IDS_PROGRAM_MISSING", "IDS_NO_GUIDE", "IDS_ANALYZING", "IDS_VIDEO_FILES"};
  for (const char* language : {"English", "French", "German", "Italian", "Portuguese", "Spanish"}) {
    fs::path file = ShippedLang() / (std::string(language) + ".ini");
    // Each file has to name its own language, which catches a file copied under the wrong name.
    EXPECT_EQ(ReadProfileString(file, kTextSection, "IDS_LANGUAGE_0"), language);
    // A missing key and an empty value both read as "", so either one fails, and the message tells
    // which language and key.
    for (const char* key : keys) EXPECT_NE(ReadProfileString(file, kTextSection, key), "") << language << " " << key;
  }
}

}  // namespace
}  // namespace qv
