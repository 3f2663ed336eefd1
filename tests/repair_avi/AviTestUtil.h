// Test helpers for the AVI engine: run it on a file, walk an AVI's chunks
// (just enough of a reader to compare stream chunks and header counts), and
// build small synthetic AVI files byte by byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Folders.h"
#include "repair_avi/CRepairAVI.h"
#include "tests/support/Process.h"
#include "workflow/JobState.h"
#include "workflow/RepairJob.h"

namespace qv::test::avi {

namespace fs = std::filesystem;

inline uint32_t Le32(const std::string& s, uint64_t at) {
  if (at + 4 > s.size()) return 0;
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline std::string Le32Bytes(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xFF);
  return s;
}
inline void SetLe32(std::string& s, uint64_t at, uint32_t v) { s.replace(at, 4, Le32Bytes(v)); }

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Points the work folder at a temporary folder for the life of the object.
class RepairHome {
 public:
  RepairHome() { setenv("QV_REPAIR_HOME", dir_.path().c_str(), 1); }
  ~RepairHome() { unsetenv("QV_REPAIR_HOME"); }
  const fs::path& path() const { return dir_.path(); }
  // This run's own work folder in that home.
  fs::path Work() const { return WorkFolder(); }
  fs::path Repaired() const { return Work() / "Repaired.avi"; }

 private:
  TempDir dir_;
};

// Runs the engine on `input` the way the repair job does.
inline bool RunRepair(const fs::path& input, CRepairAVI* engine = nullptr) {
  JobState& js = GetJobState();
  js.selectedPath = input;
  js.aviRunning = 1;
  js.paused = 0;
  CRepairAVI local;
  // Written, or stopped by the job.
  const RepairEnd end = RunAviEngine(engine ? *engine : local).end;
  return end == RepairEnd::Written || end == RepairEnd::Stopped;
}

struct Chunk {
  std::string code;
  uint32_t size = 0;
  uint64_t pos = 0;  // of the chunk's code in the file
  std::string data;
};

// Stream chunks of the movi list in file order (rec lists are entered). The
// walk stops at the first implausible chunk header.
inline std::vector<Chunk> MoviChunks(const std::string& f) {
  std::vector<Chunk> out;
  uint64_t pos = 12;
  uint64_t moviEnd = 0, moviStart = 0;
  while (pos + 12 <= f.size()) {  // top level: find LIST movi
    uint32_t size = Le32(f, pos + 4);
    if (f.compare(pos, 4, "LIST") == 0 && f.compare(pos + 8, 4, "movi") == 0) {
      moviStart = pos + 12;
      moviEnd = std::min<uint64_t>(f.size(), pos + 8 + uint64_t(size));
      break;
    }
    pos += 8 + uint64_t(size) + (size & 1);
  }
  pos = moviStart;
  while (moviStart && pos + 8 <= moviEnd) {
    std::string code = f.substr(pos, 4);
    uint32_t size = Le32(f, pos + 4);
    if (code == "LIST") {
      pos += 12;
      continue;
    }
    if (pos + 8 + uint64_t(size) > f.size()) break;
    out.push_back({code, size, pos, f.substr(pos + 8, size)});
    pos += 8 + uint64_t(size) + (size & 1);
  }
  return out;
}

struct Headers {
  uint32_t riffSize = 0;
  uint32_t totalFrames = 0;
  uint32_t streams = 0;
  std::vector<std::string> streamTypes;  // fccType per strl
  std::vector<uint32_t> streamLengths;   // dwLength per strl
  std::vector<uint32_t> strfSizes;       // strf size per strl
  bool hasIdx1 = false;
  std::vector<std::string> idx1;         // the idx1 entries (16 bytes each)
};

inline Headers ReadHeaders(const std::string& f) {
  Headers h;
  h.riffSize = Le32(f, 4);
  uint64_t pos = 12;
  while (pos + 8 <= f.size()) {
    std::string code = f.substr(pos, 4);
    uint32_t size = Le32(f, pos + 4);
    if (code == "LIST" && f.compare(pos + 8, 4, "hdrl") == 0) {
      h.totalFrames = Le32(f, pos + 12 + 8 + 16);
      h.streams = Le32(f, pos + 12 + 8 + 24);
      uint64_t q = pos + 12, end = std::min<uint64_t>(f.size(), pos + 8 + uint64_t(size));
      while (q + 8 <= end) {
        uint32_t s = Le32(f, q + 4);
        if (f.compare(q, 4, "LIST") == 0 && f.compare(q + 8, 4, "strl") == 0) {
          h.streamTypes.push_back(f.substr(q + 20, 4));
          h.streamLengths.push_back(Le32(f, q + 20 + 32));
          h.strfSizes.push_back(Le32(f, q + 80));
        }
        q += 8 + uint64_t(s) + (s & 1);
      }
    }
    if (code == "idx1") {
      h.hasIdx1 = true;
      for (uint64_t e = pos + 8; e + 16 <= pos + 8 + uint64_t(size) && e + 16 <= f.size(); e += 16)
        h.idx1.push_back(f.substr(e, 16));
    }
    pos += 8 + uint64_t(size) + (size & 1);
  }
  return h;
}

// Payload bytes that never start a code the engine reacts to.
inline std::string Payload(size_t n, uint32_t seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x = x * 1664525u + 1013904223u;
    c = char(0x80 | (x >> 25));
  }
  return s;
}

inline std::string ChunkBytes(const std::string& code, const std::string& data) {
  std::string s = code + Le32Bytes(uint32_t(data.size())) + data;
  if (data.size() & 1) s += '\0';
  return s;
}
inline std::string ListBytes(const std::string& type, const std::string& body) {
  return "LIST" + Le32Bytes(uint32_t(body.size() + 4)) + type + body;
}

// A small synthetic AVI. `movi` items are chunks (code + data) or raw bytes
// (empty code) placed between chunks as they are.
struct SynthAvi {
  uint32_t usecPerFrame = 40000;
  uint32_t flags = 0x910;
  uint32_t width = 64, height = 48;
  bool headerList = true;  // an avih main header
  bool audio = true;
  std::string videoHandler = "XVID";
  uint32_t videoStrfSize = 40;
  std::string afterVideoStrf;  // bytes placed after the video format inside its list
  std::vector<std::pair<std::string, std::string>> movi;
  bool idx1 = true;

  std::string Build() const {
    std::string avih(56, '\0');
    SetLe32(avih, 0, usecPerFrame);
    SetLe32(avih, 4, 100000);
    SetLe32(avih, 12, flags);
    SetLe32(avih, 24, audio ? 2 : 1);
    SetLe32(avih, 32, width);
    SetLe32(avih, 36, height);
    std::string vstrh(56, '\0');
    vstrh.replace(0, 4, "vids");
    vstrh.replace(4, 4, videoHandler);
    SetLe32(vstrh, 20, 1);
    SetLe32(vstrh, 24, 25);
    std::string vstrf(std::max<uint32_t>(videoStrfSize, 40), '\0');
    SetLe32(vstrf, 0, 40);
    SetLe32(vstrf, 4, width);
    SetLe32(vstrf, 8, height);
    SetLe32(vstrf, 12, 1 | (24u << 16));
    vstrf.replace(16, 4, videoHandler);
    std::string hdrlBody;
    if (headerList) hdrlBody += ChunkBytes("avih", avih);
    hdrlBody += ListBytes("strl", ChunkBytes("strh", vstrh) + ChunkBytes("strf", vstrf) + afterVideoStrf);
    if (audio) {
      std::string astrh(56, '\0');
      astrh.replace(0, 4, "auds");
      SetLe32(astrh, 20, 1);
      SetLe32(astrh, 24, 16000);
      std::string astrf(16, '\0');
      SetLe32(astrf, 0, 1 | (1u << 16));
      SetLe32(astrf, 4, 16000);
      SetLe32(astrf, 8, 32000);
      SetLe32(astrf, 12, 2 | (16u << 16));
      hdrlBody += ListBytes("strl", ChunkBytes("strh", astrh) + ChunkBytes("strf", astrf));
    }
    std::string moviBody, index;
    for (const auto& [code, data] : movi) {
      if (code.empty()) {
        moviBody += data;
        continue;
      }
      index += code + Le32Bytes(0x10) + Le32Bytes(uint32_t(moviBody.size() + 4)) + Le32Bytes(uint32_t(data.size()));
      moviBody += ChunkBytes(code, data);
    }
    std::string body = "AVI " + ListBytes("hdrl", hdrlBody) + ListBytes("movi", moviBody);
    if (idx1) body += ChunkBytes("idx1", index);
    return "RIFF" + Le32Bytes(uint32_t(body.size())) + body;
  }
};

// Video and audio chunks alternating, with sizes that vary.
inline std::vector<std::pair<std::string, std::string>> SomeChunks(int n, bool audio = true) {
  std::vector<std::pair<std::string, std::string>> v;
  for (int i = 0; i < n; ++i) {
    v.emplace_back("00dc", Payload(200 + 37 * i, uint32_t(i)));
    if (audio) v.emplace_back("01wb", Payload(64, uint32_t(1000 + i)));
  }
  return v;
}

}  // namespace qv::test::avi
