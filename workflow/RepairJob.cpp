#include "workflow/RepairJob.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "repair_avi/CRepairAVI.h"
#include "repair_mov/CRepairMOV.h"
#include "workflow/FileSelection.h"
#include "workflow/JobEnvironment.h"
#include "workflow/JobState.h"
#include "workflow/JobStateContext.h"
#include "workflow/JobView.h"
#include "workflow/Messages.h"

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

void Refuse(int kind, const char* textKey) {
  JobState& js = GetJobState();
  ShowJobMessage(kind, textKey, "IDS_INFORMATION", MessageButtons::Ok);
  js.busy = 0;
  CurrentJobView().GoHome();
}

bool Cancelled() {
  JobState& js = GetJobState();
  return js.running.load() == 0 || js.cancelRequested.load() == 1;
}

// A job that failed or was cancelled: wait until a cancel confirmation has
// been handled, then home.
void EndFailed() {
  JobState& js = GetJobState();
  while (js.dialogAnswerYes.load() == 1) Environment().sleep(100);
  js.busy = 0;
  CurrentJobView().GoHome();
}

void QuickTimeJob() {
  JobState& js = GetJobState();
  IJobView& view = CurrentJobView();
  js.jobFailed = 0;
  if (js.analysisPath.empty()) {
    js.engine = std::make_unique<CRepairFile>();
  } else {
    js.parsedFile = std::make_unique<GFile>();
    auto engine = std::make_unique<CRepairMOV>(js.parsedFile.get(), js.analysisPath);
    CRepairMOV& mov = *engine;
    js.engine = std::move(engine);
    view.SetStatusText(kAnalyzingStatus);
    bool hasMovie = Environment().analyseFile();
    // A cancelled or failed parse ends the job; only a parse that ran to its
    // end decides about the reference.
    if (js.jobFailed.load() == 1 || Cancelled()) {
      EndFailed();
      return;
    }
    if (!hasMovie) {
      js.parsedFile.reset();
      if (js.referencePath == js.corruptedPath) {
        js.paused = 0;
        js.busy = 0;
        js.referencePath.clear();
        js.homePicture = 1;
        js.corruptedLabel = ShortPathLabel("Corrupted File: ", js.corruptedPath.string(), kCorruptedLabelLimit);
        view.ShowReferenceStage();
        return;
      }
      ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
      js.busy = 0;
      view.GoHome();
      return;
    }
    fs::path work = WorkFolder();
    std::error_code ec;
    fs::remove(work / "Repaired.mov", ec);
    js.outputPath = work / "Repaired.mov";
    js.outputSize = 0;
    if (!Cancelled()) RunMovEngine(mov, js.outputPath);
  }
  if (js.jobFailed.load() == 1 || Cancelled()) {
    EndFailed();
    return;
  }
  std::error_code ec;
  if (!fs::is_regular_file(js.outputPath, ec)) {
    // The engine ended without an error of its own but wrote nothing.
    ShowJobMessage(kErrorNotice, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
    js.running.exchange(0);
    EndFailed();
    return;
  }
  js.running.exchange(0);
  FinishJob();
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
    while (js.dialogAnswerYes.load() == 1) Environment().sleep(100);
    js.busy = 0;
    js.jobFailed = 0;
    CurrentJobView().GoHome();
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
  js.previewParameters = output.string() + "$$" + js.corruptedName + "$$" + CRepairMOV::SizeText(ec ? 0 : size) +
                         "$$" + (codecFlag ? "1" : "0");
}

bool RunAviEngine(CRepairAVI& engine) {
  JobState& js = GetJobState();
  JobStateContext job(JobStateContext::Work::AviRepair);
  const bool ok = engine.Repair(js.selectedPath, CRepairAVI::RepairedPath(), job);
  const AviFacts& facts = engine.Facts();
  if (facts.codecFound) std::memcpy(js.aviCodec, facts.codec, sizeof js.aviCodec);
  if (facts.microSecPerFrameFound) js.aviMicroSecPerFrame = facts.microSecPerFrame;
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
      Refuse(kErrorNotice, "IDS_WORD5");
      return false;
    }
    measure = js.corruptedPath;
  }
  InputFile file;
  if (measure.empty() || !file.Open(measure)) {
    Refuse(kErrorNotice, quickTime ? "IDS_MOVERROR4" : "IDS_AVIERROR7");
    return false;
  }
  const int64_t size = int64_t(file.Size());
  const int64_t available = env.availableBytes(WorkFolder());
  file.Close();
  if (size > available - kRepairSpaceMargin) {
    Refuse(kDiskSpaceNotice, "IDS_ERROR9");
    return false;
  }
  js.startTime = env.now();
  std::lock_guard lock(g_threadMutex);
  g_workerActive = 1;
  g_worker = std::thread([] {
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
}

void WaitForRepairJob() {
  std::lock_guard lock(g_threadMutex);
  if (g_worker.joinable() && g_worker.get_id() != std::this_thread::get_id()) g_worker.join();
}

bool RepairJobRunning() { return g_workerActive.load() == 1; }

void ResetForHome() {
  WaitForRepairJob();
  JobState& js = GetJobState();
  std::error_code ec;
  fs::path work = WorkFolder();
  if (js.isQuickTime.load() == 1) {
    fs::remove(work / "Repaired.mov", ec);
  } else {
    fs::remove(work / "Repaired.avi", ec);
    fs::remove(work / "index", ec);
    fs::remove(work / "$tmp$.bmp", ec);
  }
  js.busy = 0;
  js.saveStage = 0;
  js.homePicture = 1;
  js.running = 0;
  js.referencePath.clear();
  js.parsedFile.reset();
  js.engine.reset();
}

}  // namespace qv
