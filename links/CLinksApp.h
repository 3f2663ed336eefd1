// The links library's own state, set once when the library is loaded into a
// process: the loading program's folder, its settings.ini and the language
// file chosen from it. The exports (Exports.cpp) read it.
#pragma once

#include <filesystem>
#include <string>

namespace qv {

class CLinksApp {
 public:
  // Runs the initialisation; loading the library never fails on its account.
  CLinksApp();

  // Initialisation at load: the program folder from /proc/self/exe; the
  // settings file beside it (or in the per-user folder); IDS_LANGUAGE names
  // the language file, and when that cannot be read IDS_DEFAULT_LANGUAGE is
  // written back as IDS_LANGUAGE and used instead.
  void InitInstance();

  const std::filesystem::path& ProgramFolder() const { return programFolder_; }
  const std::filesystem::path& SettingsPath() const { return settingsPath_; }
  const std::filesystem::path& LanguagePath() const { return languagePath_; }
  const std::string& LanguageName() const { return languageName_; }
  const std::string& LanguageAbbreviation() const { return languageAbbreviation_; }

  // A text of the current language file (empty when the file or key is missing).
  std::string Text(const std::string& key, size_t capacity = 521) const;

 private:
  void ReadLanguageList();

  std::filesystem::path programFolder_;
  std::filesystem::path settingsPath_;
  std::filesystem::path languagePath_;
  std::string languageName_;          // IDS_LANGUAGE_0 of the language file
  std::string languageAbbreviation_;  // IDS_LANGUAGE_ABR_0
};

// The one instance, made when the library is loaded.
const CLinksApp& LinksApp();

}  // namespace qv
