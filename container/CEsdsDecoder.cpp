/*
 * Unpacks the nested descriptors of an `esds` atom, down to the decoder's own setup bytes. Each
 * level checks a tag byte, reads a length and passes exactly that many bytes to the next
 * constructor. A wrong tag or a length that does not fit ends the reading there, leaving the inner
 * part null or empty while the fields read so far are kept.
 */
#include "container/CEsdsDecoder.h"

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

// Skips 0x80 bytes used as padding and takes the next byte as the length: 80 80 80 22 gives 34,
// with pos on the first content byte. On success pos is at most n, so callers can compute n - pos
// without wrapping.
bool ReadDescriptorLength(const uint8_t* d, size_t n, size_t& pos, uint8_t& length) {
  while (pos < n && d[pos] == 0x80) ++pos;
  if (pos >= n) return false;
  length = d[pos++];
  return true;
}

CDecoderConfigDescriptor::CDecoderConfigDescriptor(const uint8_t* d, size_t n) {
  length = uint8_t(n);
  objectTypeIndication = U8(d, n, 0);
  uint8_t b1 = U8(d, n, 1);
  // The byte packs 6, 1 and 1 bits: 0x15 gives stream type 5, upstream 0 and reserved bit 1.
  streamType = uint8_t(b1 >> 2);
  upStream = uint8_t((b1 >> 1) & 1);
  reservedBit = uint8_t(b1 & 1);
  bufferSize = n >= 5 ? ReadBE24(d + 2) : 0;
  maxBitRate = U32(d, n, 5);
  avgBitRate = U32(d, n, 9);
  // The fixed fields take 1 + 1 + 3 + 4 + 4 = 13 bytes, so a nested descriptor's tag can only be
  // at 13.
  if (U8(d, n, 13) != 5 || n < 14) return;
  size_t pos = 14;
  uint8_t dsiLen = 0;
  if (!ReadDescriptorLength(d, n, pos, dsiLen)) return;
  if (dsiLen == 0 || dsiLen > n - pos) return;
  decoderSpecificInfo.assign(d + pos, d + pos + dsiLen);
}

CSLConfigDescriptor::CSLConfigDescriptor(const uint8_t* d, size_t n) : length(uint8_t(n)), bytes(d, d + n) {}

CObjectDescriptor::CObjectDescriptor(const uint8_t* d, size_t n) {
  length = uint8_t(n);
  size_t pos = 0;
  esId = U16(d, n, pos);
  pos += 2;
  uint8_t flags = U8(d, n, pos++);
  streamDependenceFlag = uint8_t(flags >> 7);
  urlFlag = uint8_t((flags >> 6) & 1);
  ocrStreamFlag = uint8_t((flags >> 5) & 1);
  streamPriority = uint8_t(flags & 0x1F);
  // Each flag that is set puts its field next in the bytes, so the order of these three blocks
  // fixes where the decoder configuration is found. pos may run past n here; the pos < n tests
  // below then find nothing.
  if (streamDependenceFlag) {
    dependsOnEsId = U16(d, n, pos);
    pos += 2;
  }
  if (urlFlag) {
    urlLength = U8(d, n, pos++);
    pos += urlLength;
  }
  if (ocrStreamFlag) {
    ocrEsId = U16(d, n, pos);
    pos += 2;
  }
  if (pos < n && d[pos] == 4) {
    // Works on a copy, so pos moves on only when the descriptor was read. After a failure it still
    // points at tag 4, and the test for tag 6 fails too.
    size_t p = pos + 1;
    uint8_t l = 0;
    if (ReadDescriptorLength(d, n, p, l) && l != 0 && l <= n - p) {
      decoderConfig = std::make_unique<CDecoderConfigDescriptor>(d + p, l);
      pos = p + l;
    }
  }
  if (pos < n && n - pos >= 3 && d[pos] == 6) {
    size_t p = pos + 1;
    uint8_t l = 0;
    if (ReadDescriptorLength(d, n, p, l) && l <= n - p) slConfig = std::make_unique<CSLConfigDescriptor>(d + p, l);
  }
}

CEsdsDecoder::CEsdsDecoder(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  versionFlags = U32(d, n, 8);
  if (U8(d, n, 12) != 3 || n < 13) return;
  size_t pos = 13;
  uint8_t l = 0;
  if (!ReadDescriptorLength(d, n, pos, l)) return;
  if (l == 0 || l > n - pos) return;
  esDescriptor = std::make_unique<CObjectDescriptor>(d + pos, l);
}

// The pointer refers to bytes owned by this object and is valid no longer than it; null means
// there are none.
const std::vector<uint8_t>* CEsdsDecoder::DecoderSpecificInfo() const {
  if (!esDescriptor || !esDescriptor->decoderConfig) return nullptr;
  const auto& dsi = esDescriptor->decoderConfig->decoderSpecificInfo;
  return dsi.empty() ? nullptr : &dsi;
}

}  // namespace qv
