// Fuzzes the remembered cameras on bytes of any kind: taken as a healthy
// file, its movie header is cut into a profile whose movie is read back as a
// reference model; taken as a profile file in the cameras folder, it is
// listed and loaded. Neither may crash, hang or read past a buffer.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "container/GFile.h"
#include "container/ProfileMovie.h"
#include "platform/ScanSource.h"
#include "workflow/RememberedCameras.h"

namespace {

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::string name = (std::filesystem::temp_directory_path() / "qv-fuzz-cameras-XXXXXX").string();
    if (!mkdtemp(name.data())) std::abort();
    return std::filesystem::path(name);
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const qv::MemorySource healthy(data, size);
  const qv::ProfileMovie cut = qv::CutProfileMovie(healthy, 16);
  if (cut.ok) {
    qv::GFile model;
    model.ParseBuffer(cut.bytes.data(), cut.bytes.size());
    (void)model.GetSequenceParameterSet();
    (void)model.GetNalLengthSize();
  }

  std::ofstream(Folder() / "fuzzed.qvcam", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), std::streamsize(size));
  qv::RememberedCameras cameras(Folder());
  for (const qv::CameraProfile& p : cameras.List()) (void)qv::RememberedCameras::Load(p);
  return 0;
}
