#include "workflow/RepairJob.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/RunFolder.h"
#include "platform/Threads.h"
#include "repair_avi/CRepairAVI.h"
#include "repair_mov/CRepairMOV.h"
#include "repair_mov/RecordingSettings.h"
#include "workflow/FileSelection.h"
#include "workflow/JobEnvironment.h"
#include "workflow/JobState.h"
#include "workflow/JobStateContext.h"
#include "workflow/JobView.h"
#include "workflow/Messages.h"
#include "workflow/SaveJob.h"

namespace qv {
namespace fs = std::filesystem;

// The job state holds the engine objects of the last job, so it is made and
// ended where they are complete types.
JobState::JobState() = default;
JobState::~JobState() = default;

namespace {

std::mutex g_threadMutex;
std::thread g_worker;
std::atomic<int> g_workerActive{0};
std::mutex g_outcomeMutex;
JobOutcome g_outcome;

// Records how the job ended and tells the view: its last call of the job.
void EndWith(JobOutcome outcome) {
  {
    std::lock_guard lock(g_outcomeMutex);
    g_outcome = outcome;
  }
  CurrentJobView().JobEnded(outcome);
}

JobOutcome Outcome(JobResult result, std::string key, fs::path path = {}, int error = 0) {
  JobOutcome o;
  o.result = result;
  o.messageKey = std::move(key);
  o.path = std::move(path);
  o.systemError = error;
  return o;
}

void Refuse(int kind, const char* textKey, JobOutcome outcome) {
  JobState& js = GetJobState();
  ShowJobMessage(kind, textKey, "IDS_INFORMATION", MessageButtons::Ok);
  js.busy = 0;
  CurrentJobView().GoHome();
  EndWith(std::move(outcome));
}

bool Cancelled() {
  JobState& js = GetJobState();
  return js.running.load() == 0 || js.cancelRequested.load() == 1;
}

// A job that ended without a repaired file, from what the parser and the
// engine left: stopped by the user, a file that failed (a full disk among
// them), or nothing worth keeping.
JobOutcome FailedOutcome(bool cancelled, const fs::path& file) {
  JobState& js = GetJobState();
  if (cancelled) return Outcome(JobResult::Cancelled, "IDS_REPAIR_ABORTED");
  const int error = js.jobError.load();
  std::string key = LastJobMessageKey();
  if (IsNoSpaceError(error)) return Outcome(JobResult::NoSpace, key, WorkFolder(), error);
  if (error != 0) return Outcome(JobResult::FileError, key, file, error);
  return Outcome(JobResult::NothingFound, key.empty() ? "IDS_UNHEALTHY_1" : key);
}

// A job that failed or was cancelled: wait until a cancel confirmation has
// been handled, then home.
void EndFailed(const fs::path& file) {
  JobState& js = GetJobState();
  const bool cancelled = js.cancelRequested.load() == 1 || (js.jobFailed.load() == 0 && js.running.load() == 0);
  while (js.dialogAnswerYes.load() == 1) Environment().sleep(100);
  js.busy = 0;
  CurrentJobView().GoHome();
  EndWith(FailedOutcome(cancelled, file));
}

// The end of a QuickTime/MP4 job that got as far as the engine.
void EndQuickTimeJob() {
  JobState& js = GetJobState();
  std::error_code ec;
  if (js.jobFailed.load() == 1 || Cancelled()) {
    EndFailed(js.outputPath);
    return;
  }
  if (!fs::is_regular_file(js.outputPath, ec)) {
    // The engine ended without an error of its own but wrote nothing.
    ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    js.running.exchange(0);
    js.jobFailed = 1;
    EndFailed(js.outputPath);
    return;
  }
  js.running.exchange(0);
  FinishJob();
}

// The repair itself, once the engine has its reference (a healthy file, or
// the description of the recording's own settings), to the completed stage.
void RepairIntoWorkFolder(CRepairMOV& mov) {
  JobState& js = GetJobState();
  fs::path work = WorkFolder();
  std::error_code ec;
  fs::remove(work / "Repaired.mov", ec);
  js.outputPath = work / "Repaired.mov";
  js.outputSize = 0;
  if (!Cancelled()) RunMovEngine(mov, js.outputPath);
  EndQuickTimeJob();
}

// Whether the damaged file carries settings the engine can repair it with.
bool CarriesOwnSettings(const fs::path& damaged) {
  InputFile file;
  if (!file.Open(damaged)) return false;
  JobStateContext job(JobStateContext::Work::Parse);
  return ReadVideoSettings(file, job).Found();
}

OwnSettingsFacts FactsOf(const RecordingSettings& s) {
  OwnSettingsFacts f;
  f.used = true;
  f.codec = s.CodecName();
  f.frameRate = s.FrameRate();
  f.frameRateFrom = s.rateFrom == RecordingSettings::RateFrom::Stream  ? "stream"
                    : s.rateFrom == RecordingSettings::RateFrom::Sound ? "sound"
                                                                       : "default";
  switch (s.sound) {
    case RecordingSettings::Sound::None: f.sound = "none"; break;
    case RecordingSettings::Sound::Unknown: f.sound = "unknown"; break;
    case RecordingSettings::Sound::Aac: f.sound = "aac"; break;
    case RecordingSettings::Sound::Sowt: f.sound = "sowt"; break;
    case RecordingSettings::Sound::Twos: f.sound = "twos"; break;
  }
  f.sampleRate = s.sampleRate;
  f.channels = s.channels;
  f.soundText = s.SoundText();
  return f;
}

// A repair without a reference: the settings are read from the damaged file
// and described in a movie of their own, which the engine uses as the
// reference model.
void OwnSettingsJob() {
  JobState& js = GetJobState();
  IJobView& view = CurrentJobView();
  view.SetStatusText(kAnalyzingStatus);
  js.running.exchange(1);
  RecordingSettings settings;
  {
    InputFile file;
    JobStateContext job(JobStateContext::Work::MovRepair);
    if (!file.Open(js.corruptedPath)) {
      job.NoteFileError(errno != 0 ? errno : EIO);
      ShowJobMessage(kErrorNotice, "IDS_MOVERROR1", "IDS_INFORMATION", MessageButtons::Ok);
      js.jobFailed = 1;
      EndFailed(js.corruptedPath);
      return;
    }
    settings = ReadRecordingSettings(file, job);
  }
  if (Cancelled()) {
    EndFailed(js.corruptedPath);
    return;
  }
  if (!settings.Found()) {
    ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    js.busy = 0;
    view.GoHome();
    EndWith(Outcome(JobResult::NothingFound, "IDS_UNHEALTHY_1"));
    return;
  }
  js.ownSettings = FactsOf(settings);
  js.parsedFile = DescriptionModel(settings);
  auto engine = std::make_unique<CRepairMOV>(js.parsedFile.get());
  CRepairMOV& mov = *engine;
  js.engine = std::move(engine);
  RepairIntoWorkFolder(mov);
}

void QuickTimeJob() {
  JobState& js = GetJobState();
  IJobView& view = CurrentJobView();
  js.jobFailed = 0;
  js.ownSettings = OwnSettingsFacts{};
  if (js.useOwnSettings.exchange(0) == 1) {
    OwnSettingsJob();
    return;
  }
  if (js.analysisPath.empty()) {
    js.engine = std::make_unique<CRepairFile>();
    EndQuickTimeJob();
    return;
  }
  js.parsedFile = std::make_unique<GFile>();
  auto engine = std::make_unique<CRepairMOV>(js.parsedFile.get(), js.analysisPath);
  CRepairMOV& mov = *engine;
  js.engine = std::move(engine);
  view.SetStatusText(kAnalyzingStatus);
  bool hasMovie = Environment().analyseFile();
  // A cancelled or failed parse ends the job; only a parse that ran to its
  // end decides about the reference.
  if (js.jobFailed.load() == 1 || Cancelled()) {
    EndFailed(js.analysisPath);
    return;
  }
  if (!hasMovie) {
    js.parsedFile.reset();
    if (js.referencePath == js.corruptedPath) {
      // Without a reference the recording's own settings may do.
      const bool own = js.referenceAtHand.load() == 0 && CarriesOwnSettings(js.corruptedPath);
      if (Cancelled()) {
        EndFailed(js.analysisPath);
        return;
      }
      js.ownSettingsFound = own ? 1 : 0;
      js.paused = 0;
      js.busy = 0;
      js.referencePath.clear();
      js.homePicture = 1;
      js.corruptedLabel = ShortPathLabel("Corrupted File: ", js.corruptedPath.string(), kCorruptedLabelLimit);
      view.ShowReferenceStage();
      JobOutcome outcome = Outcome(JobResult::NeedsReference, "IDS_SELECT_REFERENCE");
      outcome.ownSettingsFound = own;
      EndWith(std::move(outcome));
      return;
    }
    ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    js.busy = 0;
    view.GoHome();
    EndWith(Outcome(JobResult::NothingFound, "IDS_UNHEALTHY_1"));
    return;
  }
  RepairIntoWorkFolder(mov);
}

void AviJob() {
  JobState& js = GetJobState();
  js.jobFailed = 0;
  js.running = 1;
  auto engine = std::make_unique<CRepairAVI>();
  CRepairAVI& avi = *engine;
  js.engine = std::move(engine);
  bool ok = RunAviEngine(avi);
  if (!ok && js.aviRunning.load() == 1) {
    // A work file that could not be written for lack of room is no fault
    // of the damaged file.
    js.jobError = avi.WriteError();
    if (IsNoSpaceError(avi.WriteError()))
      ShowJobMessage(kDiskSpaceNotice, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
    else
      ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    js.jobFailed = 1;
  }
  if (ok) {
    fs::path repaired = CRepairAVI::RepairedPath();
    std::error_code ec;
    uint64_t size = fs::file_size(repaired, ec);
    if (ec) size = js.ullRiffSize.load() + 8;
    js.previewParameters = AviPreviewParameters(repaired.string(), js.corruptedName, size);
  }
  if (js.jobFailed.load() == 1 || js.aviRunning.load() == 0) {
    const bool cancelled = js.jobFailed.load() == 0;
    while (js.dialogAnswerYes.load() == 1) Environment().sleep(100);
    js.busy = 0;
    js.jobFailed = 0;
    CurrentJobView().GoHome();
    EndWith(FailedOutcome(cancelled, CRepairAVI::RepairedPath()));
    return;
  }
  FinishJob();
}

}  // namespace

void ParseForJob(GFile& file) {
  JobState& js = GetJobState();
  js.running.exchange(1);
  JobStateContext job(JobStateContext::Work::Parse);
  if (!file.ParseFile(js.analysisPath, job)) js.jobFailed = 1;
}

void RunMovEngine(CRepairMOV& engine, const fs::path& output) {
  JobState& js = GetJobState();
  JobStateContext job(JobStateContext::Work::MovRepair);
  const bool repaired = engine.Repair(js.corruptedPath, output, job);
  js.outputSize = engine.OutputSize();
  if (!repaired) js.jobFailed = 1;
  if (js.cancelRequested.load() != 0) return;
  std::error_code ec;
  const uint64_t size = fs::is_regular_file(js.corruptedPath, ec) ? fs::file_size(js.corruptedPath, ec) : 0;
  const bool codecFlag = KindIs(CurrentVideoCoderFormat(), HVC1_VIDEO_CODER_FORMAT) ||
                         KindIs(CurrentAudioCoderFormat(), MP4A_AUDIO_CODER_FORMAT);
  js.previewParameters = output.string() + "$$" + js.corruptedName + "$$" + MovSizeText(ec ? 0 : size) +
                         "$$" + (codecFlag ? "1" : "0");
}

bool RunAviEngine(CRepairAVI& engine) {
  JobState& js = GetJobState();
  JobStateContext job(JobStateContext::Work::AviRepair);
  const bool ok = engine.Repair(js.selectedPath, CRepairAVI::RepairedPath(), job);
  const AviFacts& facts = engine.Facts();
  if (facts.codecFound) std::memcpy(js.aviCodec, facts.codec, sizeof js.aviCodec);
  if (facts.microSecPerFrameFound) js.aviMicroSecPerFrame = facts.microSecPerFrame;
  js.aviHeadersRebuilt = facts.headersRebuilt ? 1 : 0;
  if (facts.written) {
    js.ullRiffSize = facts.riffSize;
    js.nVideoChunks = facts.videoChunks;
    js.nAudioChunks = facts.audioChunks;
  }
  return ok;
}

std::string AviPreviewParameters(const std::string& repairedPath, const std::string& corruptedName, uint64_t bytes) {
  return repairedPath + "$$" + corruptedName + "$$" + AviSizeText(bytes) + "$$0";
}

const char* RefusedInput(const fs::path& input) {
  return !input.empty() && IsInWorkArea(input) ? "IDS_IN_WORK_FOLDER" : nullptr;
}

bool StartRepair() {
  JobState& js = GetJobState();
  JobEnvironment& env = Environment();
  WaitForRepairJob();  // a cancelled job ends at its next check point
  js.barReset = 1;
  js.busy = 1;
  js.paused = 0;
  js.cancelRequested = 0;
  js.movPercent = 0;
  js.aviPercent = 0;
  js.lastAviPercent = 0;
  js.pausedTotal = 0;
  js.pausedBase = 0;
  js.homePicture = 0;
  CurrentJobView().ShowRepairingStage();

  fs::path measure;
  const bool quickTime = js.isQuickTime.load() == 1;
  js.jobError = 0;
  ClearLastJobMessageKey();
  if (quickTime) {
    if (js.referencePath.empty()) {
      js.referencePath = js.corruptedPath;
      js.analysisPath = js.referencePath;
    }
    measure = js.referencePath;
  } else {
    if (js.corruptedPath.empty()) {
      Refuse(kErrorNotice, "IDS_WORD5", Outcome(JobResult::FileError, "IDS_WORD5"));
      return false;
    }
    measure = js.corruptedPath;
  }
  const char* openError = quickTime ? "IDS_MOVERROR4" : "IDS_AVIERROR7";
  // The work folder holds the job's own files, which the job creates,
  // replaces and removes: a file chosen from there is never read.
  const fs::path work = WorkFolder();
  for (const fs::path& input : {js.corruptedPath, measure}) {
    if (const char* key = RefusedInput(input)) {
      Refuse(kErrorNotice, key, Outcome(JobResult::FileError, key, input, EINVAL));
      return false;
    }
  }
  // Both files must open as regular files (a FIFO or a device is refused
  // here, without waiting for a writer).
  InputFile file;
  for (const fs::path& input : {js.corruptedPath, measure}) {
    if (input.empty() || !file.Open(input)) {
      const int error = input.empty() ? ENOENT : errno;
      Refuse(kErrorNotice, openError, Outcome(JobResult::FileError, openError, input, error));
      return false;
    }
  }
  const int64_t size = int64_t(file.Size());
  const int64_t available = env.availableBytes(work);
  file.Close();
  if (size > available - kRepairSpaceMargin) {
    Refuse(kDiskSpaceNotice, "IDS_ERROR9", Outcome(JobResult::NoSpace, "IDS_ERROR9", work, ENOSPC));
    return false;
  }
  js.startTime = env.now();
  std::lock_guard lock(g_threadMutex);
  g_workerActive = 1;
  g_worker = StartWorkerThread([] {
    RepairJobMain();
    g_workerActive = 0;
  });
  return true;
}

int RepairJobMain() {
  if (GetJobState().isQuickTime.load() == 1)
    QuickTimeJob();
  else
    AviJob();
  return 0;
}

void FinishJob() {
  JobState& js = GetJobState();
  js.completedJobs.fetch_add(1);
  js.startTime = Environment().now();
  js.busy = 0;
  if (js.isQuickTime.load() == 1 && js.outputSize.load() == 0) {
    std::error_code ec;
    uint64_t size = fs::file_size(js.outputPath, ec);
    if (!ec) js.outputSize = size;
  }
  CurrentJobView().ShowFileInformation(FillFileInformation());
  CurrentJobView().ShowCompletedStage();
  JobOutcome outcome = Outcome(JobResult::Repaired, "", RepairedSource());
  outcome.facts = RepairFactsOfLastJob();
  outcome.ownSettings = js.ownSettings;
  EndWith(std::move(outcome));
}

JobOutcome LastRepairOutcome() {
  std::lock_guard lock(g_outcomeMutex);
  return g_outcome;
}

void WaitForRepairJob() {
  std::lock_guard lock(g_threadMutex);
  if (g_worker.joinable() && g_worker.get_id() != std::this_thread::get_id()) g_worker.join();
}

bool RepairJobRunning() { return g_workerActive.load() == 1; }

void ResetForHome() {
  WaitForRepairJob();
  JobState& js = GetJobState();
  fs::path work = WorkFolder();
  // A work file the user chose is theirs (the job refuses to read it).
  auto remove = [&js](const fs::path& p) {
    std::error_code ec;
    if (!SameFile(p, js.corruptedPath) && !SameFile(p, js.referencePath)) fs::remove(p, ec);
  };
  if (js.isQuickTime.load() == 1) {
    remove(work / "Repaired.mov");
  } else {
    remove(work / "Repaired.avi");
    remove(work / "index");
    remove(work / "$tmp$.bmp");
  }
  js.busy = 0;
  js.saveStage = 0;
  js.homePicture = 1;
  js.running = 0;
  js.referencePath.clear();
  js.ownSettingsFound = 0;
  js.referenceAtHand = 0;
  js.useOwnSettings = 0;
  js.parsedFile.reset();
  js.engine.reset();
}

}  // namespace qv
