// AVI repair speed.
//  - AviRepairVersusCopy: an AVI of at least 1 GiB without its index (the
//    movi chunks of a small real MJPEG + PCM file, repeated) is repaired by
//    qv-repair-cli and copied with `cp` in the same run, warm and cold (as
//    the MOV cases): the ratio of the times and the repair's peak memory.
//  - AviByteScanRandom: a valid header followed by random bytes, which the
//    engine can only pass byte by byte (target: at least 100 MB/s).
// QV_AVI_BENCH_MB sets the size of the first file (default 1024).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "repair_avi/CRepairAVI.h"
#include "platform/JobContext.h"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

uint32_t Le32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
void SetLe32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

struct Scratch {
  fs::path dir;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "qv-avi-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data())) dir = tmpl;
    setenv("QV_REPAIR_HOME", (dir / "home").c_str(), 1);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
    unsetenv("QV_REPAIR_HOME");
  }
};

// Header (up to and including the "movi" code) and movi chunks of the fixture.
bool LoadTemplate(std::string& head, std::string& chunks) {
  fs::path src = qv::bench::FixturesDir() / "mjpeg_pcm.avi";
  std::ifstream in(src, std::ios::binary);
  std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t movi = f.find("movi");
  size_t idx1 = f.rfind("idx1");
  if (f.size() < 64 || movi == std::string::npos || idx1 == std::string::npos || idx1 < movi) return false;
  head = f.substr(0, movi + 4);
  chunks = f.substr(movi + 4, idx1 - movi - 4);
  return true;
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool Repair(const fs::path& input) {
  qv::CRepairAVI engine;
  return engine.Repair(input, qv::CRepairAVI::RepairedPath(), qv::QuietJob()).Written();
}

void AviRepairVersusCopy(benchmark::State& state) {
  Scratch scratch;
  std::string head, chunks;
  if (scratch.dir.empty() || !LoadTemplate(head, chunks)) {
    state.SkipWithError("cannot read the fixture or make a temporary folder");
    return;
  }
  const char* mbEnv = std::getenv("QV_AVI_BENCH_MB");
  const uint64_t target = uint64_t(mbEnv ? std::atoll(mbEnv) : 1024) << 20;
  const fs::path input = scratch.dir / "big.avi";
  {
    std::ofstream out(input, std::ios::binary);
    uint64_t moviBytes = 4;
    const uint64_t reps = (target - head.size()) / chunks.size() + 1;
    moviBytes += reps * chunks.size();
    SetLe32(head, 4, uint32_t(head.size() - 8 + moviBytes - 4));
    SetLe32(head, head.size() - 8, uint32_t(moviBytes));
    out.write(head.data(), std::streamsize(head.size()));
    std::string block;
    while (block.size() < (size_t(8) << 20)) block += chunks;
    uint64_t written = 0, want = reps * chunks.size();
    while (written < want) {
      size_t n = size_t(std::min<uint64_t>(block.size() / chunks.size() * chunks.size(), want - written));
      out.write(block.data(), std::streamsize(n));
      written += n;
    }
  }
  qv::bench::RepairVersusCopy(state, input, scratch.dir);
}
BENCHMARK(AviRepairVersusCopy)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void AviByteScanRandom(benchmark::State& state) {
  Scratch scratch;
  std::string head, chunks;
  if (scratch.dir.empty() || !LoadTemplate(head, chunks)) {
    state.SkipWithError("cannot read the fixture or make a temporary folder");
    return;
  }
  // The header and the first two chunks, then random bytes to the end.
  const uint64_t randomBytes = uint64_t(256) << 20;
  const fs::path input = scratch.dir / "random.avi";
  {
    std::ofstream out(input, std::ios::binary);
    size_t first = 8 + Le32(chunks, 4);
    first += (first & 1);
    size_t second = 8 + Le32(chunks, first + 4);
    second += (second & 1);
    out.write(head.data(), std::streamsize(head.size()));
    out.write(chunks.data(), std::streamsize(first + second));
    std::mt19937_64 gen(11);
    std::vector<uint64_t> block(1 << 17);
    for (uint64_t done = 0; done < randomBytes; done += block.size() * 8) {
      for (auto& w : block) w = gen();
      out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size() * 8));
    }
  }
  const uint64_t size = fs::file_size(input);
  double best = 1e9;
  for (auto _ : state) {
    auto t0 = Clock::now();
    Repair(input);
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  state.counters["MB_per_s"] = double(size) / 1e6 / best;
  std::fprintf(stderr, "AVI byte-wise scan over %.0f MB of random bytes: %.3f s, %.0f MB/s\n", double(size) / 1e6,
               best, double(size) / 1e6 / best);
}
BENCHMARK(AviByteScanRandom)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
