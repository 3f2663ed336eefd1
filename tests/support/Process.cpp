/*
 * Starts programs directly with posix_spawnp, without a shell, and gives tests temporary folders,
 * fixture paths and whole-file reads. A foreground run connects three pipes, collects stdout and
 * stderr together until both close, and then reaps the child; signals can be sent when given texts
 * show up on stderr. A background process writes to a log instead and is reaped by Wait or, at the
 * latest, by its destructor.
 */
#include "tests/support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace qv::test {
namespace fs = std::filesystem;

namespace {

// The argument and environment vectors of a program to start: this
// process's environment with `env` added.
struct Spawn {
  // The pointers are taken only after each string list is complete, because a growing vector moves
  // its strings and would leave them dangling. Both lists end in the null pointer that
  // posix_spawnp needs, and the object must stay alive, uncopied, until that call returns.
  Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) : argStrings(argv) {
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const auto& e : env) envStrings.push_back(e);
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (auto& a : argStrings) args.push_back(a.data());
    args.push_back(nullptr);
  }
  std::vector<std::string> argStrings, envStrings;
  std::vector<char*> args, envp;
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& stdinText) {
  return RunProcessWithSignals(argv, env, {}, stdinText);
}

ProcessResult RunProcessWithSignals(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    const std::vector<SignalStep>& steps, const std::string& stdinText) {
  ProcessResult result;
  if (argv.empty()) return result;
  int outPipe[2], errPipe[2], inPipe[2];
  // Close-on-exec keeps the raw pipe ends out of the child; the dup2 copies on 0, 1 and 2 stay
  // open. Otherwise the child would hold the write end of its own stdin and never see it end.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0 || pipe2(inPipe, O_CLOEXEC) != 0)
    return result;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  Spawn spawn(argv, env);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, spawn.args[0], &actions, nullptr, spawn.args.data(), spawn.envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its copies of the child's ends, or the reads below would never reach
  // end of file.
  close(outPipe[1]);
  close(errPipe[1]);
  close(inPipe[0]);
  if (rc != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    close(inPipe[1]);
    // posix_spawnp returns the error number itself, so errno is not consulted.
    result.err = std::strerror(rc);
    return result;
  }
  if (!stdinText.empty()) {
    ssize_t ignored = write(inPipe[1], stdinText.data(), stdinText.size());
    (void)ignored;
  }
  // Ends the child's stdin; with no text it sees end of file at once.
  close(inPipe[1]);

  size_t step = 0, searchFrom = 0;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream has fd -1, which poll skips. POLLHUP counts as readable because the final
      // read of 0 is what closes the stream.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
        // Searches all of stderr so far, so a marker split over two reads is still found, and
        // loops because one read may complete several. Starting after the previous match keeps the
        // steps in order: for "a" then "a", the text "aa" triggers both, a single "a" only the
        // first.
        while (i == 1 && step < steps.size()) {
          size_t at = result.err.find(steps[step].marker, searchFrom);
          if (at == std::string::npos) break;
          kill(pid, steps[step].signal);
          searchFrom = at + steps[step].marker.size();
          ++step;
        }
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal gives -1 here, while BackgroundProcess::Wait gives 128 plus the
  // signal number.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signalsSent = int(step);
  return result;
}

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                     const fs::path& log) {
  if (argv.empty()) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // Must follow the opening of 1: stderr then shares the log's open file, and both streams append
  // to it.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Spawn spawn(argv, env);
  pid_t pid = 0;
  if (posix_spawnp(&pid, spawn.args[0], &actions, nullptr, spawn.args.data(), spawn.envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

BackgroundProcess::~BackgroundProcess() {
  // A negative status_ means not yet reaped. After reaping, the system may give the pid to another
  // process, so no signal may be sent to it.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

void BackgroundProcess::Signal(int signal) {
  if (pid_ > 0 && status_ < 0) kill(pid_, signal);
}

int BackgroundProcess::Wait() {
  if (pid_ <= 0) return -1;
  // A child can be reaped only once, so later calls return the stored result.
  if (status_ >= 0) return status_;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by SIGKILL, signal 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

bool WaitUntil(const std::function<bool()>& condition, double seconds) {
  // Fifty tries a second, 20 ms apart: 2 seconds make 100 tries. The time the condition itself
  // takes is not counted, and one last check follows the final pause.
  for (int waited = 0; waited < int(seconds * 50); ++waited) {
    if (condition()) return true;
    usleep(20000);
  }
  return condition();
}

bool HaveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':'))
    if (!dir.empty() && access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  return false;
}

TempDir::TempDir() {
  std::random_device rd;
  for (int i = 0; i < 100; ++i) {
    fs::path p = fs::temp_directory_path() / ("qv-test-" + std::to_string(rd()));
    std::error_code ec;
    // Returns false without an error when the folder exists already, so a name in use is never
    // shared and another is drawn.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

fs::path Fixture(const std::string& name) { return fs::path(QV_FIXTURES) / name; }

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadWholeFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace qv::test
