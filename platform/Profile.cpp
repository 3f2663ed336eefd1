#include "platform/Profile.h"

// Text stays UTF-8 bytes; keys are compared ASCII case-insensitively.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace qv {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// What tells a file from its earlier self without reading it.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int64_t mtime = 0, ctime = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
          int64_t(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

struct ParsedFile {
  std::string path;
  FileStamp stamp;
  std::shared_ptr<const CSimpleIniA> ini;
};

struct ProfileCache {
  std::mutex mutex;
  std::vector<ParsedFile> files;  // the most recently used last
  std::set<std::string> reported;
};

ProfileCache& Cache() {
  static ProfileCache c;
  return c;
}

constexpr size_t kCachedFiles = 8;

// Says once per file why it is not read.
void Report(ProfileCache& c, const std::string& path, const char* why) {
  if (!c.reported.insert(path).second) return;
  std::fprintf(stderr, "qv-repair: %s is ignored: %s\n", path.c_str(), why);
}

// Opens a profile file for reading without blocking; -1 when it is missing,
// unreadable or refused (not a regular file, too large).
int OpenProfile(ProfileCache& c, const std::filesystem::path& file, struct stat& st) {
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    Report(c, file.native(), "it is not a regular file");
  } else if (uint64_t(st.st_size) > kProfileFileLimit) {
    Report(c, file.native(), "it is larger than 1 MiB");
  } else {
    return fd;
  }
  ::close(fd);
  return -1;
}

// The whole of a profile file (at most kProfileFileLimit bytes); false
// when it cannot be read or grew past the limit meanwhile.
bool ReadAll(int fd, std::string& data) {
  data.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buf, size_t(n));
    if (data.size() > kProfileFileLimit) return false;
  }
}

// The parsed file, kept while it stays as it was; null when it is missing
// or refused.
std::shared_ptr<const CSimpleIniA> LoadProfile(const std::filesystem::path& file) {
  ProfileCache& c = Cache();
  std::lock_guard lock(c.mutex);
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return nullptr;
  if (S_ISREG(st.st_mode)) {
    for (size_t i = 0; i < c.files.size(); ++i) {
      if (c.files[i].path != file.native() || !(c.files[i].stamp == StampOf(st))) continue;
      ParsedFile hit = std::move(c.files[i]);
      c.files.erase(c.files.begin() + long(i));
      c.files.push_back(std::move(hit));
      return c.files.back().ini;
    }
  }
  const int fd = OpenProfile(c, file, st);
  if (fd < 0) return nullptr;
  std::string data;
  const bool read = ReadAll(fd, data);
  ::close(fd);
  if (!read) {
    Report(c, file.native(), "it cannot be read whole");
    return nullptr;
  }
  auto ini = std::make_shared<CSimpleIniA>();
  ini->SetUnicode(true);
  if (ini->LoadData(data) < 0) return nullptr;
  for (size_t i = 0; i < c.files.size(); ++i)
    if (c.files[i].path == file.native()) c.files.erase(c.files.begin() + long(i--));
  if (c.files.size() >= kCachedFiles) c.files.erase(c.files.begin());
  c.files.push_back({file.native(), StampOf(st), ini});
  return ini;
}

// The whole text of a profile file; false when it is refused or unreadable.
bool ReadProfileData(const std::filesystem::path& file, std::string& data) {
  ProfileCache& c = Cache();
  std::lock_guard lock(c.mutex);
  struct stat st {};
  const int fd = OpenProfile(c, file, st);
  if (fd < 0) return false;
  const bool read = ReadAll(fd, data);
  ::close(fd);
  return read;
}

void Forget(const std::filesystem::path& file) {
  ProfileCache& c = Cache();
  std::lock_guard lock(c.mutex);
  for (size_t i = 0; i < c.files.size(); ++i)
    if (c.files[i].path == file.native()) c.files.erase(c.files.begin() + long(i--));
}

// Writes the whole text into the file, created when missing; never into
// anything but a regular file, never waiting for a FIFO's reader.
bool WriteWhole(const std::filesystem::path& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) == 0;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  return ::close(fd) == 0 && ok;
}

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
  ProfileCache& c = Cache();
  std::lock_guard lock(c.mutex);
  struct stat st {};
  const int fd = OpenProfile(c, p, st);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::filesystem::path LanguageFileNamed(const std::filesystem::path& folder, const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
    return {};
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
    const std::filesystem::path& p = e.path();
    if (p.extension() == ".ini" && EqualNoCase(p.stem().string(), name) && IsReadableFile(p)) return p;
  }
  return {};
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
    const std::shared_ptr<const CSimpleIniA> ini = LoadProfile(file);
    if (!ini) return {};
    const char* v = ini->GetValue(Trim(section).c_str(), Trim(key).c_str(), nullptr);
    if (!v) return {};
    return CutToCodePoints(v, capacity - 1);
  } catch (...) {
    return {};
  }
}

bool WriteProfileString(const std::filesystem::path& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  try {
    if (file.empty()) return false;
    CSimpleIniA ini;
    ini.SetUnicode(true);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      // A file that is there but refused (a FIFO, a huge file) is left as it is.
      std::string data;
      if (!ReadProfileData(file, data) || ini.LoadData(data) < 0) return false;
    }
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    if (ini.SetValue(Trim(section).c_str(), Trim(key).c_str(), value.c_str()) < 0) return false;
    std::string text;
    if (ini.Save(text) < 0) return false;
    const bool written = WriteWhole(file, text);
    Forget(file);
    return written;
  } catch (...) {
    return false;
  }
}

}  // namespace qv
