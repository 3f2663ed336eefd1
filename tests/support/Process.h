// Test support: run a program with an argument vector (no shell) and collect
// what it printed, and make temporary folders that clean up after themselves.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace qv::test {

struct ProcessResult {
  int exitCode = -1;  // -1 when the program could not be started or was killed
  std::string out;
  std::string err;
  int signalsSent = 0;  // RunProcessWithSignals: how many steps' signals went out
};

// Runs argv[0] (looked up in PATH) with the given arguments and waits for it.
// `env` entries ("NAME=value") are added to the inherited environment.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                         const std::string& stdinText = {});

// A signal sent to the running program once `marker` has appeared on its
// standard error (after the marker of the step before).
struct SignalStep {
  std::string marker;
  int signal = 0;
};

// RunProcess that sends the signals of `steps` in order as their markers
// appear.
ProcessResult RunProcessWithSignals(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    const std::vector<SignalStep>& steps, const std::string& stdinText = {});

// A program running beside the test (argv[0] looked up in PATH), its
// standard output and error going to `log`. A program still running when the
// object goes away is killed (SIGKILL) and reaped.
class BackgroundProcess {
 public:
  BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    const std::filesystem::path& log);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Signal(int signal);
  // Waits for the end: the exit status, 128 + the signal that ended it, or
  // -1 when it never started.
  int Wait();

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Looks every 20 ms whether `condition` holds, for at most `seconds`.
bool WaitUntil(const std::function<bool()>& condition, double seconds);

// True when the program is on PATH.
bool HaveProgram(const std::string& name);

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The committed fixture of that name (tests/fixtures/NAME).
std::filesystem::path Fixture(const std::string& name);

// Whole file contents; empty when it cannot be read.
std::string ReadWholeFile(const std::filesystem::path& path);

}  // namespace qv::test
