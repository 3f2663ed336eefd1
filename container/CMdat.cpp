/*
 * Decodes a media-data header; shorter input returns early, so the 64-bit read at offset 8 stays
 * inside the 16 bytes.
 */
#include "container/CMdat.h"

#include "platform/ByteOrder.h"

namespace qv {

CMdat::CMdat(const uint8_t* data, size_t len, uint32_t blockStart_) : blockStart(blockStart_) {
  if (data == nullptr || len < 16) return;
  type = ReadBE32(data + 4);
  uint32_t field = ReadBE32(data);
  if (field == 1) {
    size64 = ReadBE64(data + 8);
    size = uint32_t(size64);
  } else {
    size = field;
    size64 = field;
  }
}

}  // namespace qv
