// Cost of the NAL unit test the scan runs at every byte position, and of the
// H.265 SPS size search on a large, never-matching unit.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitstream/CNALU.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/CVPS.h"
#include "bitstream/PPS_265.h"
#include "bitstream/SPS_265.h"
#include "tests/bitstream/ParameterSetSamples.h"

namespace {

std::vector<uint8_t> RandomBytes(size_t n) {
  std::mt19937 rng(7);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = uint8_t(rng());
  return b;
}

// One Parse per byte position of 1 MiB of random data, 50-byte windows.
void BM_CNALU_H264_RandomBytes(benchmark::State& state) {
  const auto data = RandomBytes(1 << 20);
  qv::CSPS sps(qv::test::kSpsHigh320.data(), qv::test::kSpsHigh320.size());
  qv::CPPS pps(qv::test::kPpsHigh320.data(), qv::test::kPpsHigh320.size());
  qv::CNALU n;
  for (auto _ : state) {
    size_t accepted = 0;
    for (size_t p = 0; p + 50 <= data.size(); ++p) accepted += n.Parse(data.data() + p, 50, 4, &sps, &pps);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_CNALU_H264_RandomBytes)->Unit(benchmark::kMillisecond);

void BM_CNALU_H265_RandomBytes(benchmark::State& state) {
  const auto data = RandomBytes(1 << 20);
  qv::CVPS vps;
  qv::SPS_265 sps;
  qv::PPS_265 pps;
  vps.Parse(qv::test::kVps1080.data(), qv::test::kVps1080.size());
  sps.Parse(qv::test::kSps1080.data(), qv::test::kSps1080.size(), 1920, 1080);
  pps.Parse(qv::test::kPps1080.data(), qv::test::kPps1080.size(), &sps);
  qv::CNALU n;
  for (auto _ : state) {
    size_t accepted = 0;
    for (size_t p = 0; p + 50 <= data.size(); ++p) accepted += n.Parse(data.data() + p, 50, 4, &sps, &pps, &vps);
    benchmark::DoNotOptimize(accepted);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_CNALU_H265_RandomBytes)->Unit(benchmark::kMillisecond);

// A 64 KiB SPS (the most a decoder configuration can hold) in which every
// position is a candidate and none has the expected size.
void BM_SPS265_SizeSearch64K(benchmark::State& state) {
  std::vector<uint8_t> unit(65535, 0xFF);
  unit[0] = 0x42;
  unit[1] = 0x01;
  for (auto _ : state) {
    qv::SPS_265 s;
    benchmark::DoNotOptimize(s.Parse(unit.data(), unit.size(), 1920, 1080));
  }
}
BENCHMARK(BM_SPS265_SizeSearch64K)->Unit(benchmark::kMillisecond);

void BM_SPS265_SizeSearch64KRandom(benchmark::State& state) {
  auto unit = RandomBytes(65535);
  unit[0] = 0x42;
  unit[1] = 0x01;
  for (auto _ : state) {
    qv::SPS_265 s;
    benchmark::DoNotOptimize(s.Parse(unit.data(), unit.size(), 1920, 1080));
  }
}
BENCHMARK(BM_SPS265_SizeSearch64KRandom)->Unit(benchmark::kMillisecond);

}  // namespace
