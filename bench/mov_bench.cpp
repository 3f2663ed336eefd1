// MOV repair speed and memory.
//  - MovRepairVsCopy: a generated recording of at least 1 GiB (a fixture's media
//    data repeated, movie header removed) repaired by qv-repair-cli with the
//    fixture as reference; reports the repair time divided by the time `cp`
//    takes for the same file in the same run, and the repair's peak memory.
//  - MovScanRandomBytes: the media-data scan over random bytes, in MB/s.
// The fixtures folder is the source tree's (QV_FIXTURES overrides it).
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Media data of a fixture: the bytes between its mdat header and its moov.
std::string MediaData(const fs::path& fixture) {
  std::ifstream in(fixture, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), {});
  size_t mdat = d.find("mdat");
  size_t moov = d.rfind("moov");
  if (mdat == std::string::npos || moov == std::string::npos || moov < mdat + 4) return {};
  return d.substr(mdat + 4, moov - 4 - (mdat + 4));
}

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void MovRepairVsCopy(benchmark::State& state) {
  const fs::path reference = FixturesDir() / "h264_aac.mp4";
  const std::string media = MediaData(reference);
  if (media.empty()) {
    state.SkipWithError("fixture not found");
    return;
  }
  TempFolder tmp;
  const fs::path big = tmp.path / "recording.mp4";
  const uint64_t target = uint64_t(state.range(0)) << 20;
  {
    std::ofstream out(big, std::ios::binary);
    // A recording without a movie header: header bytes, then the media data
    // over and over.
    const char head[] = "\0\0\0\x08" "free";
    out.write(head, 8);
    uint64_t written = 8;
    while (written < target) {
      out.write(media.data(), std::streamsize(media.size()));
      written += media.size();
    }
  }
  const double mb = double(fs::file_size(big)) / 1e6;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    Run({"cp", big.string(), (tmp.path / "copy.mp4").string()}, nullptr);
    const double cp = Seconds(t0);
    fs::remove(tmp.path / "copy.mp4");
    long rss = 0;
    fs::create_directories(tmp.path / "out");
    t0 = std::chrono::steady_clock::now();
    const int rc = Run({QV_CLI, "repair", big.string(), "--reference", reference.string(), "--output-dir",
                        (tmp.path / "out").string(), "--force"},
                       &rss, {"QV_REPAIR_HOME=" + (tmp.path / "home").string()});
    const double repair = Seconds(t0);
    fs::remove_all(tmp.path / "out");
    state.SetIterationTime(repair);
    state.counters["file_MB"] = mb;
    state.counters["cp_s"] = cp;
    state.counters["repair_s"] = repair;
    state.counters["ratio"] = cp > 0 ? repair / cp : 0;
    state.counters["peak_MiB"] = double(rss) / 1024.0;
    state.counters["exit"] = rc;
  }
}
BENCHMARK(MovRepairVsCopy)->Arg(1100)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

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
