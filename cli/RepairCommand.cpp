#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>
#include <thread>

#include "cli/Commands.h"
#include "cli/TerminalView.h"
#include "platform/Folders.h"
#include "workflow/FileSelection.h"
#include "workflow/JobControl.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"
#include "workflow/RepairJob.h"
#include "workflow/SaveJob.h"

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

volatile sig_atomic_t g_interrupts = 0;

// Only stores: the main loop turns the first Ctrl-C into a confirmed Cancel.
// A second one ends the program at once.
void OnInterrupt(int) {
  if (g_interrupts > 0) _exit(kCancelled);
  g_interrupts = 1;
}

void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
}

bool Interrupted() { return g_interrupts != 0; }

std::string Text(const std::string& key) {
  std::string t = LoadText(key);
  return t.empty() ? key : t;
}

// One repair run of the work folder at a time: the work files have fixed names.
class WorkFolderLock {
 public:
  bool Acquire() {
    fd_ = ::open((WorkFolder() / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~WorkFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

struct FileResult {
  std::string file;
  int status = kNothingRepaired;
  std::string outcome;
  std::string messageKey;
  fs::path output;
  FileInformation info;
  bool hasInfo = false;
  std::string error;
};

class Runner {
 public:
  Runner(const RepairOptions& o, TerminalView& view) : options_(o), view_(view) {}

  FileResult RepairOne(const fs::path& damaged, const fs::path& destination);

 private:
  // Runs the job thread to its end, showing progress and turning Ctrl-C
  // into a confirmed Cancel.
  void Follow(bool save) {
    JobState& js = GetJobState();
    bool cancelled = false;
    auto running = [&] { return save ? js.saveRunning.load() == 1 || js.saveBusy.load() == 1 : RepairJobRunning(); };
    while (running()) {
      if (Interrupted() && !cancelled) {
        cancelled = true;
        view_.EndProgressLine();
        view_.ConfirmCancel();
        CancelJob();
      }
      int percent = save ? js.savePercent.load() : (js.isQuickTime.load() ? js.movPercent.load() : js.aviPercent.load());
      if (!cancelled && js.messageKind.load() == 0 && (js.busy.load() == 1 || js.saveBusy.load() == 1))
        view_.ShowProgress(percent, FormatElapsed(ElapsedSeconds()));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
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

int StatusForMessage(const std::string& key) {
  if (key == "IDS_ERROR9") return kNoDiskSpace;
  if (key == "IDS_REPAIR_ABORTED" || key == "IDS_SAVE_ABORTED") return kCancelled;
  if (key == "IDS_MOVERROR4" || key == "IDS_AVIERROR7" || key == "IDS_WORD5" || key == "IDS_MOVERROR1")
    return kUsageOrFileError;
  return kNothingRepaired;
}

const char* OutcomeName(int status) {
  switch (status) {
    case kRepaired: return "repaired";
    case kNothingRepaired: return "not_repaired";
    case kUsageOrFileError: return "error";
    case kReferenceNeeded: return "reference_needed";
    case kNoDiskSpace: return "no_disk_space";
    case kCancelled: return "cancelled";
  }
  return "error";
}

FileResult Runner::RepairOne(const fs::path& damaged, const fs::path& destination) {
  FileResult r;
  r.file = damaged.string();
  JobState& js = GetJobState();
  ResetForHome();
  view_.BeginFile();
  SelectCorruptedFile(damaged);
  bool referenceUsed = false;
  for (;;) {
    if (Interrupted()) {
      r.status = kCancelled;
      break;
    }
    if (StartRepair()) Follow(false);
    Stage stage = view_.LastStage();
    if (stage == Stage::Reference && !options_.reference.empty() && !referenceUsed) {
      referenceUsed = true;
      SelectReferenceFile(options_.reference);
      continue;
    }
    if (stage == Stage::Reference) {
      view_.Say(Text("IDS_CLI_NEED_REFERENCE"));
      r.status = kReferenceNeeded;
      r.messageKey = "IDS_SELECT_REFERENCE";
    } else if (stage == Stage::Completed) {
      r.status = kRepaired;
    } else {
      r.messageKey = view_.LastMessageKey();
      r.status = Interrupted() ? kCancelled : StatusForMessage(r.messageKey);
    }
    break;
  }
  if (r.status == kRepaired) {
    r.info = view_.Information();
    r.hasInfo = view_.HasInformation();
    if (StartSave(destination, options_.force) == SaveStart::NotEnoughSpace) {
      r.status = kNoDiskSpace;
      r.messageKey = "IDS_ERROR9";
    } else {
      Follow(true);
      MoveOutcome m = LastSaveOutcome();
      if (m.result == MoveResult::Moved) {
        r.output = destination;
      } else if (m.result == MoveResult::Stopped || Interrupted()) {
        r.status = kCancelled;
        r.messageKey = "IDS_SAVE_ABORTED";
      } else {
        r.status = kUsageOrFileError;
        r.error = std::strerror(m.error);
        view_.Say(destination.string() + ": " + r.error);
      }
    }
  }
  r.outcome = OutcomeName(r.status);
  // The work files of this file go: moved away when saved, removed otherwise.
  ResetForHome();
  (void)js;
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

void PrintInformation(const FileResult& r) {
  const std::pair<const char*, const std::string*> rows[] = {
      {"IDS_FILE_NAME", &r.info.fileName}, {"IDS_SIZE", &r.info.size},           {"IDS_TRACK", &r.info.tracks},
      {"IDS_CODEC", &r.info.codec},        {"IDS_US_PER_FRAME", &r.info.rate},  {"IDS_DURATION", &r.info.duration}};
  for (const auto& [key, value] : rows) std::printf("  %-16s%s\n", Text(key).c_str(), value->c_str());
}

std::string Unprefixed(const std::string& v) { return v.rfind(": ", 0) == 0 ? v.substr(2) : v; }

nlohmann::json ToJson(const FileResult& r) {
  nlohmann::json j;
  j["file"] = r.file;
  j["status"] = r.outcome;
  j["exit_status"] = r.status;
  if (!r.output.empty()) j["output"] = r.output.string();
  if (!r.messageKey.empty()) {
    j["message_key"] = r.messageKey;
    j["message"] = LoadText(r.messageKey);
  }
  if (!r.error.empty()) j["error"] = r.error;
  if (r.hasInfo) {
    j["info"] = {{"file_name", Unprefixed(r.info.fileName)}, {"size", Unprefixed(r.info.size)},
                 {"tracks", Unprefixed(r.info.tracks)},      {"codec", Unprefixed(r.info.codec)},
                 {"rate", Unprefixed(r.info.rate)},          {"duration", Unprefixed(r.info.duration)}};
  }
  return j;
}

}  // namespace

int RunRepairCommand(const RepairOptions& options) {
  ChooseLanguage();
  if (!options.lang.empty() && !UseLanguageForRun(options.lang)) {
    std::fprintf(stderr, "%s: %s\n", Text("IDS_CLI_UNKNOWN_LANGUAGE").c_str(), options.lang.c_str());
    return kUsageOrFileError;
  }
  if (!options.output.empty() && options.damaged.size() > 1) {
    std::fprintf(stderr, "%s\n", Text("IDS_CLI_OUTPUT_ONE").c_str());
    return kUsageOrFileError;
  }
  WorkFolderLock lock;
  if (!lock.Acquire()) {
    std::fprintf(stderr, "%s\n", Text("IDS_CLI_BUSY").c_str());
    return kUsageOrFileError;
  }
  InstallInterruptHandler();
  TerminalView view(::isatty(STDERR_FILENO) == 1);
  SetCurrentJobView(&view);
  Runner runner(options, view);

  std::vector<FileResult> results;
  int exitStatus = kRepaired;
  for (const std::string& name : options.damaged) {
    fs::path damaged(name);
    fs::path destination = options.output.empty() ? DefaultDestination(damaged, options) : fs::path(options.output);
    FileResult r;
    std::error_code ec;
    view.Say(damaged.string());
    if (fs::exists(destination, ec) && (fs::equivalent(destination, damaged, ec) ||
                                        (options.reference.size() && fs::equivalent(destination, options.reference, ec)))) {
      // Never written over, --force or not.
      r.file = name;
      r.status = kUsageOrFileError;
      r.outcome = "error";
      r.error = "the output would replace an input file";
      view.Say(Text("IDS_CLI_OUTPUT_IS_INPUT") + " " + destination.string());
    } else if (fs::path folder = destination.parent_path(); !folder.empty() && !fs::is_directory(folder, ec)) {
      r.file = name;
      r.status = kUsageOrFileError;
      r.outcome = "error";
      r.error = "no such output folder";
      view.Say(Text("IDS_CLI_NO_FOLDER") + " " + folder.string());
    } else if (fs::exists(destination, ec) && !options.force) {
      r.file = name;
      r.status = kUsageOrFileError;
      r.outcome = "error";
      r.error = "output exists";
      view.Say(Text("IDS_CLI_OUTPUT_EXISTS") + " " + destination.string());
    } else {
      r = runner.RepairOne(damaged, destination);
    }
    if (r.status == kRepaired) {
      view.Say(Text("IDS_CLI_SAVED_TO") + " " + r.output.string());
      if (!options.json) PrintInformation(r);
    } else {
      view.Say(Text("IDS_CLI_NOT_REPAIRED") + " " + r.file);
    }
    if (options.json) std::printf("%s\n", ToJson(r).dump().c_str());
    std::fflush(stdout);
    results.push_back(r);
    if (exitStatus == kRepaired && r.status != kRepaired) exitStatus = r.status;
    if (r.status == kCancelled) {
      if (r.messageKey != "IDS_REPAIR_ABORTED" && r.messageKey != "IDS_SAVE_ABORTED")
        view.Say(Text("IDS_INFORMATION") + ": " + Text("IDS_REPAIR_ABORTED"));
      exitStatus = kCancelled;
      break;
    }
  }
  if (options.damaged.size() > 1) {
    size_t ok = 0;
    for (const auto& r : results) ok += r.status == kRepaired;
    view.Say(Text("IDS_CLI_SUMMARY") + " " + std::to_string(ok) + "/" + std::to_string(options.damaged.size()));
    for (const auto& r : results)
      if (r.status != kRepaired) view.Say("  " + r.file + ": " + r.outcome);
  }
  SetCurrentJobView(nullptr);
  return exitStatus;
}

}  // namespace qv::cli
