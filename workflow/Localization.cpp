#include "workflow/Localization.h"

#include <mutex>
#include <system_error>

#include "platform/Folders.h"
#include "platform/Locale.h"
#include "platform/Profile.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

struct LanguageState {
  std::mutex mutex;
  fs::path settingsFile;
  fs::path langFolder;
  fs::path languagePath;
  LanguageEntry entry;
};

LanguageState& State() {
  static LanguageState s;
  return s;
}

// The language menu's order; Portuguese, shipped too, follows the five
// languages of the written menu commands.
constexpr const char* kMenuLanguages[] = {"English", "French", "German", "Italian", "Spanish", "Portuguese"};

LanguageEntry ReadEntry(const fs::path& languageFile) {
  return {ReadProfileString(languageFile, kTextSection, "IDS_LANGUAGE_0"),
          ReadProfileString(languageFile, kTextSection, "IDS_LANGUAGE_ABR_0")};
}

fs::path LanguageFile(const fs::path& folder, const std::string& name) { return folder / (name + ".ini"); }

}  // namespace

LanguageEntry LanguageForId(int id) {
  switch (id) {
    case 1036: case 2060: case 3084: case 4108: case 5132:
      return {"French", "FR"};
    case 1031: case 2055: case 3079: case 4103: case 5127:
      return {"German", "DE"};
    case 1040: case 2064:
      return {"Italian", "IT"};
    case 2070: case 1046:
      return {"Portuguese", "PT"};
    case 1034: case 2058: case 3082: case 4106: case 5130: case 6154: case 7178: case 8202: case 9226:
    case 10250: case 11274: case 12298: case 13322: case 14346: case 15370: case 16394: case 17418:
    case 18442: case 19466: case 20490:
      return {"Spanish", "ES"};
    default:
      return {"English", "EN"};
  }
}

fs::path LanguageFolder() { return DataFolder() / "Lang"; }

void ChooseLanguage() { ChooseLanguage(SettingsFile(), LanguageFolder(), SystemLanguageId()); }

void ChooseLanguage(const fs::path& settingsFile, const fs::path& langFolder, int systemLanguageId) {
  LanguageState& s = State();
  std::lock_guard lock(s.mutex);
  s.settingsFile = settingsFile;
  s.langFolder = langFolder;
  try {
    std::string language = ReadProfileString(settingsFile, kTextSection, "IDS_LANGUAGE", 101);
    const LanguageEntry system = LanguageForId(systemLanguageId);
    if (language.empty()) {
      WriteProfileString(settingsFile, kTextSection, "IDS_DEFAULT_LANGUAGE", system.name);
      WriteProfileString(settingsFile, kTextSection, "IDS_LANGUAGE", system.name);
      WriteProfileString(settingsFile, kTextSection, "IDS_LANGUAGE_ABR", system.abbreviation);
      language = ReadProfileString(settingsFile, kTextSection, "IDS_LANGUAGE", 101);
      // A settings file that cannot be written (refused, read-only): the
      // system's language for this run.
      if (language.empty()) language = system.name;
    }
    // Earlier versions kept the menu's index: it names its language.
    if (language.size() == 1 && language[0] >= '0' && language[0] < char('0' + std::size(kMenuLanguages))) {
      language = kMenuLanguages[language[0] - '0'];
      WriteProfileString(settingsFile, kTextSection, "IDS_LANGUAGE", language);
    }
    // A language is the name of a file of the language folder, never a path.
    s.languagePath = LanguageFileNamed(langFolder, language);
    s.entry = ReadEntry(s.languagePath);
    if (s.languagePath.empty()) {
      std::string fallback = ReadProfileString(settingsFile, kTextSection, "IDS_DEFAULT_LANGUAGE", 1001);
      WriteProfileString(settingsFile, kTextSection, "IDS_LANGUAGE", fallback);
      if (EqualNoCase(fallback, s.entry.name))
        WriteProfileString(settingsFile, kTextSection, "IDS_LANGUAGE_ABR", s.entry.abbreviation);
      s.languagePath = LanguageFileNamed(langFolder, fallback);
      // No usable default either: the system's language, else English.
      if (s.languagePath.empty()) s.languagePath = LanguageFileNamed(langFolder, system.name);
      if (s.languagePath.empty()) s.languagePath = LanguageFileNamed(langFolder, "English");
      s.entry = ReadEntry(s.languagePath);
    }
  } catch (...) {
    // Go on with whatever language file was chosen so far.
  }
}

bool UseLanguageForRun(const std::string& name) {
  LanguageState& s = State();
  std::lock_guard lock(s.mutex);
  fs::path folder = s.langFolder.empty() ? LanguageFolder() : s.langFolder;
  const fs::path file = LanguageFileNamed(folder, name);
  if (file.empty()) return false;
  s.languagePath = file;
  s.entry = ReadEntry(s.languagePath);
  return true;
}

bool SelectMenuLanguage(int index) {
  if (index < 0 || index >= int(std::size(kMenuLanguages))) return false;
  LanguageState& s = State();
  std::lock_guard lock(s.mutex);
  fs::path settings = s.settingsFile.empty() ? SettingsFile() : s.settingsFile;
  fs::path folder = s.langFolder.empty() ? LanguageFolder() : s.langFolder;
  // The language shown now, whatever settings.ini says.
  if (EqualNoCase(s.languagePath.stem().string(), kMenuLanguages[index]) && IsReadableFile(s.languagePath))
    return false;
  const fs::path file = LanguageFile(folder, kMenuLanguages[index]);
  if (!IsReadableFile(file)) return false;
  // Language files are named "<Name>.ini"; file names are case-sensitive here.
  s.languagePath = file;
  s.entry = ReadEntry(s.languagePath);
  // Kept by name, which the next start (and the links library) read.
  WriteProfileString(settings, kTextSection, "IDS_LANGUAGE", kMenuLanguages[index]);
  if (!s.entry.abbreviation.empty()) WriteProfileString(settings, kTextSection, "IDS_LANGUAGE_ABR", s.entry.abbreviation);
  return true;
}

std::string LoadText(const std::string& key, size_t capacity) {
  fs::path path = CurrentLanguagePath();
  if (path.empty()) return {};
  return ReadProfileString(path, kTextSection, key, capacity);
}

fs::path CurrentLanguagePath() {
  LanguageState& s = State();
  std::lock_guard lock(s.mutex);
  return s.languagePath;
}

LanguageEntry CurrentLanguageEntry() {
  LanguageState& s = State();
  std::lock_guard lock(s.mutex);
  return s.entry;
}

}  // namespace qv
