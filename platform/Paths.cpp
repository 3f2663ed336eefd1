/*
 * Answers path questions from inode data or from resolved paths compared part by part.
 */
#include "platform/Paths.h"

#include <sys/stat.h>

#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

// The path need not exist in full: links are resolved in the part that does. If that fails, "."
// and ".." are removed by text alone.
fs::path Resolved(const fs::path& p) {
  std::error_code ec;
  fs::path r = fs::weakly_canonical(fs::absolute(p, ec), ec);
  return ec ? fs::absolute(p, ec).lexically_normal() : r;
}

}  // namespace

bool SameFile(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0)
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return Resolved(a) == Resolved(b);
}

bool IsInside(const fs::path& path, const fs::path& folder) {
  const fs::path p = Resolved(path), f = Resolved(folder);
  auto pi = p.begin(), fi = f.begin();
  for (; fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  // Something must be left beyond the folder: "/a/b" is inside "/a", but "/a" is not. Whole parts
  // are compared, so "/ab" is not either.
  return pi != p.end();
}

bool ExistsAsNonRegular(const fs::path& path) {
  struct stat st {};
  // lstat judges a symbolic link itself, not its target.
  return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace qv
