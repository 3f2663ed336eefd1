/*
 * Builds the default callbacks through which the jobs reach the clock, the disk and the container
 * parser, and keeps them in one process-wide object made on first use. The two parser callbacks
 * work as a pair over JobState::parsedFile: the analysis fills it, then the facts are read from
 * it. No lock guards the entries.
 */
#include "workflow/JobEnvironment.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "container/CMoov.h"
#include "container/CMvhd.h"
#include "container/CTrak.h"
#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/DiskSpace.h"
#include "workflow/JobState.h"
#include "workflow/RepairJob.h"

namespace qv {

namespace {

// The container parser's side of the job: parse the file chosen for analysis
// and say whether it holds a usable movie (a movie atom with a track).
bool ParseAnalysisFile() {
  JobState& js = GetJobState();
  // The GFile object must exist before the analysis; without one the answer is no.
  if (!js.parsedFile) return false;
  ParseForJob(*js.parsedFile);
  return js.parsedFile->GetMovie() != nullptr && js.parsedFile->GetTrackCount() >= 1;
}

// Without a file or movie the facts keep their zeros, and movieTimeScale also stays 0 when mvhd is
// absent, so check it before dividing.
MovieFacts ParsedMovieFacts() {
  MovieFacts facts;
  JobState& js = GetJobState();
  const GFile* file = js.parsedFile.get();
  const CMoov* movie = file ? file->GetMovie() : nullptr;
  if (!movie) return facts;
  facts.trackCount = int(file->GetTrackCount());
  facts.frameRate = file->GetVideoRate();
  const CTrak* video = movie->FindTrack(VIDEO_TRACK);
  facts.videoCoderFormat = video ? video->coderFormat : CurrentVideoCoderFormat();
  if (movie->mvhd) {
    facts.movieDuration = movie->mvhd->duration;
    facts.movieTimeScale = movie->mvhd->timeScale;
  }
  if (!movie->tracks.empty()) facts.firstTrackTimeScale = movie->tracks.front()->mediaTimeScale;
  return facts;
}

// saveProgressObserver stays empty here, and calling an empty std::function throws, so test it
// first.
JobEnvironment Defaults() {
  JobEnvironment env;
  env.now = [] { return int64_t(std::time(nullptr)); };
  env.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  env.availableBytes = [](const std::filesystem::path& p) { return AvailableBytes(p); };
  env.totalFreeBytes = [](const std::filesystem::path& p) { return TotalFreeBytes(p); };
  env.analyseFile = ParseAnalysisFile;
  env.movieFacts = ParsedMovieFacts;
  return env;
}

}  // namespace

JobEnvironment& Environment() {
  static JobEnvironment env = Defaults();
  return env;
}

// Assigns in place: references from Environment() stay valid but see the defaults again.
void ResetEnvironment() { Environment() = Defaults(); }

}  // namespace qv
