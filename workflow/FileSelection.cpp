/*
 * Stores the user's choice of a damaged file and of the source of repair settings in the shared
 * JobState, and turns the facts of a finished job into display texts. The Select and Use functions
 * write the paths, labels and flags that the next job reads. After the job, RepairFactsOfLastJob
 * collects raw numbers from JobState and the environment, with separate branches for QuickTime and
 * AVI. FileInformationOf formats any such facts, and FillFileInformation joins the two for the
 * panel.
 */
#include "workflow/FileSelection.h"

#include <cctype>
#include <cstring>
#include <cstdio>
#include <system_error>

#include "platform/Profile.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"
#include "workflow/RepairJob.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// Position in bytes of code point `index` (text.size() past the end).
size_t ByteOfCodePoint(const std::string& text, size_t index) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. For a two-byte
    // letter followed by "a", index 1 gives byte 2, so a cut never splits a character.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == index) return i;
    ++count;
  }
  return text.size();
}

std::string Format(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

std::string ShortPathLabel(const std::string& prefix, const std::string& path, size_t limit) {
  // Both limits in use leave at least 60 characters, so the first 30 and the last 25 cannot
  // overlap. A limit below 55 could repeat characters, and one below 25 could make the unsigned n
  // - 25 wrap around. With n = 60 the tail starts at character 35.
  size_t n = CountCodePoints(path);
  if (n < limit) return prefix + path;
  return prefix + path.substr(0, ByteOfCodePoint(path, 30)) + "..." + path.substr(ByteOfCodePoint(path, n - 25));
}

// The comparison is exact, so the extension must arrive upper-cased and without its dot, as
// SelectCorruptedFile prepares it.
bool IsQuickTimeExtension(const std::string& ext) { return ext == "MP4" || ext == "MOV"; }

void SelectCorruptedFile(const fs::path& path) {
  JobState& js = GetJobState();
  js.corruptedPath = path;
  std::string ext = path.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // The cast keeps bytes above 127 from reaching toupper as negative values, which is undefined.
  for (char& c : ext) c = char(std::toupper(static_cast<unsigned char>(c)));
  js.corruptedExt = ext;
  js.corruptedName = path.filename().string();
  if (IsQuickTimeExtension(ext)) {
    js.isQuickTime = 1;
    js.corruptedLabel = ShortPathLabel("Corrupted File: ", path.string(), kCorruptedLabelLimit);
  } else {
    js.isQuickTime = 0;
    js.aviRunning = 1;
    js.corruptedLabel = ShortPathLabel("Path: ", path.string(), kCorruptedLabelLimit);
  }
  js.selectedPath = js.corruptedPath;
}

// Only the two paths are emptied. Name, extension, label and isQuickTime keep their values until
// the next selection.
void ClearSelection() {
  JobState& js = GetJobState();
  js.corruptedPath.clear();
  js.selectedPath.clear();
}

bool SelectionIsQuickTime() { return GetJobState().isQuickTime.load() == 1; }

void NoteReferenceAtHand(bool atHand) { GetJobState().referenceAtHand = atHand ? 1 : 0; }

// An empty path takes the same steps: it empties referencePath, referenceName and analysisPath,
// leaves the label as the bare prefix, and returns false.
bool SelectReferenceFile(const fs::path& path) {
  JobState& js = GetJobState();
  js.referencePath = path;
  js.referenceName = path.filename().string();
  js.referenceLabel = ShortPathLabel("Healthy File: ", path.string(), kHealthyLabelLimit);
  js.analysisPath = js.referencePath;
  js.useOwnSettings = 0;
  js.useRemembered = 0;
  return !path.empty();
}

void UseOwnSettings() {
  JobState& js = GetJobState();
  js.referencePath.clear();
  js.referenceName.clear();
  js.referenceLabel.clear();
  // The settings are read from the damaged file itself, so it must have been selected before this
  // call.
  js.analysisPath = js.corruptedPath;
  js.useOwnSettings = 1;
}

void UseRememberedCamera() {
  // Clears the reference and points analysisPath at the damaged file. It also sets useOwnSettings,
  // so it has to run before the flags below are written.
  UseOwnSettings();
  JobState& js = GetJobState();
  js.useOwnSettings = 0;
  js.useRemembered = 1;
}

void RememberCameras(bool on) { GetJobState().rememberCameras = on ? 1 : 0; }

std::string FileNameValue(const std::string& name) {
  if (CountCodePoints(name) < 31) return ": " + name;
  return ": " + CutToCodePoints(name, 30) + "...";
}

std::string MovSizeText(uint64_t bytes) {
  // The unit is chosen after rounding to float: 1073741823 bytes become 1024 MB here and show as
  // 1.00 GB, while AviSizeText compares the bytes and shows 1024.00 MB.
  float m = float(bytes) / 1048576.0f;
  if (m >= 1024) return Format("%0.2f GB", m / 1024);
  return Format("%0.2f MB", m);
}

std::string AviSizeText(uint64_t bytes) {
  if (bytes >= 1073741824ull) return Format("%.2f GB", double(bytes) / 1073741824.0);
  return Format("%.2f MB", double(bytes) / 1048576.0);
}

std::string DurationText(uint64_t seconds, const char* whenZero) {
  // For 3725 seconds h is 1, m is 62 % 60 = 2 and s is 5, giving 01:02:05. Hours are not wrapped
  // at 24.
  uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h == 0 && m == 0 && s == 0) return whenZero;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2llu:%.2llu:%.2llu", (unsigned long long)h, (unsigned long long)m,
                (unsigned long long)s);
  return buf;
}

FileInformation FileInformationOf(const std::string& damagedName, const RepairFacts& f, const std::string& prefix) {
  FileInformation i;
  // FileNameValue puts ": " in front, so its two characters are dropped before the caller's prefix
  // is added.
  i.fileName = prefix + FileNameValue(damagedName).substr(2);
  i.tracks = prefix + std::to_string(f.tracks);
  if (f.quickTime) {
    i.size = prefix + MovSizeText(f.bytes);
    std::string codec = f.codec;
    for (char& c : codec) c = char(std::toupper(static_cast<unsigned char>(c)));
    i.codec = prefix + codec;
    i.rate = prefix + Format("%0.2f fps", f.frameRate);
    i.duration = prefix + DurationText(uint64_t(f.seconds), "00:00:00");
  } else {
    i.size = prefix + AviSizeText(f.bytes);
    i.codec = prefix + f.codec;
    // The header holds microseconds per frame; people read frames per second.
    i.rate = prefix + (f.microSecPerFrame ? Format("%0.2f fps", 1e6 / f.microSecPerFrame) : std::string("xx"));
    // 1500 frames of 40000 microseconds give 60 seconds. No frames, no frame time or less than one
    // second in all gives xx:xx:xx.
    i.duration = prefix + DurationText(f.videoFrames * f.microSecPerFrame / 1000000, "xx:xx:xx");
  }
  i.note = SmallShareNote(f);
  if (const std::string leftOut = TracksLeftOutNote(f); !leftOut.empty())
    i.note = i.note.empty() ? leftOut : i.note + " " + leftOut;
  return i;
}

FileInformation FillFileInformation() {
  return FileInformationOf(GetJobState().corruptedName, RepairFactsOfLastJob());
}

}  // namespace qv

namespace qv {

std::string TracksLeftOutNote(const RepairFacts& f) {
  if (f.tracksLeftOut <= 0) return {};
  return LoadText("IDS_TRACKS_LEFT_OUT") + " (" + std::to_string(f.tracksLeftOut) + ")";
}

std::string SmallShareNote(const RepairFacts& f) {
  if (!f.SmallShare()) return {};
  // The percentage is cut, not rounded: a share of 0.129 is shown as 12 %.
  return LoadText("IDS_SMALL_SHARE") + " (" + std::to_string(int(f.KeptShare() * 100)) + " %)";
}

RepairFacts RepairFactsOfLastJob() {
  JobState& js = GetJobState();
  RepairFacts f;
  f.bytes = RepairedBytes();
  if (js.isQuickTime.load()) {
    f.quickTime = true;
    // The movieFacts hook may be unset; default facts are used then.
    MovieFacts m = Environment().movieFacts ? Environment().movieFacts() : MovieFacts{};
    // The tracks of the repaired movie, not of the reference it was built on.
    f.tracks = m.trackCount;
    const EngineFacts& kept = js.engineFacts;
    // The engine's counts replace the movie's only when it noted at least one track; otherwise the
    // track count read from the movie stands.
    if (kept.tracks > 0) {
      f.tracks = kept.tracks;
      f.tracksLeftOut = kept.tracksLeftOut;
      f.videoFrames = kept.pictures;
      f.audioFrames = kept.soundSamples;
      f.keptBytes = kept.mediaBytes;
      f.scannedBytes = kept.fileBytes;
    }
    f.frameRate = m.frameRate;
    // Falls back to the first track's time scale when the movie has none; if both are 0, the
    // length is given as 0 rather than divided by zero.
    const uint32_t scale = m.movieTimeScale ? m.movieTimeScale : m.firstTrackTimeScale;
    // Whole seconds and remainder are converted apart, which keeps the fraction exact for long
    // movies: 2500 units at scale 600 give 4 + 100 / 600, about 4.17 seconds.
    f.seconds = scale ? double(m.movieDuration / scale) + double(m.movieDuration % scale) / scale : 0;
    f.codec = m.videoCoderFormat.substr(0, 4);
    for (char& c : f.codec) c = char(std::tolower(static_cast<unsigned char>(c)));
    return f;
  }
  f.videoFrames = js.nVideoChunks.load();
  f.audioFrames = js.nAudioChunks.load();
  // An AVI file counts as one track for video and one for audio, each only if chunks of that sort
  // were found.
  f.tracks = int(f.videoFrames > 0) + int(f.audioFrames > 0);
  // The four codec characters need not be followed by a zero byte, so the length is bounded at 4.
  f.codec = std::string(js.aviCodec, strnlen(js.aviCodec, 4));
  f.microSecPerFrame = js.aviMicroSecPerFrame.load();
  f.frameRate = f.microSecPerFrame ? 1e6 / f.microSecPerFrame : 0;
  f.seconds = double(f.videoFrames) * f.microSecPerFrame / 1e6;
  f.headersRebuilt = js.aviHeadersRebuilt.load() == 1;
  return f;
}

}  // namespace qv
