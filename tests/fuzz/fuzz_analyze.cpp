// Fuzzes the MOV engine from the media-data scan to the written file. The
// first input byte chooses the reference (a committed fixture: H.264 or H.265
// with AAC, H.264 with AAC and a timed-metadata track, H.264 with PCM in an
// lpcm entry), the rest is the damaged file's media data,
// scanned from memory. Every sample found must lie inside those bytes, and
// the writing step (into a temporary file) must never crash, hang or read
// past a buffer.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "container/GFile.h"
#include "platform/File.h"
#include "platform/ScanSource.h"
#include "repair_mov/CRepairMOV.h"
#include "repair_mov/ReferenceProfile.h"

namespace {

std::string ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (ss.str().empty()) std::abort();
  return ss.str();
}

struct Output {
  std::filesystem::path path;
  Output() {
    std::string name = (std::filesystem::temp_directory_path() / "qv-fuzz-analyze-XXXXXX").string();
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    path = name;
  }
  ~Output() { unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const char* const names[4] = {QV_FIXTURES "/h264_aac.mp4", QV_FIXTURES "/hevc_aac.mp4",
                                        QV_FIXTURES "/camera_aac_mebx.mp4", QV_FIXTURES "/h264_lpcm_s16le_mono.mov"};
  static const std::string references[4] = {ReadAll(names[0]), ReadAll(names[1]), ReadAll(names[2]),
                                             ReadAll(names[3])};
  static Output output;
  if (size < 1) return 0;
  const int chosen = data[0] & 3;
  const std::string& bytes = references[chosen];
  // The movie is built on the reference's headers, which it changes: a fresh
  // model for every input.
  qv::GFile reference;
  reference.ParseBuffer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (!reference.GetMovie()) std::abort();
  qv::ReferenceProfile profile = qv::ReadReferenceProfile(reference);
  // The other tracks' shapes are read from the reference's media data.
  profile.others = qv::ReadOtherTracks(reference, names[chosen]);
  if (chosen < 3 && profile.aacConfig.size() < 2) std::abort();

  const qv::MemorySource media(data + 1, size - 1);
  qv::CRepairMOV engine(&reference);
  engine.AnalyzeWith(profile, media);
  for (const auto* list : {&engine.VideoSamples(), &engine.AudioSamples()})
    for (const auto& s : *list)
      if (s.offset != qv::CSample::kSilence && s.offset + s.size > media.Size()) std::abort();
  qv::OutputFile out;
  if (engine.HasRequests() && out.Create(output.path)) engine.WriteRepaired(media, out);
  return 0;
}
