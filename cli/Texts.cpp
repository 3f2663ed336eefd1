/*
 * Resolves a text key by trying three sources in turn and taking the first that has a text. An
 * empty result from either of the first two counts as a miss, so a key with an empty value falls
 * through to the next source. The last source is a table compiled in, which needs no file.
 */
#include "cli/Texts.h"

#include <utility>

#include "platform/Profile.h"
#include "workflow/Localization.h"

namespace qv::cli {

namespace {

// The terminal's own texts, for when no language file can be read.
const std::pair<const char*, const char*> kBuiltIn[] = {
    {"IDS_CLI_WORK_FOLDER_FAILED", "The work folder could not be created:"},
    {"IDS_CLI_UNKNOWN_LANGUAGE", "The language is not shipped"},
    {"IDS_CLI_OUTPUT_ONE", "--output names one file; use --output-dir for several damaged files."},
    {"IDS_CLI_OUTPUT_IS_INPUT", "The output would replace an input file:"},
    {"IDS_CLI_OUTPUT_TWICE", "Another file of this run is saved under the same name:"},
    {"IDS_CLI_OUTPUT_EXISTS", "The output file already exists (use --force to replace it):"},
    {"IDS_CLI_NO_FOLDER", "The output folder does not exist:"},
    {"IDS_CLI_OWN_REFERENCE", "A file cannot be its own reference:"},
    {"IDS_CLI_FOLDER_NOT_WRITABLE", "The output folder cannot be written:"},
    {"IDS_CLI_NOT_REPAIRED", "Not repaired:"},
    {"IDS_CLI_SAVED_TO", "Saved to:"},
    {"IDS_CLI_NEED_REFERENCE", "Run the repair again with --reference and a healthy file from the same camera."},
    {"IDS_CLI_NO_REFERENCE", "No reference file was used; settings read from the recording itself:"},
    {"IDS_CLI_SOUND_UNKNOWN", "the sound could not be told, so the video was repaired alone"},
    {"IDS_CLI_REMEMBERED_CAMERA", "No reference file was used; the settings of a remembered camera fit the recording:"},
    {"IDS_CLI_SUMMARY", "Repaired and saved:"},
    {"IDS_REPAIR_ABORTED", "The repair was stopped."},
    {"IDS_INFORMATION", "Information"},
};

}  // namespace

std::string Text(const std::string& key) {
  // The trimmed key serves all three lookups; the built-in comparison is exact, so a stray space
  // would make it miss.
  const std::string k = Trim(key);
  std::string t = LoadText(k);
  if (!t.empty()) return t;
  t = ReadProfileString(LanguageFolder() / "English.ini", kTextSection, k);
  if (!t.empty()) return t;
  // k is a std::string, so this compares characters although the table holds plain pointers.
  for (const auto& [name, text] : kBuiltIn)
    if (k == name) return text;
  // A key found nowhere comes back in parentheses, so the caller still has something to print.
  return "(" + k + ")";
}

}  // namespace qv::cli
