// Feeds arbitrary bytes to what reads a recording's own settings: the
// sequence parameter set readers on the bytes as one unit, and the whole
// search (parameter sets, length size, timing, sound) on the bytes as the
// media data of a damaged file, with the movie that describes what it found.
#include <cstddef>
#include <cstdint>

#include "bitstream/SequenceInfo.h"
#include "container/GFile.h"
#include "platform/ScanSource.h"
#include "repair_mov/RecordingSettings.h"

using namespace qv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SequenceInfo info;
  ReadAvcSequenceInfo(data, size, info);
  ReadHevcSequenceInfo(data, size, info);

  MemorySource source(data, size);
  const RecordingSettings settings = ReadRecordingSettings(source, QuietJob());
  if (settings.Found()) DescriptionModel(settings);
  return 0;
}
