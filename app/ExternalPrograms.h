// What the window starts outside itself: the preview player, the report
// tool and the update checker from the program folder, and web pages in the
// desktop's browser. Programs start with an argument vector, never through a
// shell. An action whose program is not there is not offered (see the
// *Available functions); a failure that still happens is told in the user's
// language, naming what could not be started.
#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace qv {

// The folder the companion programs (qv-player, qvupdate, reporting/qv-report)
// are looked for in: the program folder. Tests point it elsewhere.
std::filesystem::path& CompanionFolder();

// The 536-byte record handed to the player: the path as UTF-16 (at most 259
// units and a NUL) at 0, a 64-bit 0 at 520, the path's length in UTF-16
// units (low 8 bits) at 532; the bytes not set are 0.
inline constexpr size_t kHandOverSize = 536;
std::array<uint8_t, kHandOverSize> BuildHandOverRecord(const std::string& path);

// Whether the desktop can open files and web pages (xdg-open on PATH).
bool DesktopOpenerAvailable();
// Whether Preview can show the repaired file: qv-player in the companion
// folder, or the desktop's own player.
bool PreviewAvailable();
// Whether the report tool (reporting/qv-report) and the update checker
// (qvupdate) are there.
bool ReportToolAvailable();
bool UpdaterAvailable();
// The installed user guide (qv-guide.html in the data folder, or beside the
// links library of a build); empty when there is none.
std::filesystem::path UserGuide();
// Help: opens the user guide with the desktop.
void OpenUserGuide(QWidget* owner);

// Preview: qv-player from the companion folder with the job's preview
// parameters, handed the record after a second; without qv-player the
// repaired file opens in the desktop's video player. A second Preview ends
// the first player. Nothing happens while a save runs.
void StartPreview(QWidget* owner);
// Ends the player a Preview started (Home, close) and clears previewLaunched.
void EndPreview();

// The report tool about the current damaged file. False when it could not be
// started (the failure has been shown).
bool StartReportTool(QWidget* owner);
// The update checker: silent at start-up (nothing is shown, and nothing is
// tried when it is not there), or from the menu (failures are shown).
void StartUpdateCheck(bool silent, QWidget* owner);

// Opens a web page: only http and https addresses, anything else is refused
// with a message; a failure to start the browser is told.
void OpenPage(QWidget* owner, const std::string& address);

// Tells the user that `what` (a program or a file) could not be started or
// opened, in the user's language: `missingKey` when the result says the
// program or the desktop's opener is not there, IDS_RUNNING3 otherwise.
void ShowStartError(QWidget* owner, int code, const std::string& missingKey, const QString& what);

}  // namespace qv
