/*
 * Writes big-endian values and reads them back; checking b[0] pins the layout, which a round trip
 * alone would not.
 */
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

namespace qv {

TEST(ByteOrder, ReadsAndWritesBothOrders) {
  uint8_t b[8];
  WriteBE32(b, 0x01020304u);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(ReadBE32(b), 0x01020304u);
  EXPECT_EQ(ReadLE32(b), 0x04030201u);
  WriteBE64(b, 0x1122334455667788ull);
  EXPECT_EQ(ReadBE64(b), 0x1122334455667788ull);
  EXPECT_EQ(FourCC("moov"), 0x6D6F6F76u);
}

}  // namespace qv
