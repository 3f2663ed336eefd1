// Files a run writes that must not outlive it (work files, the hidden
// partial copy of a save). A signal that ends the process at once removes
// them first through RemovePartialFilesNow, which is async-signal-safe.
#pragma once

#include <filesystem>

namespace qv {

// Remembers a file to remove on an abrupt end. Returns a handle for
// ForgetPartialFile, or -1 when every place is taken.
int RegisterPartialFile(const std::filesystem::path& path);
void ForgetPartialFile(int handle);

// Removes every remembered file. Only async-signal-safe calls.
void RemovePartialFilesNow();

}  // namespace qv
