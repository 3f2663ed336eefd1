// In-memory model of one QuickTime/MP4 file: the movie found by a scan of the
// whole file, the last media-data header and the file type record, and the
// queries the repair engine asks of a reference file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "container/CMdat.h"
#include "container/CMoov.h"
#include "container/CObject.h"
#include "platform/JobContext.h"
#include "platform/ScanSource.h"

namespace qv {

class CAtomCreationRequest;
struct OtherTrackRequest;
class CSPS;
class CPPS;
class CVPS;
class SPS_265;
class PPS_265;

// The reference's parameter set of one kind: `avc` for an avc1 stream, `hevc`
// for an hvc1 stream; both null when there is none.
struct SequenceParameterSetRef {
  const CSPS* avc = nullptr;
  const SPS_265* hevc = nullptr;
  explicit operator bool() const { return avc != nullptr || hevc != nullptr; }
};
struct PictureParameterSetRef {
  const CPPS* avc = nullptr;
  const PPS_265* hevc = nullptr;
  explicit operator bool() const { return avc != nullptr || hevc != nullptr; }
};

// How the scan of a file ended: it ran to its end (the movie may or may not
// have been found), the job stopped it, or the file could not be opened
// (with the system's error).
enum class ParseEnd { Scanned, Stopped, FileError };
struct ParseResult {
  ParseEnd end = ParseEnd::Scanned;
  int systemError = 0;
};

class GFile : public CObject {
 public:
  // Scan geometry: blocks of 65 532 bytes read through a buffer of 66 556
  // bytes, each examined over its first 66 020 bytes.
  static constexpr uint32_t kBlockLength = 65532;
  static constexpr uint32_t kBufferLength = kBlockLength + 1024;
  static constexpr uint32_t kExaminedLength = kBlockLength + 488;
  // Offset multiplier of the jump to the last tenth of a long file.
  static constexpr uint64_t kJumpStride = 66044;
  // A movie atom larger than this is taken for a damaged size field.
  static constexpr uint64_t kMaxMovieSize = 1ull << 30;

  GFile();
  ~GFile() override;

  // Scans the file at `path`, ending early when the job stops it, and says
  // how the scan ended. The caller tests GetMovie().
  ParseResult ParseFile(const std::filesystem::path& path, JobContext& job = QuietJob());
  // The same scan over bytes in memory.
  void ParseBuffer(const uint8_t* data, size_t len, JobContext& job = QuietJob());
  // The scan itself, over any source; ends early (false) when the job stops it.
  bool Scan(const ScanSource& source, JobContext& job = QuietJob());

  // Positions the last scan examined (each block's examination and every
  // skip count one): at most ceil(size / kBlockLength) * kExaminedLength.
  uint64_t LastScanSteps() const { return scanSteps_; }

  CMoov* GetMovie() const { return movie_.get(); }
  // Makes this model own a movie built elsewhere (the repaired file's).
  void AdoptMovie(std::unique_ptr<CMoov> movie) { movie_ = std::move(movie); }
  const CMdat* GetMdat() const { return mdat_.get(); }
  const CFtyp* GetFileType() const { return ftyp_.get(); }

  size_t GetTrackCount() const;
  uint32_t GetNalLengthSize() const;
  SequenceParameterSetRef GetSequenceParameterSet() const;
  PictureParameterSetRef GetPictureParameterSet() const;
  const CVPS* GetVideoParameterSet() const;
  double GetVideoRate() const;
  double GetAudioRate() const;
  uint32_t GetVideoTimeScale() const;
  uint32_t GetAudioTimeScale() const;
  // The AAC AudioSpecificConfig of the first audio track when it is `mp4a`;
  // null otherwise.
  const std::vector<uint8_t>* GetAudioDecoderSpecificInfo() const;

  // The movie of the repaired file, from this (reference) model's movie and
  // the engine's two requests; null without a movie or tracks. Changes the
  // durations of headers the new movie shares with this model, so a model is
  // used for one repair only.
  // `others` (may be null) are the requests of the reference's other tracks.
  std::unique_ptr<CMoov> BuildRepairedMovie(const CAtomCreationRequest& video, const CAtomCreationRequest& audio,
                                            const std::vector<std::unique_ptr<OtherTrackRequest>>* others = nullptr);

  std::string name;  // stays empty

 private:
  // The first video track whose own coder format is avc1 or hvc1, for the
  // parameter-set queries (kind VIDEO_TRACK required) or NAL length size.
  const CTrak* FirstCodedVideoTrack(bool requireVideoKind) const;
  bool MoovHeaderTest(const uint8_t* candidate) const;

  std::unique_ptr<CMoov> movie_;
  std::unique_ptr<CMdat> mdat_;
  std::unique_ptr<CFtyp> ftyp_;
  uint64_t scanSteps_ = 0;
};

}  // namespace qv
