// Saving the repaired file: the checks of the Save command, then a save
// thread that moves the file out of the work folder to the destination,
// with progress, and can be stopped through saveContinue.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "platform/MoveFile.h"
#include "workflow/JobOutcome.h"

namespace qv {

// "TarvelVideoRepair_" + " d-m-yyyy-h-m-s" (no leading zeros) + ".mov"/".avi".
std::string DefaultSaveName(const std::tm& localTime, bool quickTime);
std::string DefaultSaveName(bool quickTime);  // from the current local time

// IDS_DESTINATION's text + ": " + the path (shortened from 60 characters on).
std::string DestinationLabel(const std::string& destination);

enum class SaveStart { Started, NotEnoughSpace, Refused };

// The Save command once a destination was chosen. `replaceExisting` is the
// user's consent to replace a file of that name. A destination inside the
// work folder, on the damaged file or the reference, or on anything but a
// regular file is refused with a message (Refused).
SaveStart StartSave(const std::filesystem::path& destination, bool replaceExisting = false);

// Why a destination may not be written (the message key StartSave would
// show), or null when it may: inside the work folder, on the damaged file or
// the reference, or on something that is not a regular file.
const char* RefusedDestination(const std::filesystem::path& destination);

// The save thread's procedure.
int SaveJobMain();

// Waits until the save thread has ended.
void WaitForSaveJob();

// True while a save thread has not yet ended.
bool SaveJobRunning();

// How the last save's move ended.
MoveOutcome LastSaveOutcome();

// How the last save ended, as the job's outcome (set before the view's
// JobEnded call).
JobOutcome LastSaveJobOutcome();

}  // namespace qv
