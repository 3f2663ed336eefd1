// Saving the repaired file: the checks of the Save command, then a save
// thread that moves the file out of the work folder to the destination,
// with progress, and can be stopped through saveContinue.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

#include "platform/MoveFile.h"

namespace qv {

// "TarvelVideoRepair_" + " d-m-yyyy-h-m-s" (no leading zeros) + ".mov"/".avi".
std::string DefaultSaveName(const std::tm& localTime, bool quickTime);
std::string DefaultSaveName(bool quickTime);  // from the current local time

// IDS_DESTINATION's text + ": " + the path (shortened from 60 characters on).
std::string DestinationLabel(const std::string& destination);

// The repaired file of the last job (Repaired.mov or Repaired.avi).
std::filesystem::path RepairedSource();

enum class SaveStart { Started, NotEnoughSpace };

// The Save command once a destination was chosen. `replaceExisting` is the
// user's consent to replace a file of that name.
SaveStart StartSave(const std::filesystem::path& destination, bool replaceExisting = false);

// The save thread's procedure.
int SaveJobMain();

// Waits until the save thread has ended.
void WaitForSaveJob();

// True while a save thread has not yet ended.
bool SaveJobRunning();

// How the last save ended.
MoveOutcome LastSaveOutcome();

}  // namespace qv
