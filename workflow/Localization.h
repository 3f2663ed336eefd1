// Every user-visible text is looked up by its IDS_ key in the current
// language file (Lang/<Name>.ini, section kTextSection) at the moment it is
// shown. The language is chosen once at start-up and kept in settings.ini.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace qv {

inline constexpr const char* kTextSection = "Tarvel Video Repair Tool Windows";

struct LanguageEntry {
  std::string name;          // IDS_LANGUAGE_0 of the language file
  std::string abbreviation;  // IDS_LANGUAGE_ABR_0
};

// Name and two-letter abbreviation for a Windows language identifier
// ("Spanish"/"ES" for 3082; "English"/"EN" for anything unknown).
LanguageEntry LanguageForId(int languageId);

// The start-up choice: reads IDS_LANGUAGE from settings.ini; on a first start
// derives the language from the system language and writes
// IDS_DEFAULT_LANGUAGE, IDS_LANGUAGE and IDS_LANGUAGE_ABR; falls back to
// IDS_DEFAULT_LANGUAGE when the named language file cannot be read. A single
// digit (the menu index earlier versions kept) names the menu's language.
void ChooseLanguage();
// The same with explicit places and system language (tests, other front ends).
void ChooseLanguage(const std::filesystem::path& settingsFile, const std::filesystem::path& langFolder,
                    int systemLanguageId);

// Uses Lang/<name>.ini for the rest of this run without touching settings.ini.
// False when no such language file can be read.
bool UseLanguageForRun(const std::string& name);

// The language menu: index 0..5 (English, French, German, Italian, Spanish,
// Portuguese).
// Does nothing when that language is shown already or has no file;
// otherwise switches the current language file and stores its name in
// IDS_LANGUAGE (and IDS_LANGUAGE_ABR), for the next start. Returns true when
// the language changed.
bool SelectMenuLanguage(int index);

// The text of `key` in the current language file; blanks around the key are
// ignored, keys are matched without regard to case, and a missing file or key
// gives an empty text. At most capacity - 1 characters are returned.
std::string LoadText(const std::string& key, size_t capacity = 1000);

std::filesystem::path CurrentLanguagePath();
LanguageEntry CurrentLanguageEntry();

// The language files shipped in the data folder's Lang/ (names without ".ini").
std::filesystem::path LanguageFolder();

}  // namespace qv
