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

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "container/Kinds.h"
#include "platform/File.h"
#include "repair_mov/CRepairMOV.h"

namespace fs = std::filesystem;
using namespace qv::bench;

namespace {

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
  RepairVersusCopy(state, recording, tmp.path, {"--reference", reference.string()});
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
  RepairVersusCopy(state, recording, tmp.path, {"--reference", reference.string()});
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
    qv::InputFile input;
    if (!input.Open(file)) std::abort();
    qv::CRepairMOV engine;
    engine.AnalyzeWith(profile, input);
    benchmark::DoNotOptimize(engine.VideoSamples().size());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}
BENCHMARK(MovScanRandomBytes)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
