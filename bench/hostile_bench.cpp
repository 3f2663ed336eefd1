// What hostile files cost: the whole terminal program on inputs made to be
// slow, each against the same repair of random bytes.
//  - HostileDamaged: 100 MB "recordings" without a movie header, repaired
//    with the h264_aac fixture as reference: random bytes (the yardstick),
//    8-byte free boxes one after another, zeros.
//  - HostileReference: `info` of a reference whose video decoding-time
//    table holds 13.1 million entries (105 MB).
// Counters: seconds per 100 MB of input and the program's peak memory.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

using namespace qv::bench;

namespace {

enum Input { kRandom, kFreeBoxes, kZeros };

bool WriteHostile(const fs::path& out, Input input, uint64_t size) {
  std::vector<uint8_t> block(1 << 20);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  std::ofstream o(out, std::ios::binary);
  for (uint64_t written = 0; written < size; written += block.size()) {
    for (size_t i = 0; i < block.size(); ++i) {
      switch (input) {
        case kRandom:
          x ^= x << 13;
          x ^= x >> 7;
          x ^= x << 17;
          block[i] = uint8_t(x);
          break;
        case kFreeBoxes: block[i] = uint8_t("\0\0\0\x08" "free"[i % 8]); break;
        case kZeros: block[i] = 0; break;
      }
    }
    o.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  }
  return bool(o);
}

void Measure(benchmark::State& state, const std::vector<std::string>& args, const fs::path& tmp, uint64_t bytes) {
  for (auto _ : state) {
    long rss = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = Run(args, &rss, {"QV_REPAIR_HOME=" + (tmp / "home").string()}, true);
    const double s = Seconds(t0);
    state.SetIterationTime(s);
    state.counters["s_per_100MB"] = s * 1e8 / double(bytes);
    state.counters["peak_MiB"] = double(rss) / 1024.0;
    state.counters["exit"] = rc;
  }
}

void HostileDamaged(benchmark::State& state) {
  TempFolder tmp;
  const fs::path damaged = tmp.path / "damaged.mp4";
  const uint64_t size = 100ull << 20;
  if (!WriteHostile(damaged, Input(state.range(0)), size)) {
    state.SkipWithError("could not write the input");
    return;
  }
  Measure(state,
          {QV_CLI, "repair", damaged.string(), "--reference", (FixturesDir() / "h264_aac.mp4").string(), "--output",
           (tmp.path / "out.mov").string(), "--force"},
          tmp.path, size);
}
BENCHMARK(HostileDamaged)
    ->ArgName("random0_free1_zeros2")
    ->DenseRange(kRandom, kZeros)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// A copy of `movie` whose first decoding-time table holds `entries` entries
// of one sample each (the boxes that hold it grow with it).
bool WriteLongStts(const fs::path& movie, const fs::path& out, uint32_t entries) {
  std::ifstream in(movie, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), {});
  auto be32 = [&d](size_t at) {
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) |
           (uint32_t(uint8_t(d[at + 2])) << 8) | uint8_t(d[at + 3]);
  };
  auto put32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (24 - 8 * i));
  };
  // The path of boxes from the top to the stts.
  std::vector<size_t> path;
  size_t pos = 0, end = d.size();
  while (pos + 8 <= end) {
    const uint32_t size = be32(pos);
    if (size < 8 || pos + size > end) return false;
    const std::string type = d.substr(pos + 4, 4);
    if (type == "stts") break;
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      path.push_back(pos);
      end = pos + size;
      pos += 8;
      continue;
    }
    pos += size;
  }
  if (pos + 24 > end) return false;
  const uint32_t delta = be32(pos + 20), oldSize = be32(pos);
  std::string table(16, '\0');
  put32(table, 0, 16 + 8 * entries);
  table.replace(4, 4, "stts");
  put32(table, 12, entries);
  std::string entry(8, '\0');
  put32(entry, 0, 1);
  put32(entry, 4, delta);
  table.reserve(table.size() + size_t(entries) * 8);
  for (uint32_t i = 0; i < entries; ++i) table += entry;
  const uint32_t grow = uint32_t(table.size()) - oldSize;
  for (size_t at : path) put32(d, at, be32(at) + grow);
  d.replace(pos, oldSize, table);
  std::ofstream(out, std::ios::binary).write(d.data(), std::streamsize(d.size()));
  return true;
}

void HostileReference(benchmark::State& state) {
  TempFolder tmp;
  const fs::path reference = tmp.path / "reference.mp4";
  if (!WriteLongStts(FixturesDir() / "h264_aac.mp4", reference, 13100000)) {
    state.SkipWithError("fixture not found");
    return;
  }
  Measure(state, {QV_CLI, "info", reference.string()}, tmp.path, fs::file_size(reference));
}
BENCHMARK(HostileReference)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
