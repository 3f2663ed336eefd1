/*
 * Parses one sample description entry, picture or sound, from its bytes into plain fields and then
 * looks behind the fixed part for the decoder configuration. All work happens in the constructors;
 * the methods only interpret the stored fields. The searches for child boxes step one byte at a
 * time over what they do not recognise, so a configuration is found even behind unexpected bytes.
 */
#include "container/SampleEntries.h"

#include <algorithm>
#include <cstring>

#include "container/AtomUtil.h"

namespace qv {

using namespace atom;

CVideoSampleDescriptionEntery::CVideoSampleDescriptionEntery(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  reserved32 = U32(d, n, 8);
  reserved16 = U16(d, n, 12);
  dataReferenceIndex = U16(d, n, 14);
  version = U16(d, n, 16);
  revisionLevel = U16(d, n, 18);
  vendor = U32(d, n, 20);
  temporalQuality = U32(d, n, 24);
  spatialQuality = U32(d, n, 28);
  width = U16(d, n, 32);
  height = U16(d, n, 34);
  horizontalResolution = U32(d, n, 36);
  verticalResolution = U32(d, n, 40);
  dataSize = U32(d, n, 44);
  frameCount = U16(d, n, 48);
  depth = U16(d, n, 82);
  colorTableId = U16(d, n, 84);
  // Other formats keep only the fixed fields, and decoderConfig stays null.
  if (type != FourCC("avc1") && type != FourCC("hvc1")) return;
  // Neither the buffer's end nor the entry's declared end may be passed.
  size_t end = std::min<size_t>(n, size);
  size_t off = 86;
  while (off < end) {
    if (end - off < 8) {
      ++off;
      continue;
    }
    uint32_t sz = SizeAt(d, end, off);
    uint32_t t = TypeAt(d, end, off);
    bool fits = ChildFits(off, sz, end);
    // Skipped as a whole, so its contents are not searched for a configuration. All jumps by sz
    // depend on ChildFits: a zero size let through would keep the loop from ending.
    if (t == FourCC("colr") && fits) {
      off += sz;
    } else if (t == FourCC("avcC") && fits) {
      decoderConfig = std::make_unique<CAVCDecoderConfigurationRecord>(d + off, sz);
      off += sz;
    } else if (t == FourCC("hvcC") && fits) {
      auto rec = std::make_unique<HVCDecoderConfigurationRecord>();
      // Width and height must be read by now. A record that fails to parse is dropped and leaves
      // any earlier one in place.
      if (rec->Parse(d + off, sz, width, height)) decoderConfig = std::move(rec);
      off += sz;
    } else {
      ++off;
    }
  }
}

CVideoSampleDescriptionEntery::~CVideoSampleDescriptionEntery() = default;

// Null both when there is no configuration and when it is of the other coding. The entry keeps
// ownership.
const CAVCDecoderConfigurationRecord* CVideoSampleDescriptionEntery::Avc() const {
  return dynamic_cast<const CAVCDecoderConfigurationRecord*>(decoderConfig.get());
}
const HVCDecoderConfigurationRecord* CVideoSampleDescriptionEntery::Hevc() const {
  return dynamic_cast<const HVCDecoderConfigurationRecord*>(decoderConfig.get());
}

uint32_t CVideoSampleDescriptionEntery::NalLengthSizeMinusOne() const {
  if (type == FourCC("avc1")) {
    const auto* avc = Avc();
    // An avc1 entry without a record gives 0, the same as a record with 1-byte lengths; Avc()
    // tells them apart.
    return avc ? avc->lengthSizeMinusOne : 0;
  }
  if (type == FourCC("hvc1")) return 3;
  return 0;
}

CAudioSampleDescriptionEntery::CAudioSampleDescriptionEntery(const uint8_t* d, size_t n) {
  size = U32(d, n, 0);
  type = U32(d, n, 4);
  reserved32 = U32(d, n, 8);
  reserved16 = U16(d, n, 12);
  dataReferenceIndex = U16(d, n, 14);
  version = U16(d, n, 16);
  revisionLevel = U16(d, n, 18);
  vendor = U32(d, n, 20);
  channelCount = U16(d, n, 24);
  sampleSizeBits = U16(d, n, 26);
  compressionId = int16_t(U16(d, n, 28));
  packetSize = U16(d, n, 30);
  sampleRate = U32(d, n, 32);
  size_t end = std::min<size_t>(n, size);
  // Tested before the version, so the version fields stay 0 for mp4a. With 16 extra bytes after
  // the fixed 36, the search reaches an esds at 52 by single steps.
  if (type == FourCC("mp4a")) {
    size_t off = 36;
    while (off + 8 <= end) {
      uint32_t sz = SizeAt(d, end, off);
      if (TypeAt(d, end, off) == FourCC("esds") && ChildFits(off, sz, end)) {
        esds = std::make_unique<CEsdsDecoder>(d + off, sz);
        off += sz;
      } else {
        ++off;
      }
    }
  } else if (version == 1 && end > 51) {
    samplesPerPacket = U32(d, n, 36);
    bytesPerPacket = U32(d, n, 40);
    bytesPerFrame = U32(d, n, 44);
    bytesPerSample = U32(d, n, 48);
  } else if (version == 2 && end >= 72) {
    // The double is stored big-endian; its bits are put together first and then copied, so
    // 0x40E7700000000000 reads as 48000.
    const uint64_t rateBits = (uint64_t(U32(d, n, 40)) << 32) | U32(d, n, 44);
    std::memcpy(&sampleRate64, &rateBits, sizeof sampleRate64);
    channels32 = U32(d, n, 48);
    constBitsPerChannel = U32(d, n, 56);
    formatSpecificFlags = U32(d, n, 60);
    constBytesPerAudioPacket = U32(d, n, 64);
    constFramesPerAudioPacket = U32(d, n, 68);
  }
}

uint32_t CAudioSampleDescriptionEntery::PcmFrameBytes() const {
  // A frame larger than this is no PCM of a recording (64 channels of 64 bits).
  constexpr uint32_t kLargest = 512;
  // Takes 64 bits so that a product of damaged fields is refused instead of wrapping into a
  // plausible value.
  auto sane = [](uint64_t v) { return v >= 1 && v <= kLargest ? uint32_t(v) : 0u; };
  if (version == 2) {
    if (constFramesPerAudioPacket == 1 && sane(constBytesPerAudioPacket)) return constBytesPerAudioPacket;
    // Sample bits round up to whole bytes: 2 channels of 20 bits make 2 x 3 = 6. Version 2 ends
    // here even with 0, without trying the 16-bit fields.
    return sane(uint64_t(channels32) * ((uint64_t(constBitsPerChannel) + 7) / 8));
  }
  if (version == 1 && sane(bytesPerFrame)) return bytesPerFrame;
  return sane(uint64_t(channelCount) * ((uint64_t(sampleSizeBits) + 7) / 8));
}

const std::vector<uint8_t>* CAudioSampleDescriptionEntery::DecoderSpecificInfo() const {
  if (type != FourCC("mp4a") || !esds) return nullptr;
  return esds->DecoderSpecificInfo();
}

}  // namespace qv
