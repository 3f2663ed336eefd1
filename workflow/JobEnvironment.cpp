#include "workflow/JobEnvironment.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "container/GFile.h"
#include "platform/DiskSpace.h"
#include "workflow/JobState.h"

namespace qv {

namespace {

// The container parser's side of the job: parse the file chosen for analysis
// and say whether it holds a usable movie.
bool ParseAnalysisFile() {
  JobState& js = GetJobState();
  if (!js.parsedFile) return false;
  // The parser raises `running` when it starts; a job without a parser that
  // does so still counts as running until it is cancelled.
  if (js.cancelRequested.load() == 0) js.running.store(1);
  return false;
}

MovieFacts ParsedMovieFacts() { return {}; }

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

void ResetEnvironment() { Environment() = Defaults(); }

}  // namespace qv
