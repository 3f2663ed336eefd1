// Questions about where paths lead, asked before a file is read or written:
// do two paths name the same file, does a path lie inside a folder, is an
// existing path something other than a regular file.
#pragma once

#include <filesystem>

namespace qv {

// True when both paths name the same file: the same inode when both exist
// (hard and symbolic links included), the same place after resolving links
// and "." / ".." otherwise.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

// True when `path` lies inside `folder` (at any depth, links resolved).
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when something exists at `path` that is not a regular file (a
// folder, device, FIFO, socket or symbolic link): nothing to replace.
bool ExistsAsNonRegular(const std::filesystem::path& path);

}  // namespace qv
