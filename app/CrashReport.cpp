/*
 * Does the preparation for a crash report ahead of time, so the signal handler has no path to work
 * out and no folder to make. InstallCrashHandler copies the path into a fixed buffer before it
 * hooks the signals, because OnFatalSignal reads that buffer. The handler writes the report and
 * then raises the same signal again.
 */
#include "app/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

// Filled before any signal can arrive; the handler only reads it.
char g_reportPath[4096];

void WriteText(int fd, const char* text) {
  size_t n = strlen(text);
  while (n > 0) {
    ssize_t w = ::write(fd, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

// Only async-signal-safe calls: open, write, close, and backtrace, whose
// library was loaded when the handler was installed.
void OnFatalSignal(int signo) {
  int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    char number[16];
    // The digits are filled in from the end without snprintf, which is not async-signal-safe:
    // signal 11 puts '1' at 14 and 13, and number + 13 reads "11".
    int i = sizeof number - 1;
    number[i] = '\0';
    int v = signo;
    do {
      number[--i] = char('0' + v % 10);
      v /= 10;
    } while (v > 0 && i > 0);
    WriteText(fd, "qv-repair crashed: signal ");
    WriteText(fd, number + i);
    WriteText(fd, " (");
    const char* name = sigabbrev_np(signo);
    WriteText(fd, name ? name : "?");
    WriteText(fd, ")\nbacktrace:\n");
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);
    ::close(fd);
  }
  signal(signo, SIG_DFL);
  // The signal is blocked while its own handler runs, so this one stays pending and ends the
  // process once the handler returns.
  raise(signo);
}

}  // namespace

fs::path CrashReportPath() {
  if (const char* home = std::getenv("QV_REPAIR_HOME"); home && *home) return fs::path(home) / "crash-report.txt";
  fs::path data;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
    data = xdg;
  else if (const char* home = std::getenv("HOME"); home && *home)
    data = fs::path(home) / ".local" / "share";
  else
    data = "/tmp";
  return data / "qv-repair" / "crash-report.txt";
}

void InstallCrashHandler(const fs::path& reportFile) {
  std::error_code ec;
  fs::create_directories(reportFile.parent_path(), ec);
  std::string p = reportFile.string();
  // A path of 4096 bytes or more leaves no room for the NUL; then no handler is installed.
  if (p.size() >= sizeof g_reportPath) return;
  memcpy(g_reportPath, p.c_str(), p.size() + 1);
  void* warm[1];
  backtrace(warm, 1);  // loads the unwinder now, not inside the handler
  struct sigaction sa {};
  sa.sa_handler = OnFatalSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &sa, nullptr);
}

}  // namespace qv
