// Entries of the sample description table: video (`avc1`, `hvc1`) and audio
// (`mp4a`, `sowt`, `twos`, `lpcm`).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/CEsdsDecoder.h"
#include "container/CObject.h"
#include "container/DecoderConfig.h"

namespace qv {

class CVideoSampleDescriptionEntery : public CObject {
 public:
  CVideoSampleDescriptionEntery(const uint8_t* data, size_t len);
  ~CVideoSampleDescriptionEntery() override;

  // lengthSizeMinusOne of the avcC for `avc1`, 3 for `hvc1`, else 0.
  uint32_t NalLengthSizeMinusOne() const;
  const CAVCDecoderConfigurationRecord* Avc() const;
  const HVCDecoderConfigurationRecord* Hevc() const;

  uint16_t colorTableId = 0;
  uint16_t reserved16 = 0;
  uint16_t dataReferenceIndex = 0;
  uint16_t version = 0;
  uint16_t revisionLevel = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t frameCount = 0;
  uint16_t depth = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t reserved32 = 0;
  uint32_t vendor = 0;
  uint32_t temporalQuality = 0;
  uint32_t spatialQuality = 0;
  uint32_t horizontalResolution = 0;
  uint32_t verticalResolution = 0;
  uint32_t dataSize = 0;
  std::unique_ptr<CObject> decoderConfig;  // avcC or hvcC record, or null
};

class CAudioSampleDescriptionEntery : public CObject {
 public:
  CAudioSampleDescriptionEntery(const uint8_t* data, size_t len);
  ~CAudioSampleDescriptionEntery() override = default;

  // For `mp4a`: the decoder-specific information of its ES descriptor; null otherwise.
  const std::vector<uint8_t>* DecoderSpecificInfo() const;
  // Bytes of one PCM sample frame (all channels) as the description gives
  // them: the constant packet size of a version-2 description (one frame
  // per packet), the bytes per frame of a version-1 one, else channels x
  // whole bytes of the sample size; 0 when none of them is sane.
  uint32_t PcmFrameBytes() const;

  // Format flags of a version-2 description (`lpcm`).
  static constexpr uint32_t kFlagFloat = 1, kFlagBigEndian = 2, kFlagSignedInteger = 4;

  uint16_t reserved16 = 0;
  uint16_t dataReferenceIndex = 0;
  uint16_t version = 0;
  uint16_t revisionLevel = 0;
  uint16_t packetSize = 0;
  uint16_t sampleSizeBits = 0;
  int16_t compressionId = 0;
  uint16_t channelCount = 0;
  uint32_t size = 0;
  uint32_t type = 0;
  uint32_t reserved32 = 0;
  uint32_t vendor = 0;
  uint32_t sampleRate = 0;  // 16.16 fixed
  uint32_t samplesPerPacket = 0;
  uint32_t bytesPerPacket = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t bytesPerSample = 0;
  // Version 2: the rate as a double, the channel count, the bits of one
  // channel's sample, the format flags, and the constant bytes and sample
  // frames of one packet (0 where not constant).
  double sampleRate64 = 0;
  uint32_t channels32 = 0;
  uint32_t constBitsPerChannel = 0;
  uint32_t formatSpecificFlags = 0;
  uint32_t constBytesPerAudioPacket = 0;
  uint32_t constFramesPerAudioPacket = 0;
  std::unique_ptr<CEsdsDecoder> esds;
};

// Holder of a pointer to decoder-specific information bytes it does not own.
class DecoderSpecifiInfoWrapper : public CObject {
 public:
  explicit DecoderSpecifiInfoWrapper(const std::vector<uint8_t>* info_) : info(info_) {}
  const std::vector<uint8_t>* info = nullptr;
};

}  // namespace qv
