// Choosing the damaged file and the healthy reference, the labels that echo
// the choice, and the value texts of the file information panel.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "workflow/JobEnvironment.h"
#include "workflow/JobOutcome.h"

namespace qv {

// prefix + path when the path has fewer than `limit` characters, otherwise
// prefix + its first 30 characters + "..." + its last 25 characters.
std::string ShortPathLabel(const std::string& prefix, const std::string& path, size_t limit);

inline constexpr size_t kCorruptedLabelLimit = 60;  // "Corrupted File: " and "Path: "
inline constexpr size_t kHealthyLabelLimit = 62;    // "Healthy File: "

// True for the QuickTime/MP4 extensions ("MP4", "MOV", any case); every other
// extension, or none, is the AVI family.
bool IsQuickTimeExtension(const std::string& upperExtension);

// The selection of a damaged file: fills corruptedPath, corruptedName,
// corruptedExt (upper-cased, without the dot), isQuickTime, corruptedLabel,
// selectedPath, and raises aviRunning for an AVI file.
void SelectCorruptedFile(const std::filesystem::path& path);

// Forgets the damaged file chosen (a new choice begins).
void ClearSelection();
// True when the damaged file chosen is a QuickTime/MP4 file.
bool SelectionIsQuickTime();
// The front end holds a reference for the damaged file already (the
// terminal's --reference): a job that asks for one need not look for the
// recording's own settings. Home forgets it.
void NoteReferenceAtHand(bool atHand);

// The selection of a reference (an empty path is a cancelled choice): fills
// referencePath, referenceName, referenceLabel and analysisPath. Returns true
// when Repair may be offered (a reference was given).
bool SelectReferenceFile(const std::filesystem::path& path);

// The choice of a repair without a reference file, for a recording that
// carries its own settings (JobState::ownSettingsFound): the next Repair
// reads them from the damaged file itself.
void UseOwnSettings();

// The choice of the remembered camera that fits the recording
// (JobState::rememberedName): the next Repair uses it as its reference.
void UseRememberedCamera();
// Whether repairs use and learn remembered cameras (on unless told).
void RememberCameras(bool on);

// The six value texts of the information panel, each starting with ": ".
struct FileInformation {
  std::string fileName;
  std::string size;
  std::string tracks;
  std::string codec;
  std::string rate;  // frames per second
  std::string duration;
  // Said under the information when the repair kept only a small share of
  // the damaged file; empty otherwise.
  std::string note;
};

std::string FileNameValue(const std::string& name);
std::string MovSizeText(uint64_t bytes);  // "%0.2f MB" / "%0.2f GB"
std::string AviSizeText(uint64_t bytes);  // "%.2f MB" / "%.2f GB"
std::string DurationText(uint64_t seconds, const char* whenZero);

// The information of a repaired file from its facts, each value after
// `prefix` (the panel's ": "; the terminal prints the values bare). The one
// formatter of every front end.
FileInformation FileInformationOf(const std::string& damagedName, const RepairFacts& facts,
                                  const std::string& prefix = ": ");

// The panel for the job that just completed, from JobState.
FileInformation FillFileInformation();

// The raw facts of the repaired file of the job that just completed.
RepairFacts RepairFactsOfLastJob();
// What the user is told of a repair that kept only a small share of the
// damaged file ("... (12 %)"); empty for any other.
std::string SmallShareNote(const RepairFacts& facts);
// The note that tracks of the reference are not in the repaired movie (with
// their count); empty when none is missing.
std::string TracksLeftOutNote(const RepairFacts& facts);

}  // namespace qv
