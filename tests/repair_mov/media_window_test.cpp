// The read window over the damaged file: whatever the walk (byte by byte,
// unit to unit, far jumps, the end of the file), it serves the file's bytes
// (here from memory).
#include <gtest/gtest.h>

#include <random>

#include "repair_mov/MediaWindow.h"

namespace qv {
namespace {

TEST(MediaWindow, ServesTheFilesBytesOnEveryKindOfWalk) {
  std::mt19937 gen(7);
  std::string data(3 << 20, '\0');
  for (auto& b : data) b = char(gen());
  const MemorySource file(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  MediaWindow window(file, 1 << 20);

  uint64_t pos = 0;
  size_t checked = 0;
  auto check = [&](uint64_t p, size_t want) {
    size_t got = 0;
    const uint8_t* w = window.At(p, want, got);
    const size_t expected = p >= data.size() ? 0 : std::min<size_t>(want, data.size() - p);
    ASSERT_EQ(got, expected) << p;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(w), got), data.substr(size_t(std::min<uint64_t>(p, data.size())), got)) << p;
    // Behind the file's bytes, zeros up to the size asked for.
    for (size_t i = got; i < want; ++i) EXPECT_EQ(w[i], 0) << p;
    ++checked;
  };
  // Byte by byte (the search), unit to unit (small and large steps), jumps
  // back and forth, and the last bytes of the file.
  for (int i = 0; i < 300000; ++i) check(pos++, 50);
  for (int i = 0; i < 2000; ++i) check(pos += 300 + gen() % 900, 50);
  for (int i = 0; i < 20; ++i) check(pos += 100000 + gen() % 50000, 64);
  for (int i = 0; i < 200; ++i) check(gen() % data.size(), 1 + gen() % 64);
  for (uint64_t p = data.size() - 70; p <= data.size() + 2; ++p) check(p, 64);
  EXPECT_GT(checked, 300000u);
}

// The file seen through two windows: what a window holds and what it does
// not (partly held, past the end) reads as the file's bytes.
TEST(MediaWindow, WindowedReadsAreTheFilesBytes) {
  std::mt19937 gen(11);
  std::string data(1 << 20, '\0');
  for (auto& b : data) b = char(gen());
  const MemorySource file(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  MediaWindow first(file, 64 << 10), second(file, 64 << 10);
  const WindowedSource windowed(file, first, second);
  size_t got = 0;
  first.At(1000, 50, got);
  second.At(500000, 50, got);
  ASSERT_TRUE(first.Holding(1000, 100));
  for (int i = 0; i < 2000; ++i) {
    const uint64_t at = i % 3 == 0 ? 1000 + gen() % 5000 : i % 3 == 1 ? 500000 + gen() % 9000 : gen() % (data.size() + 10);
    const size_t len = 1 + gen() % 6000;
    std::string buf(len, '\x55');
    const int64_t n = windowed.ReadAt(at, buf.data(), len);
    const size_t expected = at >= data.size() ? 0 : std::min<size_t>(len, data.size() - size_t(at));
    ASSERT_EQ(n, int64_t(expected)) << at << " " << len;
    EXPECT_EQ(buf.substr(0, expected), data.substr(size_t(std::min<uint64_t>(at, data.size())), expected)) << at;
  }
}

}  // namespace
}  // namespace qv
