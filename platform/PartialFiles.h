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

// Remembers this run's own work folder (platform/RunFolder.h), whose lock
// file and folder RemovePartialFilesNow removes after the files (the folder
// only when nothing else is left in it).
void RegisterRunFolder(const std::filesystem::path& folder);
void ForgetRunFolder();

// Removes every remembered file. Only async-signal-safe calls. Files being
// created on other threads at that moment are waited for (briefly) first, and
// none is created afterwards, so that nothing is created behind its back
// between the removal and the end of the process.
void RemovePartialFilesNow();

// Brackets the creation of a file that RemovePartialFilesNow must see: the
// work files and the save's partial copy, created and registered inside one
// scope. `allowed()` is false once the process is ending; create nothing then.
class PartialFileCreation {
 public:
  PartialFileCreation();
  ~PartialFileCreation();
  PartialFileCreation(const PartialFileCreation&) = delete;
  PartialFileCreation& operator=(const PartialFileCreation&) = delete;
  bool allowed() const { return allowed_; }

 private:
  bool allowed_;
};

}  // namespace qv
