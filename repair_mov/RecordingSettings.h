// A recording's own settings, for a repair without a reference file: many
// cameras repeat the parameter sets before every key picture inside the
// media data, and the sequence parameter set often carries the frame rate.
// What a healthy reference would have told the engine is read from the
// damaged file itself and written into a small movie header of its own,
// which the engine then uses exactly as it uses a reference's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitstream/SequenceInfo.h"
#include "container/DescriptionMovie.h"

namespace qv {

class ScanSource;
class JobContext;
class GFile;

struct RecordingSettings {
  // --- The pictures: always known when Found().
  bool hevc = false;
  int lengthSize = 0;  // NAL length field size, 0 when no parameter sets were found
  uint64_t foundAt = 0;  // offset of the first parameter set's length field
  std::vector<uint8_t> vps, sps, pps;  // NAL units, header bytes included
  SequenceInfo sequence;

  // --- The timing of the pictures.
  enum class RateFrom { Stream, Sound, Default };
  RateFrom rateFrom = RateFrom::Default;
  uint64_t rateNum = 30, rateDen = 1;  // pictures per second, as a fraction

  // --- The sound.
  enum class Sound {
    None,     // nothing lies between the pictures
    Unknown,  // something does, but it could not be told with confidence
    Aac,
    Sowt,  // 16-bit PCM, little-endian
    Twos,  // 16-bit PCM, big-endian
  };
  Sound sound = Sound::None;
  uint32_t sampleRate = 0;  // output sample rate (twice the core rate for HE-AAC)
  int channels = 0;
  bool heAac = false;
  std::vector<uint8_t> aacConfig;  // AudioSpecificConfig

  bool Found() const { return lengthSize != 0; }
  double FrameRate() const { return rateDen == 0 ? 0.0 : double(rateNum) / double(rateDen); }
  // "AAC-LC 48000 Hz stereo", "PCM sowt 16000 Hz mono", "none", "unknown".
  std::string SoundText() const;
  // "h264" / "h265".
  const char* CodecName() const { return hevc ? "hevc" : "h264"; }
};

// Looks for a sequence and a picture parameter set (and for H.265 a video
// parameter set) in the first bytes of `file`, with the NAL length size that
// makes the longest chain of valid units. False when there are none (or the
// job stopped the search).
bool FindParameterSets(const ScanSource& file, RecordingSettings& out, JobContext& job);

// The parameter sets and the timing of the stream, when the engine can scan
// with them; Found() is false otherwise. Quick: it reads the first bytes.
RecordingSettings ReadVideoSettings(const ScanSource& file, JobContext& job);
// The sound and, when the stream has no timing, the frame rate told from the
// first runs of pictures and what lies between them.
void TellSound(const ScanSource& file, RecordingSettings& settings, JobContext& job);
// Both of them.
RecordingSettings ReadRecordingSettings(const ScanSource& file, JobContext& job);

// What the description movie (container/DescriptionMovie.h) says of them:
// the sound only when it is known.
MovieDescription DescriptionOf(const RecordingSettings& settings);
// The bytes of that movie; empty when the settings were not found.
std::vector<uint8_t> BuildDescriptionMovie(const RecordingSettings& settings);
// That file read into a model, which the engine takes as its reference.
std::unique_ptr<GFile> DescriptionModel(const RecordingSettings& settings);

}  // namespace qv
