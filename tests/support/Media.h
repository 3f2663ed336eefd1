// Test support for judging media files with an independent decoder (ffprobe and
// ffmpeg, run without a shell), and for damaging copies of files in a test's
// temporary folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::test {

// Marks a timestamp ffprobe did not report.
inline constexpr int64_t kNoTime = INT64_MIN;

struct StreamProbe {
  int index = -1;
  std::string codecType;  // "video", "audio", ...
  std::string codecName;  // "h264", "aac", ...
  std::string codecTag;   // "avc1", "hvc1", "sowt", "XVID", ...
  std::string timeBase;   // "1/12800"
  std::string rFrameRate, avgFrameRate;
  int width = 0, height = 0;
  int sampleRate = 0, channels = 0;
  int64_t nbFrames = -1;   // -1 when not reported
  double duration = -1;    // seconds, -1 when not reported
  std::string extradataHash;  // "MD5:..." or empty
  std::vector<uint8_t> extradata;  // codec configuration (avcC, AudioSpecificConfig, ...)
};

struct PacketProbe {
  int stream = -1;
  int64_t pts = kNoTime, dts = kNoTime, duration = 0;
  int64_t size = 0;
  int64_t pos = -1;  // byte offset in the file, -1 when not reported
  bool key = false;
  std::string hash;  // "MD5:..."
};

struct ProbeOutcome {
  bool ok = false;    // ffprobe ran, exited with 0 and gave parsable JSON
  std::string error;  // ffprobe's complaints (stderr), or why parsing failed
};

// Streams of a file (`ffprobe -show_streams`). Empty, with `outcome->ok` false,
// when ffprobe rejects the file.
std::vector<StreamProbe> ProbeStreams(const std::filesystem::path& path, ProbeOutcome* outcome = nullptr);

// Packets of a file in file order, with an MD5 of each packet's bytes.
std::vector<PacketProbe> ProbePackets(const std::filesystem::path& path, ProbeOutcome* outcome = nullptr,
                                     bool ignoreEdits = false);

// Packets of one stream only.
std::vector<PacketProbe> PacketsOfStream(const std::vector<PacketProbe>& packets, int stream);

// What `ffmpeg -v error -i path -f null -` printed: empty when every stream
// decodes cleanly. `exitCode` (optional) receives ffmpeg's exit code.
std::string DecodeErrors(const std::filesystem::path& path, int* exitCode = nullptr);

struct DecodedFrame {
  int64_t timestamp = kNoTime;  // best-effort presentation time, stream time base
  bool key = false;
};

// The first video stream's decoded frames in the order the decoder gives them
// out (which is presentation order in a sound file).
std::vector<DecodedFrame> DecodedVideoFrames(const std::filesystem::path& path);

// MD5 of every decoded picture of the first video stream, in output order, so a
// repaired file can be compared picture by picture with the original.
std::vector<std::string> DecodedVideoHashes(const std::filesystem::path& path);

// The sample numbers (1-based) the first video track's sync-sample table
// (`stss`) lists, read from the file's own bytes; nothing when the track has
// no such table (every sample is a sync sample) or the file no video track.
std::optional<std::vector<uint32_t>> VideoSyncSamples(const std::filesystem::path& path);

// --- Damage helpers: they change the file they are given, so hand them a copy.

// Copies `source` to `dir/name` and returns the new path.
std::filesystem::path CopyInto(const std::filesystem::path& source, const std::filesystem::path& dir,
                               const std::string& name);

// Truncates the file to `size` bytes.
bool CutAt(const std::filesystem::path& path, uint64_t size);
// Overwrites [pos, pos+len) with pseudo-random bytes from a fixed seed.
bool OverwriteRandom(const std::filesystem::path& path, uint64_t pos, uint64_t len, uint32_t seed = 1);
// Overwrites [pos, pos+len) with zeros.
bool ZeroRange(const std::filesystem::path& path, uint64_t pos, uint64_t len);
// Overwrites bytes at `pos` with `bytes`.
bool WriteBytes(const std::filesystem::path& path, uint64_t pos, const std::string& bytes);

// Offset of the first occurrence of the four characters at or after `from`.
std::optional<uint64_t> FindFourCC(const std::filesystem::path& path, const std::string& fourcc, uint64_t from = 0);

// Offset of the header of the top-level QuickTime atom of that type ("moov",
// "mdat", ...), found by walking the top-level atoms.
std::optional<uint64_t> FindAtom(const std::filesystem::path& path, const std::string& type);

// Offset of the header of a top-level chunk inside an AVI's RIFF list: a chunk
// with that id ("idx1") or a LIST of that type ("movi", "hdrl").
std::optional<uint64_t> FindChunk(const std::filesystem::path& path, const std::string& id);

// Cuts the file where its movie header begins. False when there is none.
bool RemoveMoov(const std::filesystem::path& path);
// Renames the movie header to a free box, the bytes staying where they are
// (a movie header before the media data cannot be cut off).
bool HideMoov(const std::filesystem::path& path);

}  // namespace qv::test
