// Fuzzes the top-level block scan with sizes near the 64-bit limits: the
// input is scanned as a whole file, and again as the tail of a source of up
// to 2^64 - 1 bytes whose first atom is a 64-bit mdat reaching that tail (so
// every position and size the scan adds lies near the limit). Each scan must
// stay within the step bound of the bytes it could examine.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/GFile.h"
#include "platform/ByteOrder.h"
#include "tests/container/SparseSource.h"

namespace {

void ScanWithin(const qv::ScanSource& source, uint64_t examinable) {
  qv::GFile file;
  file.Scan(source);
  if (file.LastScanSteps() > qv::test::ScanStepBound(examinable)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  ScanWithin(qv::test::SparseSource(bytes.size(), {{0, bytes}}), bytes.size());

  // The first 8 bytes say how far below 2^64 the source ends.
  if (size < 8) return 0;
  const uint64_t gap = qv::ReadBE64(data);
  std::vector<uint8_t> tail(data + 8, data + size);
  const uint64_t total = UINT64_MAX - (gap % (uint64_t(1) << 40));
  if (total < tail.size() + 16) return 0;
  const uint64_t tailAt = total - tail.size();
  std::vector<uint8_t> head(16);
  qv::WriteBE32(head.data(), 1);
  std::memcpy(head.data() + 4, "mdat", 4);
  qv::WriteBE64(head.data() + 8, tailAt);
  // The first block, then the blocks of the tail.
  ScanWithin(qv::test::SparseSource(total, {{0, head}, {tailAt, tail}}), 2 * qv::GFile::kBlockLength + tail.size());
  return 0;
}
