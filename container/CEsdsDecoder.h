// Elementary stream description (`esds`) of an `mp4a` entry: the ES
// descriptor with its decoder configuration descriptor, whose
// decoder-specific information is the AAC AudioSpecificConfig.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qv {

class CDecoderConfigDescriptor {
 public:
  // From the descriptor's payload (after tag and length).
  CDecoderConfigDescriptor(const uint8_t* data, size_t len);
  virtual ~CDecoderConfigDescriptor() = default;
  uint8_t tag = 4;
  uint8_t length = 0;
  uint8_t objectTypeIndication = 0;
  uint32_t maxBitRate = 0;
  uint32_t avgBitRate = 0;
  uint8_t streamType = 0;  // 6 bits
  uint8_t upStream = 0;
  uint8_t reservedBit = 0;
  uint32_t bufferSize = 0;
  std::vector<uint8_t> decoderSpecificInfo;  // empty when absent
};

class CSLConfigDescriptor {
 public:
  CSLConfigDescriptor(const uint8_t* data, size_t len);
  virtual ~CSLConfigDescriptor() = default;
  uint8_t tag = 6;
  uint8_t length = 0;
  std::vector<uint8_t> bytes;
};

class CObjectDescriptor {
 public:
  // From the ES descriptor's payload.
  CObjectDescriptor(const uint8_t* data, size_t len);
  virtual ~CObjectDescriptor() = default;
  uint8_t tag = 3;
  uint8_t length = 0;
  uint8_t urlLength = 0;
  uint16_t esId = 0;
  uint16_t dependsOnEsId = 0;
  uint16_t ocrEsId = 0;
  uint8_t streamDependenceFlag = 0;
  uint8_t urlFlag = 0;
  uint8_t ocrStreamFlag = 0;
  uint8_t streamPriority = 0;
  std::unique_ptr<CDecoderConfigDescriptor> decoderConfig;
  std::unique_ptr<CSLConfigDescriptor> slConfig;
};

class CEsdsDecoder {
 public:
  CEsdsDecoder(const uint8_t* data, size_t len);
  virtual ~CEsdsDecoder() = default;
  // The decoder-specific information bytes; null when there are none.
  const std::vector<uint8_t>* DecoderSpecificInfo() const;

  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t versionFlags = 0;
  std::unique_ptr<CObjectDescriptor> esDescriptor;
};

// Reads a descriptor length at `pos`: bytes equal to 0x80 are padding and
// skipped; the first other byte is the length. Returns false when the bytes
// end first. On success `pos` stands after the length byte.
bool ReadDescriptorLength(const uint8_t* data, size_t len, size_t& pos, uint8_t& length);

}  // namespace qv
