/*
 * Both queries climb from the given path to something that exists, ask statvfs about it, and turn
 * its block counts into bytes, capped at the int64_t maximum.
 */
#include "platform/DiskSpace.h"

#include <sys/statvfs.h>

#include <limits>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

bool Query(const fs::path& path, struct statvfs& out) {
  fs::path p = path.empty() ? fs::path(".") : path;
  std::error_code ec;
  // The path may not have been created yet: /mnt/a/b with just /mnt present ends at /mnt, and a
  // missing relative name ends at ".".
  while (!p.empty() && !fs::exists(p, ec)) {
    fs::path parent = p.parent_path();
    if (parent == p) break;
    p = parent.empty() ? fs::path(".") : parent;
    if (p == ".") break;
  }
  return ::statvfs(p.c_str(), &out) == 0;
}

int64_t Bytes(uint64_t blocks, uint64_t blockSize) {
  // Dividing first finds an overflow before the product can wrap.
  if (blockSize != 0 && blocks > uint64_t(std::numeric_limits<int64_t>::max()) / blockSize)
    return std::numeric_limits<int64_t>::max();
  return int64_t(blocks * blockSize);
}

}  // namespace

int64_t AvailableBytes(const fs::path& path) {
  struct statvfs st {};
  if (!Query(path, st)) return 0;
  return Bytes(st.f_bavail, st.f_frsize);
}

int64_t TotalFreeBytes(const fs::path& path) {
  struct statvfs st {};
  if (!Query(path, st)) return 0;
  return Bytes(st.f_bfree, st.f_frsize);
}

}  // namespace qv
