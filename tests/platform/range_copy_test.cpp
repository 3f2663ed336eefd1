// Copying a range of the damaged file into the output: whichever way the
// bytes go (the system's copy, a buffer), the output holds the input's bytes
// at their place, nothing more, and a range past the input's end stops at it.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "platform/File.h"
#include "platform/RangeCopier.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

TEST(RangeCopy, TheOutputHoldsTheInputsBytesAtTheirPlace) {
  test::TempDir dir;
  std::mt19937 gen(5);
  std::string data((5 << 20) + 123, '\0');
  for (auto& b : data) b = char(gen());
  std::ofstream(dir / "in", std::ios::binary).write(data.data(), std::streamsize(data.size()));
  InputFile in;
  ASSERT_TRUE(in.Open(dir / "in"));
  const struct {
    const char* name;
    uint64_t from, to, len;
    bool kernelCopy;
  } cases[] = {
      {"offsets 8 apart within a page", 8, 16, 5u << 20, true},
      {"the same offsets within a page", 4096, 8192, 3u << 20, true},
      {"a short range", 100, 7, 5000, true},
      {"past the input's end", 3u << 20, 5, 4u << 20, true},
      {"through the buffer", 8, 16, 3u << 20, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int out = ::open((dir / "out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(out, 0);
    std::vector<uint8_t> buffer;
    bool kernelCopy = c.kernelCopy;
    const int64_t n = CopyFileRange(in, c.from, out, c.to, c.len, buffer, kernelCopy);
    ::close(out);
    const uint64_t expected = std::min<uint64_t>(c.len, data.size() - c.from);
    EXPECT_EQ(n, int64_t(expected));
    const std::string written = test::ReadWholeFile(dir / "out");
    ASSERT_EQ(written.size(), c.to + expected);
    EXPECT_TRUE(written.compare(size_t(c.to), size_t(expected), data, size_t(c.from), size_t(expected)) == 0);
  }
}

}  // namespace
}  // namespace qv
