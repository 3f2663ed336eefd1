// MOV repair speed and memory.
//  - MovRepairVsCopy: a generated camera-like recording of 1.15 GB without a
//    movie header, repaired by qv-repair-cli with its 8 s source clip as
//    reference; reports the repair time divided by the time `cp` takes for
//    the same file in the same run (warm: the file in the page cache; cold:
//    dropped from it first, read from the disk, which can be slowed to a
//    card's speed with QV_BENCH_SLOW_DISK_CGROUP), and the repair's peak
//    memory. Its second argument is the sound's channel count: a mono
//    recording must repair at the speed of a stereo one.
//  - MovRepairVsCopySmallSamples: the same with a recording of tiny pictures
//    and much audio (millions of samples), the worst case of the per-sample
//    work.
//  - MovScanRandomBytes: the media-data scan over random bytes, in MB/s.
// The fixtures folder is the source tree's (QV_FIXTURES overrides it).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "container/Kinds.h"
#include "repair_mov/CRepairMOV.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

fs::path FixturesDir() {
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
int Run(const std::vector<std::string>& args, long* maxRssKiB, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& e : extraEnv) envStore.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  struct rusage ru {};
  if (wait4(pid, &status, 0, &ru) < 0) return -1;
  if (maxRssKiB) *maxRssKiB = ru.ru_maxrss;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Media data of a movie: the payload of its (32-bit) mdat box.
std::string MediaData(const fs::path& movie) {
  std::ifstream in(movie, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), {});
  size_t pos = 0;
  while (pos + 8 <= d.size()) {
    const auto* b = reinterpret_cast<const unsigned char*>(d.data() + pos);
    const uint64_t size = (uint64_t(b[0]) << 24) | (uint64_t(b[1]) << 16) | (uint64_t(b[2]) << 8) | b[3];
    if (size < 8 || pos + size > d.size()) return {};
    if (d.compare(pos + 4, 4, "mdat") == 0) return d.substr(pos + 8, size - 8);
    pos += size;
  }
  return {};
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Drops a file's pages from the page cache, so that the next reader finds it
// on disk as a user's recording would be.
void DropFromCache(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// Writes a recording without a movie header of at least `target` bytes: an
// 8-byte free box, then the reference's media data over and over.
bool WriteRecording(const fs::path& reference, const fs::path& out, uint64_t target) {
  const std::string media = MediaData(reference);
  if (media.empty()) return false;
  std::ofstream o(out, std::ios::binary);
  o.write("\0\0\0\x08" "free", 8);
  for (uint64_t written = 8; written < target; written += media.size())
    o.write(media.data(), std::streamsize(media.size()));
  return bool(o);
}

// A disk as slow as a camera's card: when QV_BENCH_SLOW_DISK_CGROUP names a
// (version 1) blkio cgroup folder whose blkio.throttle.read_bps_device limits
// the disk, this process and the programs it starts join it. Reads from the
// page cache are not limited, so only the cold runs feel it.
void JoinSlowDiskGroup(benchmark::State& state) {
  const char* group = std::getenv("QV_BENCH_SLOW_DISK_CGROUP");
  if (!group || !*group) return;
  std::ofstream tasks(fs::path(group) / "tasks");
  tasks << ::getpid() << std::endl;
  state.counters["slow_disk"] = tasks ? 1 : -1;
}

// Repairs `recording` with `reference` and copies it with cp, with the
// recording in the page cache (warm) and dropped from it (cold).
void RepairVersusCopy(benchmark::State& state, const fs::path& reference, const fs::path& recording,
                      const fs::path& tmp) {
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
      const int rc = Run({QV_CLI, "repair", recording.string(), "--reference", reference.string(), "--output-dir",
                          (tmp / "out").string(), "--force"},
                         &rss, {"QV_REPAIR_HOME=" + (tmp / "home").string()});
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

// A camera-like recording: 1080p25 H.264 at about 20 Mbit/s with sensor-like
// noise and AAC (128 kbit/s stereo or 64 kbit/s mono: the second argument),
// encoded here (8 s) and its media data repeated to the size asked for
// (MiB). The 8 s clip is the reference.
void MovRepairVsCopy(benchmark::State& state) {
  TempFolder tmp;
  const fs::path reference = tmp.path / "camera.mp4";
  const bool mono = state.range(1) == 1;
  const int rc = Run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                      "testsrc2=size=1920x1080:rate=25:duration=8", "-f", "lavfi", "-i",
                      "sine=frequency=440:beep_factor=4:sample_rate=48000:duration=8", "-vf", "noise=alls=12:allf=t",
                      "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "20M", "-maxrate", "24M", "-bufsize", "20M",
                      "-g", "25", "-bf", "0", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", mono ? "64k" : "128k", "-ac", mono ? "1" : "2",
                      reference.string()},
                     nullptr);
  const fs::path recording = tmp.path / "recording.mp4";
  if (rc != 0 || !WriteRecording(reference, recording, uint64_t(state.range(0)) << 20)) {
    state.SkipWithError("could not make the recording with ffmpeg");
    return;
  }
  RepairVersusCopy(state, reference, recording, tmp.path);
}
BENCHMARK(MovRepairVsCopy)->Args({1100, 2})->Args({1100, 1})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The worst case for the per-sample work: a 320x240 recording whose pictures
// average under 1 KB and whose audio is a quarter of the bytes (the h264_aac
// fixture's media data repeated): millions of samples, one AAC decode per
// 300 bytes.
void MovRepairVsCopySmallSamples(benchmark::State& state) {
  TempFolder tmp;
  const fs::path reference = FixturesDir() / "h264_aac.mp4";
  const fs::path recording = tmp.path / "recording.mp4";
  if (!WriteRecording(reference, recording, uint64_t(state.range(0)) << 20)) {
    state.SkipWithError("fixture not found");
    return;
  }
  RepairVersusCopy(state, reference, recording, tmp.path);
}
BENCHMARK(MovRepairVsCopySmallSamples)->Arg(1100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void MovScanRandomBytes(benchmark::State& state) {
  TempFolder tmp;
  const fs::path file = tmp.path / "random.bin";
  const size_t size = size_t(state.range(0)) << 20;
  {
    std::vector<uint8_t> data(size);
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : data) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      b = uint8_t(x);
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(size));
  }
  qv::CSPS sps(nullptr, 0);
  qv::CPPS pps(nullptr, 0);
  sps.seq_parameter_set_id = 0;
  sps.separate_colour_plane_flag = 0;
  sps.log2_max_frame_num_minus4 = 0;
  sps.pic_order_cnt_type = 0;
  sps.log2_max_pic_order_cnt_lsb_minus4 = 2;
  sps.frame_mbs_only_flag = 1;
  pps.bottom_field_pic_order_in_frame_present_flag = 0;
  qv::ReferenceProfile profile;
  profile.videoKind = std::string(qv::AVC1_VIDEO_CODER_FORMAT);
  profile.audioKind = std::string(qv::MP4A_AUDIO_CODER_FORMAT);
  profile.lengthSize = 4;
  profile.sps = &sps;
  profile.pps = &pps;
  for (auto _ : state) {
    qv::CRepairMOV engine;
    engine.AnalyzeWith(profile, file);
    benchmark::DoNotOptimize(engine.VideoSamples().size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(MovScanRandomBytes)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
