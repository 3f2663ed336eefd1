// What the benchmarks that set a repair against `cp` share: running a
// program with its peak memory, dropping a file from the page cache, and the
// warm and cold runs of a repair and of a copy of the same file.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace qv::bench {

namespace fs = std::filesystem;

// The fixtures folder: the source tree's, or QV_FIXTURES.
inline fs::path FixturesDir() {
  if (const char* f = std::getenv("QV_FIXTURES")) return f;
#ifdef QV_FIXTURES
  return fs::path(QV_FIXTURES);
#else
  return fs::path("tests/fixtures");
#endif
}

struct TempFolder {
  fs::path path;
  TempFolder() {
    std::string t = (fs::temp_directory_path() / "qv-bench-XXXXXX").string();
    if (mkdtemp(t.data())) path = t;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Runs a program; returns its exit code and its peak resident memory (KiB).
// With `quiet` what it prints goes nowhere.
inline int Run(const std::vector<std::string>& args, long* maxRssKiB, const std::vector<std::string>& extraEnv = {},
               bool quiet = false) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& e : extraEnv) envStore.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) < 0) return -1;
  if (maxRssKiB) *maxRssKiB = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Drops a file's pages from the page cache, so that the next reader finds it
// on disk as a user's recording would be.
inline void DropFromCache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// A disk as slow as a camera's card: when QV_BENCH_SLOW_DISK_CGROUP names a
// (version 1) blkio cgroup folder whose blkio.throttle.read_bps_device limits
// the disk, this process and the programs it starts join it. Reads from the
// page cache are not limited, so only the cold runs feel it.
inline void JoinSlowDiskGroup(benchmark::State& state) {
  const char* group = std::getenv("QV_BENCH_SLOW_DISK_CGROUP");
  if (!group || !*group) return;
  std::ofstream tasks(fs::path(group) / "tasks");
  tasks << ::getpid() << std::endl;
  state.counters["slow_disk"] = tasks ? 1 : -1;
}

// Repairs `recording` with qv-repair-cli (given `options`, a reference say)
// and copies it with cp, with the recording in the page cache (warm) and
// dropped from it (cold): the counters give both times, their ratio and
// the repair's peak memory.
inline void RepairVersusCopy(benchmark::State& state, const fs::path& recording, const fs::path& tmp,
                      const std::vector<std::string>& options = {}) {
  JoinSlowDiskGroup(state);
  state.counters["file_MB"] = double(fs::file_size(recording)) / 1e6;
  // The freshly written recording goes to disk first, then one untimed copy
  // brings it into the page cache for the warm runs.
  DropFromCache(recording);
  Run({"cp", recording.string(), (tmp / "copy.mp4").string()}, nullptr);
  fs::remove(tmp / "copy.mp4");
  for (auto _ : state) {
    for (const bool cold : {false, true}) {
      if (cold) DropFromCache(recording);
      auto t0 = std::chrono::steady_clock::now();
      Run({"cp", recording.string(), (tmp / "copy.mp4").string()}, nullptr);
      const double cp = Seconds(t0);
      fs::remove(tmp / "copy.mp4");
      if (cold) DropFromCache(recording);
      long rss = 0;
      fs::create_directories(tmp / "out");
      t0 = std::chrono::steady_clock::now();
      std::vector<std::string> args = {QV_CLI, "repair", recording.string(), "--output-dir", (tmp / "out").string(),
                                       "--force"};
      args.insert(args.end(), options.begin(), options.end());
      const int rc = Run(args, &rss, {"QV_REPAIR_HOME=" + (tmp / "home").string()});
      const double repair = Seconds(t0);
      fs::remove_all(tmp / "out");
      const std::string k = cold ? "cold_" : "warm_";
      state.counters[k + "cp_s"] = cp;
      state.counters[k + "repair_s"] = repair;
      state.counters[k + "ratio"] = cp > 0 ? repair / cp : 0;
      state.counters["peak_MiB"] = std::max(state.counters["peak_MiB"].value, double(rss) / 1024.0);
      state.counters["exit"] = std::max(state.counters["exit"].value, double(rc));
      if (!cold) state.SetIterationTime(repair);
    }
  }
}

}  // namespace qv::bench
