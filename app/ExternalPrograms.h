// What the window starts outside itself: the preview player, the report
// tool and the update checker from the program folder, and web pages in the
// desktop's browser. Programs start with an argument vector, never through a
// shell; a failure is shown with the fixed text of the shell-start error
// table and the caption IDS_RUNNING3.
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
// with a message; failures to start the browser are shown with `captionKey`.
void OpenPage(QWidget* owner, const std::string& address, const std::string& captionKey = "IDS_RUNNING3");

// The error box of the shell-start table for `code` (nothing for success or
// an unlisted code).
void ShowStartError(QWidget* owner, int code, const QString& caption);

}  // namespace qv
