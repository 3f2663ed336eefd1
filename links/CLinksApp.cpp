#include "links/CLinksApp.h"

#include "platform/Folders.h"
#include "platform/Profile.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr const char* kSection = "Tarvel Video Repair Tool Windows";

// A language is the name of a shipped language file, never a path.
fs::path LanguageFile(const std::string& name) { return LanguageFileNamed(DataFolder() / "Lang", name); }

// Made at load time, before any export can be called.
CLinksApp theApp;

}  // namespace

const CLinksApp& LinksApp() { return theApp; }

CLinksApp::CLinksApp() { InitInstance(); }

void CLinksApp::InitInstance() {
  try {
    programFolder_ = qv::ProgramFolder();
    settingsPath_ = SettingsFile();
    const std::string language = ReadProfileString(settingsPath_, kSection, "IDS_LANGUAGE", 801);
    languagePath_ = LanguageFile(language);
    ReadLanguageList();
    if (languagePath_.empty()) {
      const std::string fallback = ReadProfileString(settingsPath_, kSection, "IDS_DEFAULT_LANGUAGE", 1001);
      WriteProfileString(settingsPath_, kSection, "IDS_LANGUAGE", fallback);
      if (EqualNoCase(fallback, languageName_))
        WriteProfileString(settingsPath_, kSection, "IDS_LANGUAGE_ABR", languageAbbreviation_);
      languagePath_ = LanguageFile(fallback);
      languageName_.clear();
      ReadLanguageList();
    }
  } catch (...) {
    // Loading never fails: the texts then come out empty.
  }
}

void CLinksApp::ReadLanguageList() {
  languageName_ = ReadProfileString(languagePath_, kSection, "IDS_LANGUAGE_0", 801);
  languageAbbreviation_ = ReadProfileString(languagePath_, kSection, "IDS_LANGUAGE_ABR_0", 801);
}

std::string CLinksApp::Text(const std::string& key, size_t capacity) const {
  return ReadProfileString(languagePath_, kSection, key, capacity);
}

}  // namespace qv
