/*
 * Starts companion programs and desktop openers and turns a failed start into a message box.
 * Result codes go to ShowStartError, where anything above 32 counts as started. The preview player
 * is the one program kept after its start: CurrentPlayer holds it with a generation number that
 * StartPreview and EndPreview raise, so a delayed hand-over can tell whether its player is still
 * the current one. EndPreview has to run before a new player is stored, or the old one could no
 * longer be ended.
 */
#include "app/ExternalPrograms.h"

#include <unistd.h>

#include <QPointer>
#include <QTimer>

#include <system_error>

#include "app/CMessageDlg.h"
#include "app/WindowTexts.h"
#include "platform/Folders.h"
#include "platform/Launch.h"
#include "repair_avi/CRepairAVI.h"
#include "workflow/JobState.h"
#include "workflow/Messages.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr int kHandOverDelayMs = 1000;

// The player of the last Preview; `generation` tells a late hand-over that a
// newer Preview replaced it.
struct Player {
  StartedProgram program;
  int generation = 0;
};

Player& CurrentPlayer() {
  static Player player;
  return player;
}

// The error_code overload does not throw; a path that is missing or cannot be examined counts as
// no program.
bool IsProgramFile(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// Lowest byte first, whatever the machine's own order: 0x1234 in two bytes at 0 gives 0x34, then
// 0x12.
void PutLE(std::array<uint8_t, kHandOverSize>& r, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) r[at + i] = uint8_t(v >> (8 * i));
}


// A message of the window's own kind over `owner`: the text of `key`, then
// the detail (a path, an address), never read as markup.
void ShowBox(QWidget* owner, const std::string& key, const QString& detail) {
  CMessageDlg box(kErrorNotice, key, "IDS_ERROR", MessageButtons::Ok, owner, detail);
  box.exec();
}

}  // namespace

// Returned by reference, so an assignment changes the folder for later calls; ProgramFolder is
// asked on the first call only.
fs::path& CompanionFolder() {
  static fs::path folder = ProgramFolder();
  return folder;
}

std::array<uint8_t, kHandOverSize> BuildHandOverRecord(const std::string& path) {
  std::array<uint8_t, kHandOverSize> record{};
  const QString text = QString::fromStdString(path);
  // 259 units fill bytes 0 to 517, so 518 and 519 stay 0 as the terminator just before the field
  // at 520.
  qsizetype units = qMin<qsizetype>(text.size(), 259);
  // Never half a surrogate pair.
  if (units > 0 && units < text.size() && text.at(units - 1).isHighSurrogate()) --units;
  for (qsizetype i = 0; i < units; ++i) PutLE(record, size_t(i) * 2, text.at(i).unicode(), 2);
  // Offset 520: the 64-bit 0 (already 0); 532: the length's low 8 bits.
  record[532] = uint8_t(text.size() & 0xFF);
  return record;
}

bool DesktopOpenerAvailable() { return OnPath("xdg-open"); }

bool PreviewAvailable() { return IsProgramFile(CompanionFolder() / "qv-player") || DesktopOpenerAvailable(); }

bool ReportToolAvailable() { return IsProgramFile(CompanionFolder() / "reporting" / "qv-report"); }

bool UpdaterAvailable() { return IsProgramFile(CompanionFolder() / "qvupdate"); }

fs::path UserGuide() {
  for (const fs::path& p : {DataFolder() / "qv-guide.html", ProgramFolder() / "links" / "qv-guide.html"})
    if (IsProgramFile(p)) return p;
  return {};
}

void OpenUserGuide(QWidget* owner) {
  const fs::path guide = UserGuide();
  if (guide.empty()) {
    ShowBox(owner, "IDS_NO_GUIDE", QString());
    return;
  }
  const int result = OpenWithDesktop(guide);
  if (result <= 32) ShowStartError(owner, result, "IDS_NO_BROWSER", QString::fromStdString(guide.string()));
}

void ShowStartError(QWidget* owner, int code, const std::string& missingKey, const QString& what) {
  if (code > 32) return;
  const bool missing = code == kStartFileNotFound || code == kStartPathNotFound || code == kStartNoAssociation;
  ShowBox(owner, missing ? missingKey : "IDS_RUNNING3", what);
}

void StartPreview(QWidget* owner) {
  JobState& js = GetJobState();
  // Tested before EndPreview, so a click during a save leaves a player that is already open alone.
  if (js.saveRunning.load() == 1) return;
  EndPreview();
  // Unless isQuickTime is 1, the path comes from CRepairAVI and is stored in the job state, where
  // both the desktop opener and the record below read it.
  if (js.isQuickTime.load() != 1) js.outputPath = CRepairAVI::RepairedPath();
  const fs::path work = WorkFolder();
  const fs::path player = CompanionFolder() / "qv-player";
  if (!IsProgramFile(player)) {
    // No companion player: the desktop's own video player shows the file.
    int result = OpenWithDesktop(js.outputPath);
    if (result <= 32) ShowStartError(owner, result, "IDS_NO_PLAYER", QString());
    else js.previewLaunched = 1;
    return;
  }
  StartOptions options;
  options.workingFolder = work;
  options.withInput = true;
  Player& p = CurrentPlayer();
  p.program = StartProgram(player, {js.previewParameters}, options);
  if (!p.program.Started()) {
    ShowStartError(owner, p.program.result, "IDS_PROGRAM_MISSING", QString::fromStdString(player.string()));
    return;
  }
  js.previewLaunched = 1;
  // EndPreview has already raised the number once, so the first Preview goes from 0 over 1 to 2
  // and its timer holds 2. An EndPreview within the second makes it 3, and the hand-over is
  // skipped.
  const int generation = ++p.generation;
  // Built now and copied into the timer, so a later change of outputPath does not reach this
  // player.
  const auto record = BuildHandOverRecord(js.outputPath.string());
  // A player that is gone after a second gets nothing.
  QTimer::singleShot(kHandOverDelayMs, [generation, record] {
    Player& now = CurrentPlayer();
    if (now.generation == generation) HandOver(now.program, record.data(), record.size());
  });
}

void EndPreview() {
  Player& p = CurrentPlayer();
  ++p.generation;
  End(p.program);
  GetJobState().previewLaunched = 0;
}

bool StartReportTool(QWidget* owner) {
  const fs::path folder = CompanionFolder() / "reporting";
  // One argument with three fields parted by $, the last one the literal word null; no shell sees
  // it, so the $ signs arrive unexpanded.
  const std::string parameters = "Tarvel Video Repair$" + GetJobState().corruptedPath.string() + "$" + "null";
  StartOptions options;
  options.workingFolder = folder;
  StartedProgram tool = StartProgram(folder / "qv-report", {parameters}, options);
  if (!tool.Started()) {
    // The folder or the tool is missing: a click that does nothing would
    // leave the user guessing.
    ShowStartError(owner, tool.result, "IDS_PROGRAM_MISSING",
                   QString::fromStdString((folder / "qv-report").string()));
    return false;
  }
  Forget(tool);
  return true;
}

void StartUpdateCheck(bool silent, QWidget* owner) {
  const fs::path updater = CompanionFolder() / "qvupdate";
  if (silent) {
    if (!IsProgramFile(updater)) return;
    // The result is not looked at, so a start-up check that fails stays silent too.
    StartedProgram check = StartProgram(updater, {"/SilentCheck", "/NoIcon", "/NoUpdateSelf"});
    Forget(check);
    return;
  }
  StartedProgram update = StartProgram(updater, {"/NoUpdateSelf"});
  if (!update.Started())
    ShowStartError(owner, update.result, "IDS_PROGRAM_MISSING", QString::fromStdString(updater.string()));
  Forget(update);
}

void OpenPage(QWidget* owner, const std::string& address) {
  // Checked before the desktop opener gets the address, since that would open local files and
  // other schemes as well.
  if (!IsWebAddress(address)) {
    ShowBox(owner, "IDS_NOT_WEB_ADDRESS", QString::fromStdString(address));
    return;
  }
  const int result = OpenWebPage(address);
  if (result <= 32) ShowStartError(owner, result, "IDS_NO_BROWSER", QString::fromStdString(address));
}

}  // namespace qv
