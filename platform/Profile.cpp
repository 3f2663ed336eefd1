#include "platform/Profile.h"

// Text stays UTF-8 bytes; keys are compared ASCII case-insensitively.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <cctype>
#include <cstdio>
#include <system_error>

namespace qv {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string Trim(const std::string& s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(blanks);
  return s.substr(b, e - b + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool IsReadableFile(const std::filesystem::path& p) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return false;
  FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

size_t CountCodePoints(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text)
    if (!IsContinuation(c)) ++n;
  return n;
}

std::string CutToCodePoints(const std::string& text, size_t maxChars) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (IsContinuation(static_cast<unsigned char>(text[i]))) continue;
    if (count == maxChars) return text.substr(0, i);
    ++count;
  }
  return text;
}

std::string ReadProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                              size_t capacity) {
  if (capacity == 0) return {};
  try {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    if (ini.LoadFile(file.c_str()) < 0) return {};
    const char* v = ini.GetValue(Trim(section).c_str(), Trim(key).c_str(), nullptr);
    if (!v) return {};
    return CutToCodePoints(v, capacity - 1);
  } catch (...) {
    return {};
  }
}

bool WriteProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  try {
    CSimpleIniA ini;
    ini.SetUnicode(true);
    std::error_code ec;
    if (std::filesystem::exists(file, ec) && ini.LoadFile(file.c_str()) < 0) return false;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ini.SetValue(Trim(section).c_str(), Trim(key).c_str(), value.c_str()) < 0) return false;
    return ini.SaveFile(file.c_str()) >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace qv
