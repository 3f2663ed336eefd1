#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "cli/Commands.h"
#include "cli/JsonNames.h"
#include "cli/TerminalView.h"
#include "cli/Texts.h"
#include "platform/PartialFiles.h"
#include "platform/Paths.h"
#include "platform/Threads.h"
#include "workflow/FileSelection.h"
#include "workflow/JobControl.h"
#include "workflow/Localization.h"
#include "workflow/RepairJob.h"
#include "workflow/SaveJob.h"
#include "workflow/WorkFolderLock.h"

namespace qv::cli {
namespace fs = std::filesystem;

namespace {

enum ExitStatus {
  kRepaired = 0,
  kNothingRepaired = 1,
  kUsageOrFileError = 2,
  kReferenceNeeded = 3,
  kNoDiskSpace = 4,
  kCancelled = 130,
};

// The first stopping signal (SIGINT, SIGTERM or SIGHUP), 0 while none came.
std::atomic<int> g_stopSignal{0};
// The signal thread and the view's JobEnded write a byte here, so that the
// main loop acts on a stop or a job's end at once rather than at its next
// look at the job.
int g_wakePipe[2] = {-1, -1};

// The stopping signals are blocked in every thread and taken here, by a
// thread of their own, so that none is ever handled in the middle of other
// work or lost with a thread that ends. The main loop turns the first into
// a confirmed Cancel; a second ends the program at once, after removing the
// partial files of this run.
[[noreturn]] void TakeStopSignals(sigset_t stop) {
  for (;;) {
    int signal = 0;
    if (sigwait(&stop, &signal) != 0) continue;
    if (g_stopSignal != 0) {
      RemovePartialFilesNow();
      _exit(128 + g_stopSignal);
    }
    g_stopSignal = signal;
    if (g_wakePipe[1] >= 0) {
      const char wake = 1;
      ssize_t ignored = write(g_wakePipe[1], &wake, 1);
      (void)ignored;
    }
  }
}

// Before any other thread starts: they all inherit the blocked signals.
void InstallStopHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  if (pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) g_wakePipe[0] = g_wakePipe[1] = -1;
  const sigset_t stop = StopSignals();
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  std::thread(TakeStopSignals, stop).detach();
}

bool Stopped() { return g_stopSignal != 0; }

// Waits up to `ms` milliseconds; returns early when a stopping signal comes
// or the job ends.
void WaitOrStop(int ms) {
  if (g_wakePipe[0] < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  pollfd wake{g_wakePipe[0], POLLIN, 0};
  if (poll(&wake, 1, ms) <= 0) return;
  char drained[16];
  while (read(g_wakePipe[0], drained, sizeof drained) > 0) {
  }
}
int CancelledStatus() { return g_stopSignal != 0 ? 128 + g_stopSignal : kCancelled; }

const char* OutcomeName(JobResult result) {
  switch (result) {
    case JobResult::Repaired: return "repaired";
    case JobResult::NeedsReference: return "reference_needed";
    case JobResult::NoSpace: return "no_disk_space";
    case JobResult::Cancelled: return "cancelled";
    case JobResult::FileError: return "error";
    case JobResult::NothingFound:
    case JobResult::None: break;
  }
  return "not_repaired";
}

int StatusFor(JobResult result) {
  switch (result) {
    case JobResult::Repaired: return kRepaired;
    case JobResult::NeedsReference: return kReferenceNeeded;
    case JobResult::NoSpace: return kNoDiskSpace;
    case JobResult::Cancelled: return CancelledStatus();
    case JobResult::FileError: return kUsageOrFileError;
    case JobResult::NothingFound:
    case JobResult::None: break;
  }
  return kNothingRepaired;
}

struct FileResult {
  std::string file;
  JobOutcome outcome;
  fs::path output;
  std::string error;  // why the terminal refused the file, or the system's error text
};

// A refusal before any repair: the file is not touched.
FileResult Refusal(const std::string& file, const std::string& error) {
  FileResult r;
  r.file = file;
  r.outcome.result = JobResult::FileError;
  r.error = error;
  return r;
}

// Why a file's output may not be written: the message for the user and the
// short reason of the JSON result.
struct RunRefusal {
  std::string message;
  std::string reason;
};

// The line that says a repair used no reference and what it guessed.
std::string OwnSettingsLine(const OwnSettingsFacts& f) {
  char rate[64];
  std::snprintf(rate, sizeof rate, "%.2f fps (%s)", f.frameRate, f.frameRateFrom.c_str());
  std::string line = Text("IDS_CLI_NO_REFERENCE") + " " + (f.codec == "hevc" ? "H.265" : "H.264") + ", " + rate + ", ";
  if (f.sound == "unknown") line += Text("IDS_CLI_SOUND_UNKNOWN");
  else if (f.sound == "none") line += "video only";
  else line += f.soundText;
  return line;
}

class Runner {
 public:
  Runner(const RepairOptions& o, TerminalView& view) : options_(o), view_(view) {}

  FileResult RepairOne(const fs::path& damaged, const fs::path& destination);

 private:
  // Runs the job thread to its end, showing progress and turning a
  // stopping signal into a confirmed Cancel.
  void Follow(bool save) {
    bool cancelled = false;
    auto running = [&] { return save ? SaveUnderWay() : RepairJobRunning(); };
    // The view's JobEnded wakes the wait below; the job's thread then only
    // has to return, which the join after the loop waits for.
    while (running() && !view_.JobHasEnded()) {
      if (Stopped() && !cancelled) {
        cancelled = true;
        view_.EndProgressLine();
        view_.ConfirmCancel(g_stopSignal != SIGINT);
        CancelJob();
      }
      const int percent = save ? SavePercent() : RepairPercent();
      if (!cancelled && ProgressShown()) view_.ShowProgress(percent, FormatElapsed(ElapsedSeconds()));
      WaitOrStop(100);
    }
    if (save)
      WaitForSaveJob();
    else
      WaitForRepairJob();
    view_.EndProgressLine();
  }

  const RepairOptions& options_;
  TerminalView& view_;
};

FileResult Runner::RepairOne(const fs::path& damaged, const fs::path& destination) {
  FileResult r;
  r.file = damaged.string();
  ResetForHome();
  SelectCorruptedFile(damaged);
  NoteReferenceAtHand(!options_.reference.empty());
  bool referenceUsed = false;
  bool ownSettingsUsed = false;
  bool rememberedUsed = false;
  for (;;) {
    if (Stopped()) {
      r.outcome.result = JobResult::Cancelled;
      break;
    }
    view_.ForgetJobEnd();
    if (StartRepair()) Follow(false);
    r.outcome = LastRepairOutcome();
    if (r.outcome.result == JobResult::NeedsReference && !options_.reference.empty() && !referenceUsed) {
      referenceUsed = true;
      SelectReferenceFile(options_.reference);
      continue;
    }
    // Without a reference, a recording that carries its own settings is
    // repaired with them.
    if (r.outcome.result == JobResult::NeedsReference && options_.reference.empty() && r.outcome.ownSettingsFound &&
        !ownSettingsUsed) {
      ownSettingsUsed = true;
      UseOwnSettings();
      continue;
    }
    // Else a remembered camera that fits it.
    if (r.outcome.result == JobResult::NeedsReference && options_.reference.empty() &&
        !r.outcome.rememberedCamera.empty() && !rememberedUsed) {
      rememberedUsed = true;
      UseRememberedCamera();
      continue;
    }
    break;
  }
  // A stop confirmed as the repair ended still holds: nothing is saved.
  if (r.outcome.result == JobResult::Repaired && Stopped()) r.outcome.result = JobResult::Cancelled;
  if (r.outcome.result == JobResult::NeedsReference) view_.Say(Text("IDS_CLI_NEED_REFERENCE"));
  if (r.outcome.result == JobResult::Repaired && r.outcome.ownSettings.used) view_.Say(OwnSettingsLine(r.outcome.ownSettings));
  if (r.outcome.result == JobResult::Repaired && !r.outcome.rememberedCamera.empty())
    view_.Say(Text("IDS_CLI_REMEMBERED_CAMERA") + " " + r.outcome.rememberedCamera);
  if (r.outcome.result == JobResult::Repaired) {
    const RepairFacts facts = r.outcome.facts;
    if (facts.headersRebuilt) view_.Say(Text("IDS_AVI_HEADERS_REBUILT"));
    const OwnSettingsFacts own = r.outcome.ownSettings;
    const std::string camera = r.outcome.rememberedCamera;
    view_.ForgetJobEnd();
    if (StartSave(destination, options_.force) == SaveStart::Started) Follow(true);
    r.outcome = LastSaveJobOutcome();
    if (r.outcome.result == JobResult::Repaired) {
      r.output = destination;
      r.outcome.facts = facts;
      r.outcome.ownSettings = own;
      r.outcome.rememberedCamera = camera;
    }
  }
  if (r.outcome.result == JobResult::Cancelled || (Stopped() && r.outcome.result != JobResult::Repaired))
    r.outcome.result = JobResult::Cancelled;
  if (r.outcome.systemError != 0 && r.outcome.result != JobResult::Cancelled) {
    r.error = std::strerror(r.outcome.systemError);
    if (!r.outcome.path.empty()) view_.Say(r.outcome.path.string() + ": " + r.error);
  }
  // The work files of this file go: moved away when saved, removed otherwise.
  ResetForHome();
  return r;
}

fs::path DefaultDestination(const fs::path& damaged, const RepairOptions& o) {
  fs::path ext = damaged.extension();
  std::string upper = ext.string();
  if (!upper.empty()) upper.erase(0, 1);
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string name = damaged.stem().string() + "_repaired" + (IsQuickTimeExtension(upper) ? ".mov" : ".avi");
  if (!o.outputDir.empty()) return fs::path(o.outputDir) / name;
  return damaged.parent_path() / name;
}

void PrintInformation(const FileInformation& info) {
  const std::pair<const char*, const std::string*> rows[] = {
      {"IDS_FILE_NAME", &info.fileName}, {"IDS_SIZE", &info.size},          {"IDS_TRACK", &info.tracks},
      {"IDS_CODEC", &info.codec},        {"IDS_US_PER_FRAME", &info.rate}, {"IDS_DURATION", &info.duration}};
  for (const auto& [key, value] : rows) std::printf("  %-16s: %s\n", Text(key).c_str(), value->c_str());
}

nlohmann::json ToJson(const FileResult& r) {
  nlohmann::json j;
  PutName(j, "file", r.file);
  j["status"] = OutcomeName(r.outcome.result);
  j["exit_status"] = StatusFor(r.outcome.result);
  if (!r.output.empty()) PutName(j, "output", r.output.string());
  if (!r.outcome.messageKey.empty() && r.outcome.result != JobResult::Repaired) {
    j["message_key"] = r.outcome.messageKey;
    j["message"] = Text(r.outcome.messageKey);
  }
  if (!r.error.empty()) j["error"] = r.error;
  if (r.outcome.result == JobResult::Repaired && r.outcome.ownSettings.used) {
    const OwnSettingsFacts& f = r.outcome.ownSettings;
    j["reference"] = "none";
    nlohmann::json guessed = {{"codec", f.codec}, {"frame_rate", f.frameRate}, {"frame_rate_from", f.frameRateFrom},
                              {"sound", f.sound}};
    if (f.sampleRate != 0) {
      guessed["sample_rate"] = f.sampleRate;
      guessed["channels"] = f.channels;
    }
    j["guessed"] = guessed;
  }
  if (r.outcome.result == JobResult::Repaired && !r.outcome.rememberedCamera.empty()) {
    j["reference"] = "remembered";
    j["camera"] = r.outcome.rememberedCamera;
  }
  if (r.outcome.result == JobResult::Repaired) {
    const FileInformation i = FileInformationOf(fs::path(r.file).filename().string(), r.outcome.facts, "");
    j["info"] = {{"file_name", i.fileName}, {"size", i.size},   {"tracks", i.tracks},
                 {"codec", i.codec},        {"rate", i.rate},   {"duration", i.duration}};
    j["headers_rebuilt"] = r.outcome.facts.headersRebuilt;
    const RepairFacts& f = r.outcome.facts;
    if (f.scannedBytes > 0) {
      j["recovered"] = {{"pictures", f.videoFrames},   {"sound_frames", f.audioFrames},
                        {"kept_bytes", f.keptBytes},   {"scanned_bytes", f.scannedBytes},
                        {"share", f.KeptShare()},      {"small_share", f.SmallShare()}};
      if (f.SmallShare()) j["note"] = SmallShareNote(f);
      j["recovered"]["tracks_left_out"] = f.tracksLeftOut;
      if (f.tracksLeftOut > 0) j["tracks_note"] = TracksLeftOutNote(f);
    }
  }
  return j;
}

// A refusal of the whole run before any file is looked at: the message on
// stderr and, with --json, one result object for each file.
int RefuseRun(const RepairOptions& options, const std::string& message, const std::string& reason) {
  std::fprintf(stderr, "%s\n", message.c_str());
  if (options.json)
    for (const std::string& name : options.damaged)
      std::printf("%s\n", DumpJson(ToJson(Refusal(name, reason))).c_str());
  std::fflush(stdout);
  return kUsageOrFileError;
}

// Why no file can be created in `folder` (the system's error number), 0 when
// one can: found by making (and at once removing) an empty hidden file, which
// also catches what permission bits do not tell (a read-only or a virtual
// file system such as /proc).
int WriteError(const fs::path& folder) {
  std::string probe = ((folder.empty() ? fs::path(".") : folder) / ".qv-repair-probe-XXXXXX").native();
  const int fd = ::mkostemp(probe.data(), O_CLOEXEC);
  if (fd < 0) return errno;
  ::unlink(probe.c_str());
  ::close(fd);
  return 0;
}

// What each file's repair reads and where it goes, decided for the whole
// run before the first repair: a refusal for each file whose input may not
// be read (inside the work folder) or whose output may not be written (it
// would land on an input of the run or on another file's output, or it is
// refused for reasons of its own), empty where it may.
std::vector<RunRefusal> CheckRun(const RepairOptions& options, const std::vector<fs::path>& destinations) {
  std::vector<fs::path> inputs(options.damaged.begin(), options.damaged.end());
  if (!options.reference.empty()) inputs.emplace_back(options.reference);
  std::vector<RunRefusal> refusals(destinations.size());
  for (size_t i = 0; i < destinations.size(); ++i) {
    const fs::path& d = destinations[i];
    std::error_code ec;
    fs::path folder = d.parent_path();
    bool onInput = false;
    for (const fs::path& in : inputs) onInput = onInput || SameFile(d, in);
    bool twice = false;
    for (size_t k = 0; k < i; ++k) twice = twice || SameFile(d, destinations[k]);
    if (const char* key = RefusedInput(options.damaged[i]))
      refusals[i] = {Text(key) + " " + options.damaged[i], "the file may not be repaired there"};
    else if (const char* refKey = RefusedInput(options.reference))
      refusals[i] = {Text(refKey) + " " + options.reference, "the reference may not be used there"};
    else if (onInput)
      refusals[i] = {Text("IDS_CLI_OUTPUT_IS_INPUT") + " " + d.string(), "the output would replace an input file"};
    else if (twice)
      refusals[i] = {Text("IDS_CLI_OUTPUT_TWICE") + " " + d.string(), "another file of this run has the same output"};
    else if (!options.reference.empty() && SameFile(options.damaged[i], options.reference))
      refusals[i] = {Text("IDS_CLI_OWN_REFERENCE") + " " + options.damaged[i], "the file is its own reference"};
    else if (!folder.empty() && !fs::is_directory(folder, ec))
      refusals[i] = {Text("IDS_CLI_NO_FOLDER") + " " + folder.string(), "no such output folder"};
    else if (const int error = WriteError(folder))
      // Found before the repair, not after it.
      refusals[i] = {Text("IDS_CLI_FOLDER_NOT_WRITABLE") + " " + folder.string() + ": " + std::strerror(error),
                     "the output folder cannot be written"};
    else if (const char* key = RefusedDestination(d))
      refusals[i] = {Text(key) + " " + d.string(), "the output may not be written there"};
    else if (fs::exists(fs::symlink_status(d, ec)) && !options.force)
      refusals[i] = {Text("IDS_CLI_OUTPUT_EXISTS") + " " + d.string(), "output exists"};
  }
  return refusals;
}

}  // namespace

int RunRepairCommand(const RepairOptions& options) {
  InstallStopHandlers();
  ChooseLanguage();
  if (!options.lang.empty() && !UseLanguageForRun(options.lang))
    return RefuseRun(options, Text("IDS_CLI_UNKNOWN_LANGUAGE") + ": " + options.lang, "unknown language");
  RememberCameras(!options.noRemember);
  if (!options.output.empty() && options.damaged.size() > 1)
    return RefuseRun(options, Text("IDS_CLI_OUTPUT_ONE"), "--output with several files");
  // This run's own work folder; what runs that are gone left is removed.
  WorkFolderLock lock;
  if (lock.Acquire() != WorkFolderAccess::Ready) {
    const WorkFolderStatus& status = lock.Status();
    if (status.problem == WorkFolderProblem::CannotCreate)
      return RefuseRun(options,
                       Text("IDS_CLI_WORK_FOLDER_FAILED") + " " + status.folder.string() + ": " +
                           std::strerror(status.error),
                       std::string("work folder: ") + std::strerror(status.error));
    return RefuseRun(options, lock.Describe(), "work folder refused");
  }
  TerminalView view(::isatty(STDERR_FILENO) == 1);
  view.SetWake(g_wakePipe[1]);
  SetCurrentJobView(&view);
  Runner runner(options, view);

  std::vector<fs::path> destinations;
  for (const std::string& name : options.damaged)
    destinations.push_back(options.output.empty() ? DefaultDestination(name, options) : fs::path(options.output));
  const std::vector<RunRefusal> refusals = CheckRun(options, destinations);

  std::vector<FileResult> results;
  int exitStatus = kRepaired;
  for (size_t i = 0; i < options.damaged.size(); ++i) {
    const std::string& name = options.damaged[i];
    view.Say(name);
    FileResult r;
    if (!refusals[i].message.empty()) {
      r = Refusal(name, refusals[i].reason);
      view.Say(refusals[i].message);
    } else {
      r = runner.RepairOne(name, destinations[i]);
    }
    if (r.outcome.result == JobResult::Repaired) {
      view.Say(Text("IDS_CLI_SAVED_TO") + " " + r.output.string());
      if (!options.json) PrintInformation(FileInformationOf(fs::path(name).filename().string(), r.outcome.facts, ""));
      if (r.outcome.facts.SmallShare()) view.Say(SmallShareNote(r.outcome.facts));
      if (r.outcome.facts.tracksLeftOut > 0) view.Say(TracksLeftOutNote(r.outcome.facts));
    } else {
      view.Say(Text("IDS_CLI_NOT_REPAIRED") + " " + r.file);
    }
    if (options.json) std::printf("%s\n", DumpJson(ToJson(r)).c_str());
    std::fflush(stdout);
    results.push_back(r);
    const int status = StatusFor(r.outcome.result);
    if (exitStatus == kRepaired && status != kRepaired) exitStatus = status;
    if (r.outcome.result == JobResult::Cancelled) {
      if (r.outcome.messageKey.empty()) view.Say(Text("IDS_INFORMATION") + ": " + Text("IDS_REPAIR_ABORTED"));
      exitStatus = status;
      break;
    }
  }
  if (options.damaged.size() > 1) {
    size_t ok = 0;
    for (const auto& r : results) ok += r.outcome.result == JobResult::Repaired;
    view.Say(Text("IDS_CLI_SUMMARY") + " " + std::to_string(ok) + "/" + std::to_string(options.damaged.size()));
    for (const auto& r : results)
      if (r.outcome.result != JobResult::Repaired) view.Say("  " + r.file + ": " + OutcomeName(r.outcome.result));
  }
  SetCurrentJobView(nullptr);
  return exitStatus;
}

}  // namespace qv::cli
