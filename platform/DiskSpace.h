// Free space of the file system that holds a path (the nearest existing
// folder of it). 0 when the query fails.
#pragma once

#include <cstdint>
#include <filesystem>

namespace qv {

// Bytes an unprivileged caller may still write there.
int64_t AvailableBytes(const std::filesystem::path& path);
// All free bytes of the file system, the reserved blocks included.
int64_t TotalFreeBytes(const std::filesystem::path& path);

}  // namespace qv
