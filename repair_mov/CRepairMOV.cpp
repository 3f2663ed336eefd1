/*
 * Runs a repair from the damaged input to a finished output file. With a reference, the scan finds
 * pictures and sound while a precopy puts media data into the output ahead of the writer; the
 * writer then completes the media data, and the movie header goes after it. The scan's results,
 * the output size and the movie are members shared by these steps, so the scan must come before
 * the writing, and the release after both.
 */
#include "repair_mov/CRepairMOV.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "container/CAtomCreationRequest.h"
#include "container/CMoov.h"
#include "container/GFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "repair_mov/MediaPrecopy.h"
#include "repair_mov/MediaWriter.h"

namespace qv {

CRepairMOV::CRepairMOV(GFile* reference, std::filesystem::path referencePath)
    : reference_(reference), referencePath_(std::move(referencePath)) {}
CRepairMOV::~CRepairMOV() = default;

namespace {

// A work file that could not be written; without an error of the system,
// nothing could be kept.
RepairResult FailedWith(OutputFile& out) {
  // Read before the close, so that the result reports the failed write and not anything the close
  // does.
  const int error = out.Error();
  out.Close();
  if (error == 0) return {RepairEnd::NothingFound, 0, {}};
  return {IsNoSpaceError(error) ? RepairEnd::NoSpace : RepairEnd::FileError, error, {}};
}

}  // namespace

bool CRepairMOV::AnalyzeWith(const ReferenceProfile& profile, const ScanSource& corrupted, JobContext& job) {
  return scan_.Run(profile, corrupted, job);
}

RepairResult CRepairMOV::Repair(const std::filesystem::path& input, const std::filesystem::path& output,
                                JobContext& job) {
  outputSize_ = 0;
  const RepairResult stopped{RepairEnd::Stopped, 0, {}};
  if (job.Stopped()) return stopped;
  OutputFile out;
  if (!out.Create(output)) return FailedWith(out);
  InputFile in;
  if (!in.Open(input)) {
    // Nothing to scan, and no file is left behind.
    out.Close();
    std::error_code ec;
    std::filesystem::remove(output, ec);
    return {};
  }
  const MediaPrecopy* copied = nullptr;
  std::unique_ptr<MediaPrecopy> precopy;
  if (reference_) {
    ReferenceProfile profile = ReadReferenceProfile(*reference_);
    profile.others = ReadOtherTracks(*reference_, referencePath_);
    precopy = std::make_unique<MediaPrecopy>(in, out.Fd());
    // The callback holds a reference to a local pointer while the scan is a member that outlives
    // this call, so it is taken off again as soon as the scan returns.
    scan_.SetChunksAdded([&] { precopy->Follow(scan_); });
    const bool scanned = AnalyzeWith(profile, in, job);
    scan_.SetChunksAdded(nullptr);
    if (!scanned || job.Stopped()) {
      // Stopped before the writing step: no file is left behind.
      precopy->Cancel();
      out.Close();
      std::error_code ec;
      std::filesystem::remove(output, ec);
      return stopped;
    }
    precopy->Finish();
    copied = precopy.get();
  } else if (job.Stopped()) {
    return stopped;
  }
  RepairResult result = WriteRepaired(in, out, job, copied);
  // Only now, because the movie is built from requests that point into the scan's own tables.
  Release();
  return result;
}

RepairResult CRepairMOV::WriteRepaired(const ScanSource& in, OutputFile& out, JobContext& job,
                                       const MediaPrecopy* precopy) {
  MediaWriter writer(job);
  const MediaWriter::End end = writer.Write(scan_, in, out, precopy);
  // At this point the size covers the media data box alone, counted from offset 0 with its 16
  // header bytes; WriteMovie puts it in that header and then replaces it with the size of the
  // whole file.
  outputSize_ = writer.Size();
  if (end == MediaWriter::End::Stopped) {
    out.Close();
    return {RepairEnd::Stopped, 0, {}};
  }
  if (end == MediaWriter::End::Failed) return FailedWith(out);
  // Without a movie header the file would not play: it is no repair.
  if (!WriteMovie(out, writer.OtherRequests())) return FailedWith(out);
  out.Close();
  RepairResult result{RepairEnd::Written, 0, {}};
  EngineFacts& kept = result.facts;
  kept.tracks = int(movie_->tracks.size());
  if (reference_ && reference_->GetMovie())
    kept.tracksLeftOut = std::max(0, int(reference_->GetMovie()->tracks.size()) - kept.tracks);
  kept.pictures = writer.Pictures();
  kept.soundSamples = writer.SoundSamples();
  kept.mediaBytes = writer.CopiedBytes();
  kept.fileBytes = in.Size();
  kept.outputBytes = outputSize_;
  return result;
}

bool CRepairMOV::WriteMovie(OutputFile& out, const std::vector<std::unique_ptr<OtherTrackRequest>>& others) {
  if (reference_) movie_ = reference_->BuildRepairedMovie(*scan_.VideoRequest(), *scan_.AudioRequest(), &others);
  uint8_t header[16];
  // A 32-bit size of 1 says that the real size follows the type as 64 bits, so a box of
  // 5,000,000,016 bytes, too large for 32 bits, can still be described.
  WriteBE32(header, 1);
  std::memcpy(header + 4, "mdat", 4);
  WriteBE64(header + 8, outputSize_);
  const bool headerWritten = out.WriteAt(0, header, sizeof header);
  uint64_t size = outputSize_;
  if (!headerWritten || !movie_ || !movie_->WriteTo(out, &size)) return false;
  // Nothing copied ahead of the writer may stay behind the movie header.
  if (out.Size() > size && !out.Truncate(size)) return false;
  // Changed only on success.
  outputSize_ = size;
  return true;
}

void CRepairMOV::Release() {
  movie_.reset();
  scan_.Release();
}

}  // namespace qv
