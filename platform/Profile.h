// INI profile strings with the rules the settings and language files rely on:
// sections and keys are matched without regard to case, blanks around a key
// are ignored, a missing file, section or key gives an empty text, and a
// value longer than the caller's capacity is cut (to capacity - 1 characters,
// as a text buffer of that capacity would hold).
//
// Settings and language files are distrusted: each is opened without
// blocking and read only when it is a regular file of at most
// kProfileFileLimit bytes (a FIFO, a device or a huge file counts as
// missing, and is reported once on standard error), and parsed once: the
// parsed file is kept while the file stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

inline constexpr uint64_t kProfileFileLimit = 1 << 20;

std::string ReadProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                              size_t capacity = 1000);

// Sets section/key = value, creating the file when missing. False when the
// file cannot be written.
bool WriteProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                        const std::string& value);

// The text without the blanks (spaces, tabs, line ends) around it.
std::string Trim(const std::string& s);

// Equal texts when ASCII letters are compared without regard to case, as
// language names and file names of the language files are.
bool EqualNoCase(const std::string& a, const std::string& b);

// A regular file this process can open for reading, of at most
// kProfileFileLimit bytes (a settings or language file that exists but
// cannot be read counts as missing). Never waits (a FIFO is no such file).
bool IsReadableFile(const std::filesystem::path& p);

// The language file of that name in `folder`: the folder's own "<name>.ini"
// (the name matched without regard to case), when it is a readable file.
// A name is never a path: one with a '/' or a leading '.' names nothing.
// Empty when there is none.
std::filesystem::path LanguageFileNamed(const std::filesystem::path& folder, const std::string& name);

// Cuts UTF-8 text to at most maxChars code points.
std::string CutToCodePoints(const std::string& text, size_t maxChars);

// Counts the code points of UTF-8 text.
size_t CountCodePoints(const std::string& text);

}  // namespace qv
