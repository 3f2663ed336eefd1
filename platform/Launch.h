// Starting other programs and handing things to the desktop, the Linux way:
// a program is started with an argument vector (posix_spawn), never through
// a shell, so nothing in a path or an address can change what runs. Failures
// come back as the result codes of the shell-start error table (above 32:
// started), so every caller reports them the same way.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace qv {

// Result codes (the error table's numbers); anything above 32 is success.
enum StartCode : int {
  kStartRefused = -1,  // not started on purpose (an address that is not a web page)
  kStartOutOfResources = 0,
  kStartFileNotFound = 2,
  kStartPathNotFound = 3,
  kStartAccessDenied = 5,
  kStartOutOfMemory = 8,
  kStartBadFormat = 11,
  kStartSharingViolation = 26,
  kStartNoAssociation = 31,
  kStartDllNotFound = 32,
  kStarted = 42,
};

// True when a program of that name is on PATH and may be run.
bool OnPath(const std::string& name);

// The fixed text of a result code; empty for success and for codes the
// table does not list.
std::string StartErrorText(int code);

// A program this process started. It is not waited for; `Forget` lets it run
// on unwatched, `End` asks it to end.
struct StartedProgram {
  int result = kStartFileNotFound;
  pid_t pid = -1;
  int input = -1;  // write end of its standard input (StartOptions::withInput)
  bool Started() const { return result > 32; }
};

struct StartOptions {
  // The folder it starts in (checked first: a missing folder gives
  // kStartPathNotFound); empty: this process's current folder.
  std::filesystem::path workingFolder;
  // Its standard input is a pipe whose write end is kept (HandOver).
  bool withInput = false;
};

// Starts `program` with `arguments` (argv[1]...). A program named without a
// slash is looked up in PATH. The program runs in a session of its own with
// default signal handling and only the standard streams open.
StartedProgram StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            const StartOptions& options = {});

// True while the program runs; reaps it once it has ended.
bool IsRunning(StartedProgram& program);
// Writes `size` bytes to the program's standard input and closes it. False
// when the program has ended or the bytes could not all be written.
bool HandOver(StartedProgram& program, const void* data, size_t size);
// Asks the program to end (SIGTERM) and stops watching it.
void End(StartedProgram& program);
// Stops watching the program and lets it run on; it is reaped when it ends.
void Forget(StartedProgram& program);

// True for an absolute http or https address: the only kind opened as a web
// page, whatever a language or settings file holds.
bool IsWebAddress(const std::string& address);

// Opens a web address in the desktop's browser (xdg-open). Anything but an
// http/https address is refused with kStartRefused and nothing starts;
// no xdg-open gives kStartNoAssociation.
int OpenWebPage(const std::string& address);
// Opens a local file with the desktop's program for its kind (xdg-open).
// A missing file gives kStartFileNotFound; no xdg-open kStartNoAssociation.
int OpenWithDesktop(const std::filesystem::path& file);

}  // namespace qv
