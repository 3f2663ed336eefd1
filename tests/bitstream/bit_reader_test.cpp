#include "bitstream/BitReader.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/bitstream/BitWriter.h"

namespace qv {
namespace {

TEST(BitReader, ExpGolombCodesRoundTrip) {
  const std::vector<uint32_t> ues = {0, 1, 2, 3, 7, 8, 254, 255, 65535, 0x7FFFFFFF, 0xFFFFFFFEu};
  const std::vector<int32_t> ses = {0, 1, -1, 2, -2, 100, -100, INT32_MAX, -INT32_MAX};
  test::BitWriter w;
  for (uint32_t v : ues) w.Ue(v);
  for (int32_t v : ses) w.Se(v);
  w.U(3, 5).U(32, 0xDEADBEEF);
  auto bytes = w.Finish();
  BitReader br(bytes.data(), bytes.size());
  for (uint32_t v : ues) EXPECT_EQ(br.ReadUe(), v);
  for (int32_t v : ses) EXPECT_EQ(br.ReadSe(), v);
  EXPECT_EQ(br.ReadBits(3), 5u);
  EXPECT_EQ(br.ReadBits(32), 0xDEADBEEFu);
  EXPECT_EQ(br.ReadBit(), 1u);
  EXPECT_FALSE(br.overrun());
}

TEST(BitReader, PositionsAdvanceBitByBit) {
  const uint8_t b[] = {0xA5, 0x0F};
  BitReader br(b, 2);
  EXPECT_EQ(br.ReadBits(7), 0x52u);
  EXPECT_EQ(br.byteIndex(), 0u);
  EXPECT_EQ(br.bitIndex(), 7);
  EXPECT_EQ(br.ReadBit(), 1u);
  EXPECT_EQ(br.byteIndex(), 1u);
  EXPECT_EQ(br.bitIndex(), 0);
  br.SetPosition(1, 4);
  EXPECT_EQ(br.ReadBits(4), 0xFu);
  EXPECT_TRUE(br.AtEnd());
}

TEST(BitReader, ReadsPastTheEndYieldZeroAndRaiseOverrun) {
  // Heap copy of exactly the bytes handed over, so a read past them is caught
  // by the address sanitizer build.
  std::vector<uint8_t> one = {0xFF};
  BitReader br(one.data(), one.size());
  EXPECT_EQ(br.ReadBits(6), 0x3Fu);
  EXPECT_EQ(br.ReadBits(4), 0xCu);  // two real bits, two zero bits past the end
  EXPECT_TRUE(br.overrun());
  EXPECT_EQ(br.ReadBit(), 0u);
  EXPECT_EQ(br.byteIndex(), 1u);

  std::vector<uint8_t> zeros(3, 0);  // a code that never ends
  BitReader z(zeros.data(), zeros.size());
  EXPECT_EQ(z.ReadUe(), 0u);
  EXPECT_TRUE(z.overrun());

  BitReader empty(nullptr, 10);
  EXPECT_EQ(empty.ReadUe(), 0u);
  EXPECT_TRUE(empty.overrun());
}

TEST(BitReader, MoreThanThirtyOneLeadingZerosIsMalformed) {
  std::vector<uint8_t> b = test::BitWriter().U(32, 0).U(1, 1).U(32, 0).Finish();
  BitReader br(b.data(), b.size());
  br.ReadUe();
  EXPECT_TRUE(br.overrun());
}

TEST(BitReader, InvalidWidthsAreRefused) {
  std::vector<uint8_t> b(8, 0xFF);
  for (int n : {-1, 33, 1000}) {
    BitReader br(b.data(), b.size());
    EXPECT_EQ(br.ReadBits(n), 0u) << n;
    EXPECT_TRUE(br.overrun()) << n;
    EXPECT_EQ(br.byteIndex(), 0u) << n;
  }
  BitReader br(b.data(), b.size());
  EXPECT_EQ(br.ReadBits(0), 0u);
  EXPECT_FALSE(br.overrun());
}

TEST(BitReader, BoundedExpGolombKeepsTheBitsBeforeTheBound) {
  // 0000 0001 | 1010 ...: seven zeros, the 1, then suffix 1010... The bound of
  // 2 bytes cuts the 7-bit suffix after 7 bits read from byte 1: all of it.
  std::vector<uint8_t> b = {0x01, 0xA0, 0xFF};
  {
    BitReader br(b.data(), b.size());
    br.SetExpGolombBound(2);
    EXPECT_EQ(br.ReadUe(), 127u + 0x50u);
    EXPECT_FALSE(br.overrun());
  }
  {
    // Bound of 1 byte: the zeros and the 1 are read, no suffix bit: 2^7 - 1.
    BitReader br(b.data(), b.size());
    br.SetExpGolombBound(1);
    EXPECT_EQ(br.ReadUe(), 127u);
    EXPECT_EQ(br.byteIndex(), 1u);
    EXPECT_FALSE(br.overrun());
  }
  {
    // Zero counting stops at the bound: 0x00 gives k = 8 with no suffix: 255.
    std::vector<uint8_t> z = {0x00, 0xFF};
    BitReader br(z.data(), z.size());
    br.SetExpGolombBound(1);
    EXPECT_EQ(br.ReadUe(), 255u);
    EXPECT_FALSE(br.overrun());
  }
  {
    // Part of the suffix: 0x03 = 000000 1 1 -> k = 6, suffix starts "1", bound
    // after byte 0: value 2^6 - 1 + (1 << 5).
    std::vector<uint8_t> p = {0x03, 0x00};
    BitReader br(p.data(), p.size());
    br.SetExpGolombBound(1);
    EXPECT_EQ(br.ReadUe(), 63u + 32u);
  }
}

}  // namespace
}  // namespace qv
