#include "workflow/FileSelection.h"

#include <cctype>
#include <cstring>
#include <cstdio>
#include <system_error>

#include "platform/Profile.h"
#include "repair_avi/CRepairAVI.h"
#include "repair_mov/CRepairMOV.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// Position in bytes of code point `index` (text.size() past the end).
size_t ByteOfCodePoint(const std::string& text, size_t index) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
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
  size_t n = CountCodePoints(path);
  if (n < limit) return prefix + path;
  return prefix + path.substr(0, ByteOfCodePoint(path, 30)) + "..." + path.substr(ByteOfCodePoint(path, n - 25));
}

bool IsQuickTimeExtension(const std::string& ext) { return ext == "MP4" || ext == "MOV"; }

void SelectCorruptedFile(const fs::path& path) {
  JobState& js = GetJobState();
  js.corruptedPath = path;
  std::string ext = path.extension().string();
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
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

bool SelectReferenceFile(const fs::path& path) {
  JobState& js = GetJobState();
  js.referencePath = path;
  js.referenceName = path.filename().string();
  js.referenceLabel = ShortPathLabel("Healthy File: ", path.string(), kHealthyLabelLimit);
  js.analysisPath = js.referencePath;
  js.useOwnSettings = 0;
  return !path.empty();
}

void UseOwnSettings() {
  JobState& js = GetJobState();
  js.referencePath.clear();
  js.referenceName.clear();
  js.referenceLabel.clear();
  js.analysisPath = js.corruptedPath;
  js.useOwnSettings = 1;
}

std::string FileNameValue(const std::string& name) {
  if (CountCodePoints(name) < 31) return ": " + name;
  return ": " + CutToCodePoints(name, 30) + "...";
}

std::string MovSizeText(uint64_t bytes) {
  float m = float(bytes) / 1048576.0f;
  if (m >= 1024) return Format("%0.2f GB", m / 1024);
  return Format("%0.2f MB", m);
}

std::string AviSizeText(uint64_t bytes) {
  if (bytes >= 1073741824ull) return Format("%.2f GB", double(bytes) / 1073741824.0);
  return Format("%.2f MB", double(bytes) / 1048576.0);
}

std::string DurationText(uint64_t seconds, const char* whenZero) {
  uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  if (h == 0 && m == 0 && s == 0) return whenZero;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2llu:%.2llu:%.2llu", (unsigned long long)h, (unsigned long long)m,
                (unsigned long long)s);
  return buf;
}

FileInformation MovFileInformation(const std::string& corruptedName, uint64_t outputBytes, const MovieFacts& movie) {
  FileInformation info;
  info.fileName = FileNameValue(corruptedName);
  info.size = ": " + MovSizeText(outputBytes);
  info.tracks = ": " + std::to_string(movie.trackCount);
  info.codec = ": " + movie.videoCoderFormat.substr(0, 4);
  info.rate = ": " + Format("%0.2f fps", movie.frameRate);
  // The movie header's duration counts in the movie header's time scale.
  uint32_t scale = movie.movieTimeScale ? movie.movieTimeScale : movie.firstTrackTimeScale;
  info.duration = ": " + DurationText(scale ? movie.movieDuration / scale : 0, "00:00:00");
  return info;
}

FileInformation AviFileInformation(const std::string& corruptedName, uint64_t outputBytes, uint32_t videoChunks,
                                   uint32_t audioChunks, const std::string& codec, uint32_t microSecPerFrame) {
  FileInformation info;
  info.fileName = FileNameValue(corruptedName);
  info.size = ": " + AviSizeText(outputBytes);
  info.tracks = ": " + std::to_string(int(videoChunks > 0) + int(audioChunks > 0));
  info.codec = ": " + codec;
  // The header holds microseconds per frame; people read frames per second.
  info.rate = ": " + (microSecPerFrame ? Format("%0.2f fps", 1e6 / microSecPerFrame) : std::string("xx"));
  info.duration = ": " + DurationText(uint64_t(videoChunks) * microSecPerFrame / 1000000, "xx:xx:xx");
  return info;
}

FileInformation FillFileInformation() {
  JobState& js = GetJobState();
  std::error_code ec;
  if (js.isQuickTime.load()) {
    uint64_t size = js.outputSize.load();
    if (size == 0) {
      uint64_t onDisk = fs::file_size(js.outputPath, ec);
      if (!ec) size = onDisk;
    }
    MovieFacts facts = Environment().movieFacts ? Environment().movieFacts() : MovieFacts{};
    // The tracks of the repaired movie, not of the reference it was built on.
    const RepairFacts repaired = RepairFactsOfLastJob();
    facts.trackCount = repaired.tracks;
    FileInformation info = MovFileInformation(js.corruptedName, size, facts);
    info.note = SmallShareNote(repaired);
    return info;
  }
  uint64_t size = fs::file_size(CRepairAVI::RepairedPath(), ec);
  if (ec) size = js.ullRiffSize.load() + 8;
  std::string codec(js.aviCodec, strnlen(js.aviCodec, 4));
  return AviFileInformation(js.corruptedName, size, js.nVideoChunks.load(), js.nAudioChunks.load(), codec,
                            js.aviMicroSecPerFrame.load());
}

}  // namespace qv

namespace qv {

std::string SmallShareNote(const RepairFacts& f) {
  if (!f.SmallShare()) return {};
  return LoadText("IDS_SMALL_SHARE") + " (" + std::to_string(int(f.KeptShare() * 100)) + " %)";
}

RepairFacts RepairFactsOfLastJob() {
  JobState& js = GetJobState();
  RepairFacts f;
  std::error_code ec;
  if (js.isQuickTime.load()) {
    f.quickTime = true;
    f.bytes = js.outputSize.load();
    if (f.bytes == 0) {
      uint64_t onDisk = fs::file_size(js.outputPath, ec);
      if (!ec) f.bytes = onDisk;
    }
    MovieFacts m = Environment().movieFacts ? Environment().movieFacts() : MovieFacts{};
    f.tracks = m.trackCount;
    if (const auto* mov = dynamic_cast<const CRepairMOV*>(js.engine.get())) {
      const CRepairMOV::Kept& kept = mov->KeptOfLastRepair();
      if (kept.tracks > 0) {
        f.tracks = kept.tracks;
        f.videoFrames = kept.pictures;
        f.audioFrames = kept.soundSamples;
        f.keptBytes = kept.mediaBytes;
        f.scannedBytes = kept.fileBytes;
      }
    }
    f.frameRate = m.frameRate;
    const uint32_t scale = m.movieTimeScale ? m.movieTimeScale : m.firstTrackTimeScale;
    f.seconds = scale ? double(m.movieDuration / scale) + double(m.movieDuration % scale) / scale : 0;
    f.codec = m.videoCoderFormat.substr(0, 4);
    for (char& c : f.codec) c = char(std::tolower(static_cast<unsigned char>(c)));
    return f;
  }
  f.bytes = fs::file_size(CRepairAVI::RepairedPath(), ec);
  if (ec) f.bytes = js.ullRiffSize.load() + 8;
  f.videoFrames = js.nVideoChunks.load();
  f.audioFrames = js.nAudioChunks.load();
  f.tracks = int(f.videoFrames > 0) + int(f.audioFrames > 0);
  f.codec = std::string(js.aviCodec, strnlen(js.aviCodec, 4));
  f.microSecPerFrame = js.aviMicroSecPerFrame.load();
  f.frameRate = f.microSecPerFrame ? 1e6 / f.microSecPerFrame : 0;
  f.seconds = double(f.videoFrames) * f.microSecPerFrame / 1e6;
  f.headersRebuilt = js.aviHeadersRebuilt.load() == 1;
  return f;
}

}  // namespace qv
