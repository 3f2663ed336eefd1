// Recording stand-ins for the programs we start (xdg-open, the companion
// programs): small scripts that write down how they were started, so a test
// can check what ran, with which arguments, in which folder, and what it was
// handed on its standard input.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/Process.h"

namespace qv::test {

struct StartRecord {
  std::string program;             // the stand-in's file name
  pid_t pid = -1;
  std::vector<std::string> args;   // argv[1]..., exactly as received
  std::string folder;              // its working folder
  std::string input;               // its standard input (players only)
};

class StandIns {
 public:
  StandIns();
  ~StandIns();
  // Records go here; PATH and the record folder are put back afterwards.
  const std::filesystem::path& Folder() const { return bin_.path(); }

  // A stand-in `name` in `folder` (default: Folder()). A player also reads
  // its standard input to the end, then stays until it is ended.
  std::filesystem::path Make(const std::string& name, bool player = false, std::filesystem::path folder = {});
  // Puts Folder() first on PATH (for xdg-open).
  void FirstOnPath();
  // Removes every stand-in from PATH: nothing called `name` can be found.
  void EmptyPath();

  // The starts recorded so far (in no particular order). With `withInput`,
  // only players that have read their input to the end.
  std::vector<StartRecord> Records(const std::string& name, bool withInput = false) const;
  // Waits (the cap only ends a broken test) until `count` starts of `name`
  // are recorded; keeps the Qt event loop going when `events` is set.
  std::vector<StartRecord> WaitFor(const std::string& name, size_t count, bool withInput = false,
                                   bool events = false) const;

 private:
  TempDir bin_;
  TempDir records_;
  std::string oldPath_;
  bool hadRecords_ = false;
  std::string oldRecords_;
};

// True while a process with that pid exists and has not ended.
bool ProcessAlive(pid_t pid);

}  // namespace qv::test
