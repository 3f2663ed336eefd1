// Video decoder configuration records of a sample entry: `avcC` (H.264) and
// `hvcC` (H.265), holding the parameter sets the stream was coded with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "container/CObject.h"

namespace qv {

class CSPS;
class CPPS;
class CVPS;
class SPS_265;
class PPS_265;

class CAVCDecoderConfigurationRecord : public CObject {
 public:
  CAVCDecoderConfigurationRecord(const uint8_t* data, size_t len);
  ~CAVCDecoderConfigurationRecord() override;

  uint32_t size = 0;
  uint32_t type = 0;
  uint8_t numOfSequenceParameterSets = 0;  // 5 bits
  uint8_t configurationVersion = 0;
  uint8_t profileIndication = 0;
  uint8_t profileCompatibility = 0;
  uint8_t levelIndication = 0;
  uint8_t lengthSizeMinusOne = 0;  // 2 bits
  uint8_t numOfPictureParameterSets = 0;
  // NAL units (header byte included) of the last sequence and picture
  // parameter sets, which are the ones kept.
  std::vector<uint8_t> spsBytes;
  std::vector<uint8_t> ppsBytes;
  std::unique_ptr<CSPS> sps;
  std::unique_ptr<CPPS> pps;

 private:
  void ParseSps();
  void ParsePps();
};

class HVCDecoderConfigurationRecord : public CObject {
 public:
  HVCDecoderConfigurationRecord();
  ~HVCDecoderConfigurationRecord() override;
  // Reads the record; false when it is shorter than 31 bytes or has fewer
  // than three arrays. `width`/`height` are those of the sample entry.
  bool Parse(const uint8_t* data, size_t len, uint32_t width, uint32_t height);

  uint32_t size = 0;
  uint32_t type = 0;
  uint16_t vpsLength = 0;
  uint16_t spsLength = 0;
  uint16_t ppsLength = 0;
  uint8_t numVps = 0;
  uint8_t numSps = 0;
  uint8_t numPps = 0;
  std::vector<uint8_t> vpsBytes;
  std::vector<uint8_t> spsBytes;
  std::vector<uint8_t> ppsBytes;
  std::unique_ptr<SPS_265> sps;
  std::unique_ptr<PPS_265> pps;
  std::unique_ptr<CVPS> vps;

 private:
  void ParseVps();
  void ParseSps(uint32_t width, uint32_t height);
  void ParsePps();
};

}  // namespace qv
