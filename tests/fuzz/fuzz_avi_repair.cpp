// Fuzzes the AVI engine end to end: the input is read from memory, the work
// folder is a temporary folder, and Repair runs on it (thumbnails included).
// A run that succeeds must leave a RIFF whose size matches its length and no
// index scratch file; a run that fails must leave no work files.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "repair_avi/CRepairAVI.h"
#include "platform/Folders.h"
#include "platform/JobContext.h"

namespace fs = std::filesystem;

namespace {

struct Folders {
  fs::path root, work;
  Folders() {
    std::string tmpl = (fs::temp_directory_path() / "qv-fuzz-avi-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    root = tmpl;
    setenv("QV_REPAIR_HOME", (root / "home").c_str(), 1);
    work = qv::WorkFolder();  // this run's own folder in that home
  }
  ~Folders() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Folders& TheFolders() {
  static Folders f;
  return f;
}

uint32_t Le32(const std::string& s, size_t at) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Folders& f = TheFolders();
  const qv::MemorySource input(data, size);
  qv::CRepairAVI engine;
  const bool ok = engine.Repair(input, qv::CRepairAVI::RepairedPath(), qv::QuietJob(), true).Written();
  const fs::path repaired = f.work / "Repaired.avi";
  std::error_code ec;
  if (fs::exists(f.work / "index", ec)) std::abort();
  if (ok) {
    std::ifstream in(repaired, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) std::abort();
    if (uint64_t(Le32(bytes, 4)) + 8 != bytes.size()) std::abort();
  } else if (fs::exists(repaired, ec)) {
    std::abort();
  }
  return 0;
}
