// Speed of the AAC range scan on real frames, on garbage (one decode attempt
// per byte, the worst case) and on zeros (skipped without decoding), and its
// peak memory on a long range.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bitstream/AacScan.h"
#include "platform/File.h"

namespace {
namespace fs = std::filesystem;

// AudioSpecificConfig of the fixtures' AAC LC 48 kHz stereo audio.
const std::vector<uint8_t> kConfig = {0x11, 0x90};

fs::path TempPath(const std::string& name) { return fs::temp_directory_path() / ("qv-bench-" + name); }

fs::path WriteFile(const std::string& name, const std::string& bytes) {
  fs::path p = TempPath(name);
  std::ofstream(p, std::ios::binary) << bytes;
  return p;
}

std::string Garbage(size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (auto& b : s) b = char(gen() | 1);  // no zero bytes: every position is tried
  return s;
}

void Scan(benchmark::State& state, const fs::path& path) {
  qv::InputFile file;
  if (!file.Open(path)) {
    state.SkipWithError("cannot open input");
    return;
  }
  size_t frames = 0;
  for (auto _ : state) frames = qv::ScanAacRange(file, 0, file.Size(), kConfig).size();
  state.SetBytesProcessed(int64_t(state.iterations() * file.Size()));
  state.counters["frames"] = double(frames);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrss_kib"] = double(usage.ru_maxrss);
}

void BM_AacScanGarbage(benchmark::State& state) {
  fs::path p = WriteFile("garbage", Garbage(size_t(state.range(0))));
  Scan(state, p);
  fs::remove(p);
}
BENCHMARK(BM_AacScanGarbage)->Arg(64 << 10)->Unit(benchmark::kMillisecond);

void BM_AacScanZeros(benchmark::State& state) {
  // A sparse file: long, costs no disk.
  fs::path p = TempPath("zeros");
  std::ofstream(p, std::ios::binary).close();
  fs::resize_file(p, uint64_t(state.range(0)));
  Scan(state, p);
  fs::remove(p);
}
BENCHMARK(BM_AacScanZeros)->Arg(256 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);

// A whole damaged file (video and audio interleaved) as one range: the case
// of the first range, from the file's start to the first video run.
void BM_AacScanMediaData(benchmark::State& state) {
  fs::path fixture = fs::path(QV_FIXTURES) / "h264_aac_no_moov.mp4";
  if (!fs::exists(fixture)) {
    state.SkipWithError("fixture missing");
    return;
  }
  Scan(state, fixture);
}
BENCHMARK(BM_AacScanMediaData)->Unit(benchmark::kMillisecond);

}  // namespace
