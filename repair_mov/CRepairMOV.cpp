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

bool CRepairMOV::AnalyzeWith(const ReferenceProfile& profile, const std::filesystem::path& corrupted,
                             JobContext& job) {
  InputFile file;
  if (!file.Open(corrupted)) {
    // Nothing to scan: no requests, so the writing step finds nothing.
    scan_.Release();
    return true;
  }
  return AnalyzeWith(profile, file, job);
}

bool CRepairMOV::AnalyzeWith(const ReferenceProfile& profile, const ScanSource& corrupted, JobContext& job) {
  return scan_.Run(profile, corrupted, job);
}

bool CRepairMOV::Repair(const std::filesystem::path& input, const std::filesystem::path& output, JobContext& job) {
  outputSize_ = 0;
  kept_ = {};
  if (job.Stopped()) return true;
  if (reference_) {
    ReferenceProfile profile = ReadReferenceProfile(*reference_);
    profile.others = ReadOtherTracks(*reference_, referencePath_);
    // The output is known before the scan: the media data goes into it
    // while the scan runs. Without the two files the steps go one after the
    // other (and report what is wrong as they always did).
    InputFile in;
    OutputFile out;
    if (in.Open(input) && out.Create(output)) {
      MediaPrecopy precopy(in, out.Fd());
      scan_.SetChunksAdded([&] { precopy.Follow(scan_); });
      const bool scanned = AnalyzeWith(profile, in, job);
      scan_.SetChunksAdded(nullptr);
      if (!scanned || job.Stopped()) {
        // Stopped before the writing step: no file is left behind.
        precopy.Cancel();
        out.Close();
        std::error_code ec;
        std::filesystem::remove(output, ec);
        return true;
      }
      precopy.Finish();
      const bool repaired = WriteRepaired(in, out, job, &precopy);
      Release();
      return repaired;
    }
    if (!AnalyzeWith(profile, input, job)) return true;
  }
  if (job.Stopped()) return true;
  const bool repaired = WriteRepaired(input, output, job);
  Release();
  return repaired;
}

bool CRepairMOV::ReportNothingFound(OutputFile& out, JobContext& job) {
  // A work file that could not be written for lack of room says nothing
  // about the damaged file or the reference.
  if (out.Error() != 0) job.NoteFileError(out.Error());
  if (IsNoSpaceError(out.Error()))
    job.ShowMessage(5, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
  else
    job.ShowMessage(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
  out.Close();
  return false;
}

bool CRepairMOV::WriteRepaired(const std::filesystem::path& input, const std::filesystem::path& output,
                               JobContext& job) {
  OutputFile out;
  if (!out.Create(output)) return ReportNothingFound(out, job);
  InputFile in;
  if (!in.Open(input)) return ReportNothingFound(out, job);
  return WriteRepaired(in, out, job);
}

bool CRepairMOV::WriteRepaired(const ScanSource& corrupted, const std::filesystem::path& output, JobContext& job) {
  OutputFile out;
  if (!out.Create(output)) return ReportNothingFound(out, job);
  return WriteRepaired(corrupted, out, job);
}

bool CRepairMOV::WriteRepaired(const ScanSource& in, OutputFile& out, JobContext& job, const MediaPrecopy* precopy) {
  MediaWriter writer(job);
  const MediaWriter::End end = writer.Write(scan_, in, out, precopy);
  outputSize_ = writer.Size();
  if (end == MediaWriter::End::Stopped) {
    out.Close();
    return true;
  }
  if (end == MediaWriter::End::Failed) return ReportNothingFound(out, job);
  // Without a movie header the file would not play: it is no repair.
  if (!WriteMovie(out, writer.OtherRequests())) return ReportNothingFound(out, job);
  out.Close();
  kept_.tracks = int(movie_->tracks.size());
  if (reference_ && reference_->GetMovie())
    kept_.tracksLeftOut = std::max(0, int(reference_->GetMovie()->tracks.size()) - kept_.tracks);
  kept_.pictures = writer.Pictures();
  kept_.soundSamples = writer.SoundSamples();
  kept_.mediaBytes = writer.CopiedBytes();
  kept_.fileBytes = in.Size();
  return true;
}

bool CRepairMOV::WriteMovie(OutputFile& out, const std::vector<std::unique_ptr<OtherTrackRequest>>& others) {
  if (reference_) movie_ = reference_->BuildRepairedMovie(*scan_.VideoRequest(), *scan_.AudioRequest(), &others);
  uint8_t header[16];
  WriteBE32(header, 1);
  std::memcpy(header + 4, "mdat", 4);
  WriteBE64(header + 8, outputSize_);
  const bool headerWritten = out.WriteAt(0, header, sizeof header);
  uint64_t size = outputSize_;
  if (!headerWritten || !movie_ || !movie_->WriteTo(out, &size)) return false;
  // Nothing copied ahead of the writer may stay behind the movie header.
  if (out.Size() > size && !out.Truncate(size)) return false;
  outputSize_ = size;
  return true;
}

void CRepairMOV::Release() {
  movie_.reset();
  scan_.Release();
}

}  // namespace qv
