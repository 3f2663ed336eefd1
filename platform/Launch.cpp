/*
 * Starts other programs with posix_spawn and keeps track of each through the pid and pipe end in
 * its StartedProgram. StartProgram fills that struct; IsRunning, HandOver, End and Forget take it
 * by reference and set a field to -1 once the child is reaped or given up, or the pipe closed, so
 * a later call leaves that field alone. System errors are folded into the shared result codes. The
 * two desktop openers check their argument and PATH, start xdg-open and forget it at once.
 */
#include "platform/Launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/Threads.h"

extern char** environ;

namespace qv {
namespace fs = std::filesystem;

namespace {

// An errno not listed becomes kStartOutOfResources, which is 0 and still a failure: success starts
// above 32.
int CodeOfErrno(int error) {
  switch (error) {
    case ENOENT: return kStartFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kStartPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kStartAccessDenied;
    case ENOMEM: return kStartOutOfMemory;
    case ENOEXEC:
    case ELIBBAD: return kStartBadFormat;
    case ETXTBSY: return kStartSharingViolation;
    default: return kStartOutOfResources;
  }
}

// Closes both ends of a pipe that are still open.
void ClosePipe(int fds[2]) {
  // An end still at -1 was not opened, so this also works when no pipe was asked for.
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) ::close(fds[i]);
}

}  // namespace

bool OnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The loop runs while start <= size so that an empty last entry counts: "/bin:" has size 5, and
  // the second pass at start 5 yields "", which stands for the current folder.
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    fs::path dir = dirs.substr(start, end - start);
    if (dir.empty()) dir = ".";
    if (::access((dir / name).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string StartErrorText(int code) {
  switch (code) {
    case 0: return "The operating system is out of memory or resources.";
    case 2: return "The specified file was not found.";
    case 3: return "The specified path was not found.";
    case 5: return "The operating system denied access to the specified file.";
    case 8: return "There was not enough memory to complete the operation.";
    case 11: return "The file is invalid (it's a non-Win32 file).";
    case 26: return "A sharing violation occurred.";
    case 27: return "The file name association is incomplete or invalid.";
    case 28: return "The DDE transaction could not be completed because the request timed out.";
    case 29: return "The DDE transaction failed.";
    case 30: return "The DDE transaction could not be completed because other DDE transactions were being processed.";
    case 31:
      return "There is no application associated with the given file name extension. This error will also be "
             "returned if you attempt to print a file that is not printable.";
    case 32: return "The specified DLL was not found.";
    default: return {};
  }
}

StartedProgram StartProgram(const fs::path& program, const std::vector<std::string>& arguments,
                            const StartOptions& options) {
  StartedProgram started;
  if (program.empty()) return started;
  // A missing program is told before a missing working folder.
  struct stat st {};
  // A bare name is not checked here, because its place is known only after the PATH search done by
  // the spawn.
  if (program.has_parent_path() && ::stat(program.c_str(), &st) != 0) {
    started.result = CodeOfErrno(errno);
    return started;
  }
  if (!options.workingFolder.empty()) {
    if (::stat(options.workingFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      started.result = kStartPathNotFound;
      return started;
    }
  }
  // argv points into these strings, so the vector must be complete before the pointers are taken
  // and must outlive the spawn. For xdg-open with one address, argv is "xdg-open", the address,
  // nullptr.
  std::vector<std::string> argvText;
  argvText.reserve(arguments.size() + 1);
  argvText.push_back(program.string());
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argvText) argv.push_back(a.data());
  argv.push_back(nullptr);

  // O_CLOEXEC keeps both ends out of programs started elsewhere in the process; a stray copy of
  // the write end would keep the reader from seeing end of input. The dup2 copy on descriptor 0
  // does not carry the flag.
  int input[2] = {-1, -1};
  if (options.withInput && ::pipe2(input, O_CLOEXEC) != 0) {
    started.result = CodeOfErrno(errno);
    return started;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  // File actions run in the child in the order they are added: the pipe must reach descriptor 0
  // before everything from 3 up is closed.
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  if (options.withInput) posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  // Only the standard streams go with it: no lock file, no work file.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.workingFolder.c_str());
  // Blocked and ignored signals are inherited through exec, so the child gets an empty mask and
  // default actions whatever this thread has set.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: Ctrl-C in our terminal or our end does not end it.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

  pid_t pid = -1;
  const bool search = program.string().find('/') == std::string::npos;
  // The spawn calls return the error number instead of setting errno, so that value is what gets
  // translated.
  int error = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                     : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) {
    ClosePipe(input);
    started.result = CodeOfErrno(error);
    return started;
  }
  started.result = kStarted;
  started.pid = pid;
  // Our copy of the read end must go, or a write would not fail once the program has gone. The
  // write end now belongs to the caller, until HandOver or Forget closes it.
  if (options.withInput) {
    ::close(input[0]);
    started.input = input[1];
  }
  return started;
}

bool IsRunning(StartedProgram& program) {
  if (program.pid <= 0) return false;
  int status = 0;
  // WNOHANG makes this a poll: 0 means still running. After any other answer the pid may be reused
  // by the system, so it is dropped.
  pid_t r = ::waitpid(program.pid, &status, WNOHANG);
  if (r == 0) return true;
  // Ended (and now reaped), or not our child any more.
  program.pid = -1;
  return false;
}

// Blocks while the pipe is full. The pipe is closed on failure too, so a second call returns
// false.
bool HandOver(StartedProgram& program, const void* data, size_t size) {
  if (program.input < 0) return false;
  bool ok = IsRunning(program);
  // A reader that has gone must not end this process with SIGPIPE.
  sigset_t pipeSignal, old;
  // The SIGPIPE of a failed write goes to the writing thread, so blocking it here leaves it
  // pending and the write reports an error.
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
  const char* p = static_cast<const char*>(data);
  size_t left = ok ? size : 0;
  while (left > 0) {
    ssize_t n = ::write(program.input, p, left);
    // A write may take part of the data: of 100000 bytes, 65536 taken leaves 34464 for the next
    // pass.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    p += n;
    left -= size_t(n);
  }
  ::close(program.input);
  program.input = -1;
  // Take back a SIGPIPE the failed write raised, then restore the mask.
  timespec zero{0, 0};
  // The zero timeout returns at once when nothing is pending. Unblocking first would deliver the
  // signal.
  while (sigtimedwait(&pipeSignal, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

void Forget(StartedProgram& program) {
  if (program.input >= 0) ::close(program.input);
  program.input = -1;
  if (program.pid > 0) {
    // Reaped by a thread of its own, so it leaves no zombie behind.
    pid_t pid = program.pid;
    // The pid is captured by value, since the caller's struct is reset and may be gone before the
    // thread runs.
    StartWorkerThread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  program.pid = -1;
}

void End(StartedProgram& program) {
  // The program is still our unreaped child here, so its pid cannot have
  // been given to another process.
  if (program.pid > 0 && IsRunning(program)) ::kill(program.pid, SIGTERM);
  // Comes after the signal, because the reaping thread frees the pid for reuse.
  Forget(program);
}

bool IsWebAddress(const std::string& address) {
  auto startsWith = [&](const char* scheme) {
    const size_t n = std::strlen(scheme);
    // An address that is just the scheme does not count. The scheme must be passed in lower case.
    if (address.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(address[i])) != scheme[i]) return false;
    return true;
  };
  size_t rest = startsWith("https://") ? 8 : startsWith("http://") ? 7 : 0;
  if (rest == 0) return false;
  // A host must follow, and nothing may be blank or a control character.
  if (rest >= address.size() || address[rest] == '/' || address[rest] == '?' || address[rest] == '#') return false;
  // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for control characters.
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7F) return false;
  return true;
}

int OpenWebPage(const std::string& address) {
  if (!IsWebAddress(address)) return kStartRefused;
  if (!OnPath("xdg-open")) return kStartNoAssociation;
  StartedProgram opener = StartProgram("xdg-open", {address});
  // Also fine after a failed start: pid and input are then both -1. The result tells whether
  // xdg-open started, not whether the page was shown.
  Forget(opener);
  return opener.result;
}

int OpenWithDesktop(const fs::path& file) {
  std::error_code ec;
  // With ec, a failed check also counts as a missing file instead of throwing.
  if (!fs::exists(file, ec)) return kStartFileNotFound;
  if (!OnPath("xdg-open")) return kStartNoAssociation;
  // An absolute path: nothing in the name can read as an option.
  StartedProgram opener = StartProgram("xdg-open", {fs::absolute(file, ec).string()});
  Forget(opener);
  return opener.result;
}

}  // namespace qv
