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
#include "workflow/RememberedCameras.h"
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
// How the last analysis (ParseForJob) ended.
RepairResult g_analysis{RepairEnd::Written, 0, {}};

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

// A file that could not be opened or written, by the system's error.
RepairResult FileFailure(int error) {
  return {IsNoSpaceError(error) ? RepairEnd::NoSpace : RepairEnd::FileError, error, {}};
}

// The outcome of a step that ended without a repaired file. `file` is the
// file a file error concerns; a lack of room concerns the work folder.
JobOutcome OutcomeOf(JobStep step, const RepairResult& r, const fs::path& file) {
  const EndEntry& e = EndEntryFor(step, r.end);
  if (r.end == RepairEnd::NoSpace) return Outcome(e.result, e.textKey, WorkFolder(), r.systemError);
  if (r.end == RepairEnd::FileError) return Outcome(e.result, e.textKey, file, r.systemError);
  return Outcome(e.result, e.textKey);
}

// Tells the user how a step failed and marks the job failed; a stop was
// told by the Cancel that asked for it.
void TellFailure(JobStep step, const RepairResult& r) {
  const EndEntry& e = EndEntryFor(step, r.end);
  if (e.kind == 0) return;
  ShowJobMessage(e.kind, e.textKey, "IDS_INFORMATION", e.buttons);
  GetJobState().jobFailed = 1;
}

// A job that failed or was cancelled: wait until a cancel confirmation has
// been handled, then home.
void EndFailed(JobStep step, const RepairResult& r, const fs::path& file) {
  JobState& js = GetJobState();
  const bool cancelled = js.cancelRequested.load() == 1 || (js.jobFailed.load() == 0 && js.running.load() == 0);
  while (js.dialogAnswerYes.load() == 1) Environment().sleep(100);
  js.busy = 0;
  CurrentJobView().GoHome();
  EndWith(cancelled ? Outcome(JobResult::Cancelled, "IDS_REPAIR_ABORTED") : OutcomeOf(step, r, file));
}

// The analysis found nothing to repair with: said at once, then home.
void EndNothingFound() {
  const RepairResult none;
  const EndEntry& e = EndEntryFor(JobStep::Analysis, none.end);
  ShowJobMessage(e.kind, e.textKey, "IDS_INFORMATION", e.buttons);
  GetJobState().busy = 0;
  CurrentJobView().GoHome();
  EndWith(OutcomeOf(JobStep::Analysis, none, {}));
}

// The repair itself, once the engine has its reference (a healthy file, or
// the description of the recording's own settings), to the completed stage.
// A healthy file (`learnFrom`) that served a repair is remembered.
void RepairIntoWorkFolder(CRepairMOV& mov, const fs::path& learnFrom = {}) {
  JobState& js = GetJobState();
  fs::path work = WorkFolder();
  std::error_code ec;
  fs::remove(work / "Repaired.mov", ec);
  js.outputPath = work / "Repaired.mov";
  js.outputSize = 0;
  RepairResult r{RepairEnd::Stopped, 0, {}};
  if (!Cancelled()) r = RunMovEngine(mov, js.outputPath);
  if (r.Written() && !Cancelled()) {
    if (!learnFrom.empty() && js.rememberCameras.load() == 1) RememberedCameras().Learn(learnFrom);
    js.running.exchange(0);
    FinishJob();
    return;
  }
  EndFailed(JobStep::Repair, r, js.outputPath);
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
  CurrentJobView().SetStatusText(kAnalyzingStatus);
  js.running.exchange(1);
  RecordingSettings settings;
  {
    InputFile file;
    JobStateContext job(JobStateContext::Work::MovRepair);
    if (!file.Open(js.corruptedPath)) {
      const RepairResult failed = FileFailure(errno != 0 ? errno : EIO);
      TellFailure(JobStep::Analysis, failed);
      EndFailed(JobStep::Analysis, failed, js.corruptedPath);
      return;
    }
    settings = ReadRecordingSettings(file, job);
  }
  if (Cancelled()) {
    EndFailed(JobStep::Analysis, {RepairEnd::Stopped, 0, {}}, js.corruptedPath);
    return;
  }
  if (!settings.Found()) {
    EndNothingFound();
    return;
  }
  js.ownSettings = FactsOf(settings);
  js.parsedFile = DescriptionModel(settings);
  auto engine = std::make_unique<CRepairMOV>(js.parsedFile.get());
  CRepairMOV& mov = *engine;
  js.engine = std::move(engine);
  RepairIntoWorkFolder(mov);
}

// A repair with a remembered camera's profile as its reference.
void RememberedJob() {
  JobState& js = GetJobState();
  CurrentJobView().SetStatusText(kAnalyzingStatus);
  js.running.exchange(1);
  CameraProfile profile;
  profile.file = js.rememberedProfile;
  js.parsedFile = RememberedCameras::Load(profile);
  if (!js.parsedFile) {
    EndNothingFound();
    return;
  }
  RememberedCameras(profile.file.parent_path()).Touch(profile);
  js.usedCamera = js.rememberedName;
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
  js.usedCamera.clear();
  if (js.useOwnSettings.exchange(0) == 1) {
    OwnSettingsJob();
    return;
  }
  if (js.useRemembered.exchange(0) == 1) {
    RememberedJob();
    return;
  }
  if (js.analysisPath.empty()) {
    // Nothing to analyse: the placeholder engine, which finds nothing.
    js.engine = std::make_unique<CRepairFile>();
    const RepairResult none;
    TellFailure(JobStep::Repair, none);
    EndFailed(JobStep::Repair, none, js.outputPath);
    return;
  }
  js.parsedFile = std::make_unique<GFile>();
  auto engine = std::make_unique<CRepairMOV>(js.parsedFile.get(), js.analysisPath);
  CRepairMOV& mov = *engine;
  js.engine = std::move(engine);
  view.SetStatusText(kAnalyzingStatus);
  g_analysis = {RepairEnd::Written, 0, {}};
  bool hasMovie = Environment().analyseFile();
  // A cancelled or failed parse ends the job; only a parse that ran to its
  // end decides about the reference.
  if (js.jobFailed.load() == 1 || Cancelled()) {
    EndFailed(JobStep::Analysis, g_analysis, js.analysisPath);
    return;
  }
  if (!hasMovie) {
    js.parsedFile.reset();
    if (js.referencePath == js.corruptedPath) {
      // Without a reference the recording's own settings may do, else a
      // remembered camera that fits it.
      const bool own = js.referenceAtHand.load() == 0 && CarriesOwnSettings(js.corruptedPath);
      js.rememberedProfile.clear();
      js.rememberedName.clear();
      if (!own && js.referenceAtHand.load() == 0 && js.rememberCameras.load() == 1 && !Cancelled()) {
        JobStateContext job(JobStateContext::Work::Parse);
        if (const auto fit = RememberedCameras().BestFit(js.corruptedPath, job)) {
          js.rememberedProfile = fit->file;
          js.rememberedName = fit->name;
        }
      }
      if (Cancelled()) {
        EndFailed(JobStep::Analysis, {RepairEnd::Stopped, 0, {}}, js.analysisPath);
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
      outcome.rememberedCamera = js.rememberedName;
      EndWith(std::move(outcome));
      return;
    }
    EndNothingFound();
    return;
  }
  RepairIntoWorkFolder(mov, js.referencePath != js.corruptedPath ? js.referencePath : fs::path());
}

void AviJob() {
  JobState& js = GetJobState();
  js.jobFailed = 0;
  js.running = 1;
  auto engine = std::make_unique<CRepairAVI>();
  CRepairAVI& avi = *engine;
  js.engine = std::move(engine);
  const RepairResult r = RunAviEngine(avi);
  if (r.Written())
    js.previewParameters = AviPreviewParameters(RepairedSource().string(), js.corruptedName, RepairedBytes());
  if (!r.Written() || js.aviRunning.load() == 0) {
    const bool cancelled = js.jobFailed.load() == 0;
    while (js.dialogAnswerYes.load() == 1) Environment().sleep(100);
    js.busy = 0;
    js.jobFailed = 0;
    CurrentJobView().GoHome();
    EndWith(cancelled ? Outcome(JobResult::Cancelled, "IDS_REPAIR_ABORTED")
                      : OutcomeOf(JobStep::Repair, r, RepairedSource()));
    return;
  }
  FinishJob();
}

}  // namespace

ParseResult ParseForJob(GFile& file) {
  JobState& js = GetJobState();
  js.running.exchange(1);
  JobStateContext job(JobStateContext::Work::Parse);
  const ParseResult parsed = file.ParseFile(js.analysisPath, job);
  if (parsed.end == ParseEnd::FileError) {
    g_analysis = FileFailure(parsed.systemError);
    TellFailure(JobStep::Analysis, g_analysis);
  }
  return parsed;
}

RepairResult RunMovEngine(CRepairMOV& engine, const fs::path& output) {
  JobState& js = GetJobState();
  JobStateContext job(JobStateContext::Work::MovRepair);
  const RepairResult r = engine.Repair(js.corruptedPath, output, job);
  js.outputSize = r.facts.outputBytes;
  js.engineFacts = r.facts;
  if (js.cancelRequested.load() != 0) return r;
  if (!r.Written()) TellFailure(JobStep::Repair, r);
  std::error_code ec;
  const uint64_t size = fs::is_regular_file(js.corruptedPath, ec) ? fs::file_size(js.corruptedPath, ec) : 0;
  const bool codecFlag = KindIs(CurrentVideoCoderFormat(), HVC1_VIDEO_CODER_FORMAT) ||
                         KindIs(CurrentAudioCoderFormat(), MP4A_AUDIO_CODER_FORMAT);
  js.previewParameters = output.string() + "$$" + js.corruptedName + "$$" + MovSizeText(ec ? 0 : size) +
                         "$$" + (codecFlag ? "1" : "0");
  return r;
}

RepairResult RunAviEngine(CRepairAVI& engine) {
  JobState& js = GetJobState();
  JobStateContext job(JobStateContext::Work::AviRepair);
  const RepairResult r = engine.Repair(js.selectedPath, RepairedSource(), job);
  const EngineFacts& facts = r.facts;
  std::memset(js.aviCodec, 0, sizeof js.aviCodec);
  facts.codec.copy(js.aviCodec, sizeof js.aviCodec - 1);
  js.aviMicroSecPerFrame = facts.microSecPerFrame;
  js.aviHeadersRebuilt = facts.headersRebuilt ? 1 : 0;
  js.engineFacts = facts;
  if (r.Written()) {
    js.ullRiffSize = facts.outputBytes - 8;
    js.nVideoChunks = uint32_t(facts.pictures);
    js.nAudioChunks = uint32_t(facts.soundSamples);
  }
  if (!r.Written() && js.aviRunning.load() == 1) TellFailure(JobStep::Repair, r);
  return r;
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
  outcome.rememberedCamera = js.usedCamera;
  EndWith(std::move(outcome));
}

fs::path RepairedSource() {
  JobState& js = GetJobState();
  return js.isQuickTime.load() == 1 ? js.outputPath : CRepairAVI::RepairedPath();
}

uint64_t RepairedBytes() {
  JobState& js = GetJobState();
  std::error_code ec;
  if (js.isQuickTime.load() == 1) {
    if (js.outputSize.load() != 0) return js.outputSize.load();
    const uint64_t onDisk = fs::file_size(js.outputPath, ec);
    return ec ? 0 : onDisk;
  }
  // The AVI engine's own count when the file cannot be measured.
  const uint64_t onDisk = fs::file_size(RepairedSource(), ec);
  return ec ? js.ullRiffSize.load() + 8 : onDisk;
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
  js.useRemembered = 0;
  js.rememberedProfile.clear();
  js.rememberedName.clear();
  js.parsedFile.reset();
  js.engine.reset();
}

}  // namespace qv
