// Speed of GFile's top-level scan (ParseFile) in MB/s of file size (wall
// time), and for the first case also of the bytes actually examined:
//  - on a file of random bytes with no mdat header at its front (the scan
//    examines the first blocks and the last tenth byte by byte), and
//  - on a healthy file (ftyp, a large mdat, moov), where the mdat is skipped.
// The files are made in a temporary folder at the start and removed at exit.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "container/GFile.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint64_t kFileSize = 256ull << 20;

class BenchFiles {
 public:
  BenchFiles() {
    char tmpl[] = "/tmp/qv-parse-bench-XXXXXX";
    dir = mkdtemp(tmpl) ? std::filesystem::path(tmpl) : std::filesystem::path();
    random = dir / "random.mov";
    healthy = dir / "healthy.mov";
    std::mt19937_64 rng(42);
    std::vector<uint64_t> chunk((8u << 20) / 8);
    {
      std::ofstream out(random, std::ios::binary);
      for (uint64_t done = 0; done < kFileSize; done += chunk.size() * 8) {
        for (auto& w : chunk) w = rng();
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size() * 8));
      }
    }
    {
      // ftyp, mdat of random bytes, and a movie with one video track.
      std::ofstream out(healthy, std::ios::binary);
      std::vector<uint8_t> head;
      qv::AppendBE32(head, 20);
      head.insert(head.end(), {'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0, 'i', 's', 'o', 'm'});
      const uint64_t mdatSize = kFileSize - 4096;
      qv::AppendBE32(head, uint32_t(mdatSize));
      head.insert(head.end(), {'m', 'd', 'a', 't'});
      out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
      for (uint64_t done = 8; done < mdatSize; done += chunk.size() * 8) {
        for (auto& w : chunk) w = rng();
        uint64_t n = std::min<uint64_t>(chunk.size() * 8, mdatSize - done);
        out.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(n));
      }
      std::vector<uint8_t> moov = MovieAtom();
      out.write(reinterpret_cast<const char*>(moov.data()), std::streamsize(moov.size()));
    }
  }
  ~BenchFiles() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  static std::vector<uint8_t> Atom(const char* type, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> b;
    qv::AppendBE32(b, uint32_t(8 + payload.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
  }
  static std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  static std::vector<uint8_t> Full(const char* type, std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> p(4, 0);
    for (uint32_t w : words) qv::AppendBE32(p, w);
    return Atom(type, p);
  }
  static std::vector<uint8_t> MovieAtom() {
    std::vector<uint8_t> entry(78, 0);
    auto stsd = Atom("stsd", Cat({{0, 0, 0, 0, 0, 0, 0, 1}, Atom("avc1", entry)}));
    auto stbl = Atom("stbl", Cat({stsd, Full("stts", {1, 100, 512}), Full("stsc", {1, 1, 100, 1}),
                                  Full("stsz", {1000, 100}), Full("stco", {1, 28})}));
    auto hdlr = Full("hdlr", {0, qv::FourCC("vide"), 0, 0, 0});
    auto minf = Atom("minf", Cat({Full("vmhd", {0, 0}), stbl}));
    auto mdia = Atom("mdia", Cat({Full("mdhd", {0, 0, 12800, 51200, 0}), hdlr, minf}));
    auto trak = Atom("trak", Cat({Atom("tkhd", std::vector<uint8_t>(84, 0)), mdia}));
    return Atom("moov", Cat({Atom("mvhd", std::vector<uint8_t>(100, 0)), trak}));
  }

  std::filesystem::path dir, random, healthy;
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

// Bytes the scan examines byte by byte in a file without any mdat header: the
// first ten blocks and everything from the jump to the last tenth.
double ExaminedBytes() {
  const uint64_t n = (kFileSize + qv::GFile::kBlockLength - 1) / qv::GFile::kBlockLength;
  const uint64_t jump = n / 100 * 90 * qv::GFile::kJumpStride;
  return 10.0 * qv::GFile::kExaminedLength + double(kFileSize - jump);
}

void ScanFile(benchmark::State& state, const std::filesystem::path& path, bool expectMovie) {
  for (auto _ : state) {
    qv::GFile f;
    f.ParseFile(path);
    if ((f.GetMovie() != nullptr) != expectMovie) state.SkipWithError("unexpected scan result");
    benchmark::DoNotOptimize(f.GetMovie());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFileSize));
}

void BM_ParseFile_NoMdatAtFront(benchmark::State& state) {
  ScanFile(state, Files().random, false);
  state.counters["examined_per_second"] =
      benchmark::Counter(ExaminedBytes() * double(state.iterations()), benchmark::Counter::kIsRate, benchmark::Counter::kIs1024);
}
void BM_ParseFile_Healthy(benchmark::State& state) { ScanFile(state, Files().healthy, true); }

BENCHMARK(BM_ParseFile_NoMdatAtFront)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParseFile_Healthy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
