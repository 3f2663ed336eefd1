#include "repair_avi/CRepairAVI.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "platform/ByteOrder.h"
#include "platform/Folders.h"
#include "platform/JobContext.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

constexpr uint64_t kWindow = AviInputWindow::kWindow;
// Bytes any test at the scan position may read past it; the window is
// refilled before a test could read past its end.
constexpr uint64_t kProbe = 128;

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
bool IsLetter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// First bytes of every code the scan reacts to; all other bytes are passed
// by the default step without further tests.
constexpr std::array<bool, 256> MakeCodeStarts() {
  std::array<bool, 256> t{};
  for (char c : {'R', 'A', 'L', 'J', 'm', 'i', 'd', 'x', 'w'}) t[uint8_t(c)] = true;
  return t;
}
constexpr std::array<bool, 256> kCodeStarts = MakeCodeStarts();

bool IsStreamType(uint16_t t) { return t == dc_AVI || t == db_AVI || t == xx_AVI || t == wb_AVI; }

}  // namespace

CRepairAVI::CRepairAVI() = default;
CRepairAVI::~CRepairAVI() = default;

fs::path CRepairAVI::RepairedPath() { return WorkFolder() / "Repaired.avi"; }

bool CRepairAVI::PassesRiffLimit(uint64_t riffSize, uint64_t adding, uint64_t indexEntries, uint64_t limit) {
  if (riffSize >= limit) return true;
  // The finished RIFF also holds the idx1 chunk: 8 bytes and 16 per entry.
  uint64_t finished = riffSize + adding + 8 + 16 * indexEntries;
  return finished > limit;
}

RepairResult CRepairAVI::Repair(const fs::path& input, const fs::path& output, JobContext& job) {
  st_ = AviScanState{};
  facts_ = AviFacts{};
  // The input is never touched: a file chosen from the work folder itself
  // (the last repaired file, say) would be truncated by creating the work
  // files, and removed by the failure exit.
  const fs::path work = output.parent_path();
  for (const fs::path& p : {output, work / "index", work / "$tmp$.bmp"}) {
    std::error_code ec;
    if (fs::equivalent(input, p, ec)) return {};
  }
  InputFile file;
  if (!file.Open(input)) return {};
  // Thumbnails are kept for files named like AVI files only.
  const std::string name = input.string();
  return Repair(file, output, job, name.back() == 'i' || name.back() == 'I');
}

RepairResult CRepairAVI::Repair(const ScanSource& input, const fs::path& output, JobContext& job,
                                bool thumbnails) {
  job_ = &job;
  bool ran = false;
  try {
    ran = Run(input, output, thumbnails);
  } catch (...) {  // allocation failures and the like end the run cleanly
    ran = FailureExit();
  }
  return ResultOf(ran);
}

RepairResult CRepairAVI::ResultOf(bool ran) const {
  RepairResult r;
  if (ran) {
    r.end = facts_.written ? RepairEnd::Written : RepairEnd::Stopped;
  } else if (const int error = WriteError(); error != 0) {
    // A work file that could not be written says nothing about the damaged file.
    r.end = IsNoSpaceError(error) ? RepairEnd::NoSpace : RepairEnd::FileError;
    r.systemError = error;
  }
  EngineFacts& f = r.facts;
  if (facts_.codecFound) f.codec = facts_.codec;
  if (facts_.microSecPerFrameFound) f.microSecPerFrame = facts_.microSecPerFrame;
  f.headersRebuilt = facts_.headersRebuilt;
  if (facts_.written) {
    f.pictures = facts_.videoChunks;
    f.soundSamples = facts_.audioChunks;
    f.tracks = int(f.pictures > 0) + int(f.soundSamples > 0);
    f.fileBytes = st_.ullTotalFileSize;
    f.outputBytes = facts_.riffSize + 8;
  }
  return r;
}

bool CRepairAVI::Run(const ScanSource& input, const fs::path& output, bool thumbnails) {
  st_ = AviScanState{};
  rebuild_.reset();
  survivors_.clear();
  defaultHeaderAt_ = listSpaceAt_ = 0;
  facts_ = AviFacts{};
  patches_.clear();
  indexBuf_.clear();
  indexFailed_ = false;
  shownPercent_ = 0;
  job_->SetPercent(0);

  // The work files lie beside the repaired file.
  const fs::path work = output.parent_path();
  outPath_ = output;
  indexPath_ = work / "index";
  thumbPath_ = work / "$tmp$.bmp";
  thumbnails_ = thumbnails;

  in_.Open(input);
  source_ = &input;
  bool filesOk = out_.Create(outPath_, in_.Size());
  filesOk = index_.Create(indexPath_) && filesOk;
  filesOk = thumb_.Create(thumbPath_) && filesOk;
  const uint8_t indexHead[8] = {'i', 'd', 'x', '1', 0, 0, 0, 0};
  filesOk = index_.Write(indexHead, 8) && filesOk;
  if (!filesOk) return FailureExit();

  st_.ullTotalFileSize = in_.Size();
  if (st_.ullTotalFileSize <= 100) return FailureExit();
  percentDivisor_ = (st_.ullTotalFileSize + 2048) / 100;
  nextPercentPos_ = percentDivisor_;
  Refill(0);

  while (st_.ullScanPos < st_.ullTotalFileSize) {
    if (job_->Stopped()) return CancelExit();
    uint64_t off = st_.ullScanPos - in_.Base();
    if (off >= kWindow || (off + kProbe > kWindow && in_.Base() + kWindow < st_.ullTotalFileSize))
      Refill(st_.ullScanPos);
    switch (ScanOne()) {
      case Next::Scan: break;
      case Next::Fail: return FailureExit();
      case Next::Cancel: return CancelExit();
    }
  }
  return Finish();
}

CRepairAVI::Next CRepairAVI::ScanOne() {
  uint8_t* p = in_.At(st_.ullScanPos);
  switch (p[0]) {
    case 'R':
      if (ReadLE32(p) == RIFF_AVI) return OnRiff(p);
      break;
    case 'A':
      if (ReadLE32(p) == AVI0_AVI) return OnAvi();
      break;
    case 'L':
      if (ReadLE32(p) == LIST_AVI) return OnList(p);
      break;
    case 'J':
      if (ReadLE32(p) == JUNK_AVI) return OnJunk(p);
      break;
    case 'm':
      if (ReadLE32(p) == movi_AVI) return OnMoviCode(p);
      break;
    case 'i':
      // The old index: its code, size and first half-entry are passed; its
      // entries are passed one by one by the stream-chunk handler.
      if (ReadLE32(p) == idx1_AVI) {
        st_.ullScanPos += 16;
        return Next::Scan;
      }
      break;
    case 'd':
    case 'x':
    case 'w':
      if (IsStreamType(ReadLE16(p))) return OnStreamChunk(p, ReadLE16(p));
      break;
    default:
      break;
  }
  Step();
  return Next::Scan;
}

// ---------------------------------------------------------------------------
// Scan position, window, progress, pause

void CRepairAVI::Step() {
  uint64_t pos = st_.ullScanPos + 1;
  uint64_t stop = std::min(stepLimit_, nextPercentPos_);
  if (pos < stop) {
    const uint8_t* b = in_.At(pos);
    const uint8_t* e = b + (stop - pos);
    while (b < e && !kCodeStarts[*b]) ++b;
    pos = stop - uint64_t(e - b);
  }
  st_.ullScanPos = pos;
  if (pos >= nextPercentPos_) Progress(pos);
}

void CRepairAVI::Refill(uint64_t pos) {
  in_.SetBase(pos);
  uint64_t base = in_.Base();
  stepLimit_ = base + kWindow < st_.ullTotalFileSize ? base + kWindow - kProbe : st_.ullTotalFileSize;
  CheckPoint();
}

bool CRepairAVI::CheckPoint() { return !job_->Stopped(); }

void CRepairAVI::Progress(uint64_t processed) {
  uint64_t percent = processed / percentDivisor_;
  nextPercentPos_ = (percent + 1) * percentDivisor_;
  if (int(percent) != shownPercent_) {
    shownPercent_ = int(percent);
    job_->ShowProgress(int(percent));  // the view's progress message 0x800B
  }
}

// ---------------------------------------------------------------------------
// Output helpers

void CRepairAVI::Out(const void* data, size_t len) { out_.Write(data, len); }

void CRepairAVI::OutCode(uint32_t code) {
  uint8_t b[4];
  WriteLE32(b, code);
  Out(b, 4);
}

void CRepairAVI::WriteRiffIfMissing() {
  if (st_.riffWritten) return;
  const uint8_t riff[8] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};  // size set when finished
  Out(riff, 8);
  st_.riffWritten = true;
}

void CRepairAVI::WriteAviIfMissing() {
  if (st_.aviWritten) return;
  OutCode(AVI0_AVI);
  st_.ullRiffSize += 4;
  st_.aviWritten = true;
}

void CRepairAVI::WriteDefaultHeaderList() {
  defaultHeaderAt_ = 8 + st_.ullRiffSize;
  uint8_t h[76] = {};
  WriteLE32(h + 0, LIST_AVI);
  WriteLE32(h + 4, 0);  // set when the output is finished
  WriteLE32(h + 8, hdrl_AVI);
  WriteLE32(h + 12, avih_AVI);
  WriteLE32(h + 16, 56);
  WriteLE32(h + 20, 41666);       // dwMicroSecPerFrame
  WriteLE32(h + 24, 0x00317600);  // dwMaxBytesPerSec
  WriteLE32(h + 28, 0);           // dwPaddingGranularity
  WriteLE32(h + 32, 0x00010010);  // dwFlags
  WriteLE32(h + 36, 0);           // dwTotalFrames
  WriteLE32(h + 40, 0);           // dwInitialFrames
  WriteLE32(h + 44, 2);           // dwStreams
  WriteLE32(h + 48, 0x0009AB00);  // dwSuggestedBufferSize
  WriteLE32(h + 52, 1280);
  WriteLE32(h + 56, 720);
  Out(h, sizeof h);
  st_.ullRiffSize += 76;
  st_.headerListDone = true;
}

// Starts the movi list: the "LIST" code and size found in the input, or a
// zero size when listHeader is null.
void CRepairAVI::StartMoviList(const uint8_t* listHeader) {
  st_.bheaderListSize = st_.ullRiffSize - 12;
  st_.moviStarted = st_.headerStarted = st_.headerListDone = true;
  st_.ullMoviListPos = 8 + st_.ullRiffSize;
  uint8_t h[8] = {'L', 'I', 'S', 'T', 0, 0, 0, 0};
  if (listHeader) std::memcpy(h, listHeader, 8);
  Out(h, 8);
  st_.ullRiffSize += 8;
}

// Writes the "movi" code that opens the stream data.
void CRepairAVI::OpenData() {
  st_.dataStarted = true;
  OutCode(movi_AVI);
  st_.bRelOff = 4;
  st_.ullRiffSize += 4;
  st_.bmoviLISTSize += 4;
}

// No stream list says what the stream chunks are: their lists are rebuilt
// from the chunks when the run ends, in output bytes held here for them.
void CRepairAVI::StartRebuild() {
  rebuild_ = std::make_unique<AviStreamRebuild>();
  for (SurvivingStreamList& l : survivors_) rebuild_->Keep(std::move(l));
  survivors_.clear();
  listSpaceAt_ = 8 + st_.ullRiffSize;
  uint8_t space[AviStreamRebuild::kListSpace] = {};
  WriteLE32(space, JUNK_AVI);
  WriteLE32(space + 4, AviStreamRebuild::kListSpace - 8);
  Out(space, sizeof space);
  st_.ullRiffSize += sizeof space;
}

// The first bytes of a kept chunk's data that the window holds, for the rebuild.
std::span<const uint8_t> CRepairAVI::ChunkData(const uint8_t* data, uint64_t dataPos, uint32_t size) const {
  const uint64_t end = in_.End();
  if (dataPos >= end) return {};
  return {data, size_t(std::min<uint64_t>(size, end - dataPos))};
}

void CRepairAVI::AddIndexEntry(const uint8_t* code, uint32_t offset, uint32_t size) {
  uint8_t e[16];
  std::memcpy(e, code, 4);
  WriteLE32(e + 4, 0x10);  // key frame
  WriteLE32(e + 8, offset);
  WriteLE32(e + 12, size);
  indexBuf_.insert(indexBuf_.end(), e, e + 16);
  st_.padPending = false;
  if (indexBuf_.size() >= (64u << 10)) FlushIndex();
}

bool CRepairAVI::FlushIndex() {
  bool ok = indexBuf_.empty() || index_.Write(indexBuf_.data(), indexBuf_.size());
  indexBuf_.clear();
  if (!ok) indexFailed_ = true;
  return ok;
}

bool CRepairAVI::CopyInput(uint64_t pos, uint64_t n) {
  // The bytes go from the input to the output in the system where it can
  // (the writer gathers chunks that follow one another), in pieces, so that
  // Pause and Cancel are heard during a long chunk.
  constexpr uint64_t kPiece = uint64_t(4) << 20;
  const uint64_t size = in_.Size();
  const uint64_t inInput = pos < size ? std::min(n, size - pos) : 0;
  for (uint64_t done = 0; done < inInput;) {
    const uint64_t piece = std::min(kPiece, inInput - done);
    out_.Copy(*source_, pos + done, piece);
    done += piece;
    Progress(pos + done);
    if (!CheckPoint()) return false;
  }
  // A copy cut short by the end of the input is filled up, so that every
  // size already counted stays true.
  if (inInput < n) out_.WriteZeros(n - inInput);
  return true;
}

bool CRepairAVI::EndsTheFile(uint64_t chunkPos, uint32_t size) const {
  // Its pad byte may be the file's last byte, or missing (the copy adds it).
  const uint64_t end = chunkPos + 8 + uint64_t(size);
  return end == st_.ullTotalFileSize || end + (size & 1) == st_.ullTotalFileSize;
}

bool CRepairAVI::WouldPassLimit(uint64_t adding) const {
  return PassesRiffLimit(st_.ullRiffSize, adding, uint64_t(st_.nVideoChunks) + st_.nAudioChunks + 1, riffLimit_);
}

void CRepairAVI::Patch32(uint8_t* p, uint32_t value) {
  SavedBytes s{p, {}};
  std::memcpy(s.bytes, p, 4);
  patches_.push_back(s);
  WriteLE32(p, value);
}

void CRepairAVI::UndoPatches() {
  for (auto it = patches_.rbegin(); it != patches_.rend(); ++it) std::memcpy(it->at, it->bytes, 4);
  patches_.clear();
}

void CRepairAVI::WriteThumbnail(const uint8_t* p) {
  const uint8_t* end = p + (in_.End() - st_.ullScanPos);
  const uint8_t* start = nullptr;
  for (const uint8_t* q = p; q + 3 <= end; ++q) {
    q = static_cast<const uint8_t*>(std::memchr(q, 0xFF, size_t(end - q)));
    if (!q || q + 3 > end) break;
    if (q[1] == 0xD8 && q[2] == 0xFF) {
      start = q;
      break;
    }
  }
  if (!start) return;
  const uint8_t* stop = end;
  for (const uint8_t* q = start + 2; q + 2 <= end; ++q) {
    q = static_cast<const uint8_t*>(std::memchr(q, 0xFF, size_t(end - q)));
    if (!q || q + 2 > end) break;
    if (q[1] == 0xD9) {
      stop = q + 2;
      break;
    }
  }
  thumb_.Write(start, size_t(stop - start));
}

// ---------------------------------------------------------------------------
// Header handlers

CRepairAVI::Next CRepairAVI::OnRiff(uint8_t* p) {
  if (st_.riffWritten) {
    Step();
    return Next::Scan;
  }
  if (thumbnails_) WriteThumbnail(p);
  facts_.SetCodec(p + 112);
  facts_.microSecPerFrame = ReadLE32(p + 32);
  facts_.microSecPerFrameFound = true;
  st_.riffWritten = true;
  Out(p, 8);
  st_.ullScanPos += 4;
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnAvi() {
  if (st_.aviWritten) {
    Step();
    return Next::Scan;
  }
  WriteRiffIfMissing();
  WriteAviIfMissing();
  st_.ullScanPos += 4;
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnList(uint8_t* p) {
  WriteRiffIfMissing();
  WriteAviIfMissing();
  switch (ReadLE32(p + 8)) {
    case hdrl_AVI: return OnHeaderList(p);
    case strl_AVI: return OnStreamList(p);
    case INFO_AVI: return OnInfoList(p);
    case movi_AVI: return OnMoviList(p);
    default:  // odml and every other list: its bytes are scanned like any others
      Step();
      return Next::Scan;
  }
}

CRepairAVI::Next CRepairAVI::OnHeaderList(uint8_t* p) {
  if (st_.headerListDone) {
    Step();
    return Next::Scan;
  }
  st_.headerListDone = true;
  // Corrections go into the window, so that the bytes written carry them.
  if (ReadLE32(p + 12) != avih_AVI) WriteLE32(p + 12, avih_AVI);
  if (ReadLE32(p + 16) != 56) WriteLE32(p + 16, 56);
  uint32_t usec = ReadLE32(p + 20);
  facts_.microSecPerFrame = usec;
  facts_.microSecPerFrameFound = true;
  if (usec <= 3000) WriteLE32(p + 20, 41666);
  if (ReadLE32(p + 24) == 0) WriteLE32(p + 24, 56);
  if (p[32] != 0x10) p[32] = 0x10;  // dwFlags: only the lowest byte is examined
  if (ReadLE32(p + 40) != 0) WriteLE32(p + 40, 0);
  if (ReadLE32(p + 52) == 0) WriteLE32(p + 52, 320);
  if (ReadLE32(p + 56) == 0) WriteLE32(p + 56, 256);
  st_.mainWidth = ReadLE32(p + 52);
  st_.mainHeight = ReadLE32(p + 56);
  Out(p, 76);
  st_.ullRiffSize += 76;
  st_.ullScanPos += 76;
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnStreamList(uint8_t* p) {
  if (rebuild_) {  // the stream data has begun: its lists are being rebuilt
    Step();
    return Next::Scan;
  }
  uint32_t fccType = ReadLE32(p + 20);
  // A sound list before any picture list: the lists before it were lost.
  // It and the lists after it are kept for the streams they describe, and
  // the rest is rebuilt from the chunks.
  if (!survivors_.empty() || (fccType == auds_AVI && !st_.videoStreamSeen && st_.bNoOfStream == 0))
    return KeepSurvivingList(p);
  if (fccType == auds_AVI && !st_.videoStreamSeen) return Next::Fail;  // audio before any video stream
  st_.bNoOfStream++;
  st_.curVideo = st_.curAudio = false;
  if (fccType == vids_AVI) {
    st_.videoStreamSeen = st_.curVideo = true;
    facts_.SetCodec(p + 24);
  } else if (fccType == auds_AVI) {
    st_.audioStreamSeen = st_.curAudio = true;
  }
  st_.curHandler = ReadLE32(p + 24);
  if (!st_.headerListDone) WriteDefaultHeaderList();
  st_.headerStarted = true;

  if (ReadLE32(p + 12) != strh_AVI) Patch32(p + 12, strh_AVI);
  if (ReadLE32(p + 16) != 56) Patch32(p + 16, 56);
  if (ReadLE32(p + 76) != strf_AVI) {
    UndoPatches();
    return Next::Fail;
  }

  // Offsets below are relative to the list; the window ends at relEnd.
  const uint64_t relEnd = in_.End() - st_.ullScanPos;
  if (st_.curVideo) {
    uint32_t strfSize = ReadLE32(p + 80);
    if (strfSize != 40) {
      uint64_t after = 84 + uint64_t(strfSize);
      if (after >= relEnd || !IsLetter(p[after])) Patch32(p + 80, 40);
    }
    if (ReadLE32(p + 84) != 40) Patch32(p + 84, 40);
    if (ReadLE32(p + 88) < st_.mainWidth) Patch32(p + 88, st_.mainWidth);
    if (ReadLE32(p + 92) < st_.mainHeight) Patch32(p + 92, st_.mainHeight);
    uint32_t planesBits = ReadLE32(p + 96);
    uint16_t planes = uint16_t(planesBits), bits = uint16_t(planesBits >> 16);
    if (planes == 0) planes = 1;
    if (bits == 0) bits = 24;
    if (planesBits != (uint32_t(planes) | (uint32_t(bits) << 16))) Patch32(p + 96, uint32_t(planes) | (uint32_t(bits) << 16));
    const uint32_t handler = st_.curHandler;
    const uint32_t compression = ReadLE32(p + 100);
    if (handler == 0 && compression == 0) {
      UndoPatches();
      return Next::Fail;
    }
    if (handler == mjpg_AVI) {
      if (compression != MJPG_AVI) Patch32(p + 100, MJPG_AVI);
    } else if (handler != 0 && handler != MSVC_AVI && handler != msvc_AVI && handler != DIB0_AVI &&
               compression == 0) {
      Patch32(p + 100, handler);
    }
  }
  if (st_.curAudio) {
    if (ReadLE32(p + 16) != 56) Patch32(p + 16, 56);
    if (ReadLE32(p + 80) != 16) Patch32(p + 80, 16);
  }

  // Find where the list ends: walk its chunks from the format on.
  uint64_t r = 76, end = 0;
  for (;;) {
    uint32_t code = ReadLE32(p + r);
    uint32_t size = ReadLE32(p + r + 4);
    if (code == JUNK_AVI) {
      end = r;
      break;
    }
    uint64_t n = r + 8 + size + (size & 1);
    if (n >= relEnd) {
      end = r;
      break;
    }
    if (IsLetter(p[n])) {
      if (ReadLE32(p + n) == LIST_AVI) {
        end = n;
        break;
      }
      r = n;
      continue;
    }
    if (code != strf_AVI) {
      end = r;
      break;
    }
    if (st_.curVideo && size != 40) Patch32(p + r + 4, 40);
    if (st_.curAudio && size != 16) Patch32(p + r + 4, 16);
    r = r + 8 + size;  // the size as found, not rounded
  }
  Patch32(p + 4, uint32_t(end - 8));
  Out(p, size_t(end));
  UndoPatches();
  st_.ullRiffSize += end;
  // Scanning resumes 8 bytes before the list's end.
  st_.ullScanPos += end - 8;
  Refill(st_.ullScanPos);
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::KeepSurvivingList(uint8_t* p) {
  // "LIST" size "strl" "strh" 56 <header> "strf" size <format>, all in the window.
  const uint64_t relEnd = in_.End() - st_.ullScanPos;
  const uint32_t fccType = ReadLE32(p + 20);
  const bool audio = fccType == auds_AVI;
  const uint32_t strfSize = ReadLE32(p + 80);
  const uint32_t least = audio ? 14 : 40;
  if ((!audio && fccType != vids_AVI) || ReadLE32(p + 12) != strh_AVI || ReadLE32(p + 16) != 56 ||
      ReadLE32(p + 76) != strf_AVI || strfSize < least || strfSize > 4096 || 84 + uint64_t(strfSize) > relEnd ||
      survivors_.size() >= size_t(AviStreamRebuild::kMaxStreams)) {
    Step();
    return Next::Scan;
  }
  SurvivingStreamList l;
  l.audio = audio;
  std::memcpy(l.strh.data(), p + 20, 56);
  l.strf.assign(p + 84, p + 84 + strfSize);
  survivors_.push_back(std::move(l));
  st_.ullScanPos += 84 + uint64_t(strfSize);
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnInfoList(uint8_t* p) {
  if (st_.infoSeen || st_.dataStarted) {
    Step();
    return Next::Scan;
  }
  if (!st_.headerListDone) WriteDefaultHeaderList();
  st_.infoSeen = true;
  const uint64_t pos = st_.ullScanPos;
  const uint64_t size = ReadLE32(p + 4);
  if (pos + size + 8 <= st_.ullTotalFileSize) {
    uint8_t next[4];
    in_.Peek4(pos + size + 8, next);
    uint32_t code = ReadLE32(next);
    if (code == JUNK_AVI || code == LIST_AVI) {
      if (WouldPassLimit(size + 8)) return Next::Fail;
      if (!CopyInput(pos, size + 8)) return Next::Cancel;
      st_.ullRiffSize += size + 8;
      st_.ullScanPos = pos + std::max<uint64_t>(size, 1);
      Refill(st_.ullScanPos);
      return Next::Scan;
    }
  }
  Step();
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnJunk(uint8_t* p) {
  uint64_t size = ReadLE32(p + 4);
  if (st_.ullScanPos + size < st_.ullTotalFileSize) {
    st_.ullScanPos += size + 8;  // the filler is dropped
    return Next::Scan;
  }
  Step();
  return Next::Scan;
}

// ---------------------------------------------------------------------------
// Stream data

CRepairAVI::Next CRepairAVI::OnMoviList(uint8_t* p) {
  if (st_.moviStarted) {
    Step();
    return Next::Scan;
  }
  if (!st_.headerListDone) WriteDefaultHeaderList();
  if (st_.bNoOfStream == 0) StartRebuild();
  StartMoviList(p);
  st_.ullScanPos += 8;  // the scan next meets the "movi" code
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnMoviCode(uint8_t* p) {
  if (st_.dataStarted) {
    Step();
    return Next::Scan;
  }
  st_.bRelOff = 0;
  WriteRiffIfMissing();
  WriteAviIfMissing();
  if (!st_.headerListDone) WriteDefaultHeaderList();
  if (!st_.moviStarted) {
    // Stream data before any stream list or movi list: the lists are rebuilt.
    if (!st_.headerStarted) StartRebuild();
    StartMoviList(nullptr);
  }

  const uint64_t pos = st_.ullScanPos;
  if (!IsDigit(p[4]) || !IsDigit(p[5])) {
    OpenData();
    Step();
    return Next::Scan;
  }
  const uint16_t type = ReadLE16(p + 6);
  if (!IsStreamType(type) || (rebuild_ && !rebuild_->Accepts(p + 4))) {
    OpenData();
    st_.ullScanPos += 4;
    return Next::Scan;
  }
  const uint32_t size = ReadLE32(p + 8);
  const uint64_t S = uint64_t(size) + (size & 1);
  st_.padPending = (size & 1) != 0;
  if (S == 16 && !st_.padPending && ReadLE32(p + 18) == 16) {
    OpenData();
    st_.ullScanPos += 16;
    return Next::Scan;
  }
  // A chunk that ends the file is whole and needs no code after it.
  const bool lastInFile = EndsTheFile(pos + 4, size);
  if (!lastInFile && pos + S + 8 >= st_.ullTotalFileSize) {
    OpenData();
    Step();
    return Next::Scan;
  }
  // The chunk must be followed by another plausible chunk code.
  const uint64_t offset = pos - in_.Base();
  const bool lookAhead = S + 14 >= kWindow - offset;
  uint8_t next[4];
  in_.Peek4(pos + S + 12, next);
  const uint16_t nextType = ReadLE16(next + 2), nextHead = ReadLE16(next);
  const bool accepted = lastInFile || nextType == db_AVI || nextType == wb_AVI || nextType == dc_AVI ||
                        nextHead == id_AVI || nextHead == ix_AVI || (lookAhead && nextType == xx_AVI);
  if (!accepted) {
    OpenData();
    Step();
    return Next::Scan;
  }
  if (WouldPassLimit(S + 12)) return Next::Fail;
  if (rebuild_) rebuild_->Add(p + 4, size, ChunkData(p + 12, pos + 12, size));
  if (type == wb_AVI) st_.nAudioChunks++;
  else st_.nVideoChunks++;
  st_.dataStarted = true;
  AddIndexEntry(p + 4, 4, size);
  st_.bRelOff = 4 + S + 8;
  st_.ullRiffSize += S + 12;
  st_.bmoviLISTSize += 4 + S + 8;
  // "movi" and the whole chunk; the window keeps what it holds.
  if (!CopyInput(pos, S + 12)) return Next::Cancel;
  st_.ullScanPos = pos + S + 12;
  return Next::Scan;
}

CRepairAVI::Next CRepairAVI::OnStreamChunk(uint8_t* p, uint16_t type) {
  const uint64_t pos = st_.ullScanPos;
  const bool audio = type == wb_AVI;
  st_.curAudio = audio;
  st_.curVideo = !audio;
  const bool digits = pos >= 2 && IsDigit(p[-2]) && IsDigit(p[-1]);
  // Without any stream list the streams are rebuilt from their chunks.
  const bool unannounced = st_.bNoOfStream == 0;
  if (!unannounced && ((!audio && !st_.videoStreamSeen) || (audio && !st_.audioStreamSeen))) {
    if (digits) {  // a stream chunk of a kind no stream list announced
      job_->SetPercent(100);
      return Next::Fail;
    }
    Step();
    return Next::Scan;
  }
  if (st_.ullRiffSize >= riffLimit_) return Next::Fail;
  if (!digits || (rebuild_ && !rebuild_->Accepts(p - 2))) {
    Step();
    return Next::Scan;
  }
  const bool first = st_.nVideoChunks == 0 && st_.nAudioChunks == 0;
  if (first && !unannounced) {
    if (!st_.riffWritten || !st_.aviWritten || !st_.headerListDone) return Next::Fail;
    if (!st_.moviStarted) StartMoviList(nullptr);
    if (!st_.dataStarted) OpenData();
  }
  const uint32_t size = ReadLE32(p + 2);
  const uint64_t S = uint64_t(size) + (size & 1);
  st_.padPending = (size & 1) != 0;
  if (S == 16 && !st_.padPending && ReadLE32(p + 18) == 16) {
    // Two consecutive old index entries with the key-frame flag.
    st_.ullScanPos += 16;
    return Next::Scan;
  }
  // A chunk that ends the file is whole and needs no code after it.
  const bool lastInFile = EndsTheFile(pos - 2, size);
  if (!lastInFile && pos + S + 8 >= st_.ullTotalFileSize) {
    Step();
    return Next::Scan;
  }
  uint8_t next[4];
  in_.Peek4(pos + S + 6, next);
  const uint16_t nextType = ReadLE16(next + 2), nextHead = ReadLE16(next);
  const bool accepted = lastInFile || nextHead == ix_AVI || nextHead == id_AVI || nextType == wb_AVI ||
                        nextType == db_AVI || nextType == dc_AVI || nextType == xx_AVI || ReadLE32(next) == JUNK_AVI;
  if (!accepted) {
    Step();
    return Next::Scan;
  }
  if (first && unannounced) {
    // The first chunk of a file without stream lists: what is missing of
    // the file's head is written, with room for the rebuilt lists.
    WriteRiffIfMissing();
    WriteAviIfMissing();
    if (!st_.headerListDone) WriteDefaultHeaderList();
    if (!st_.moviStarted) {
      if (!rebuild_) StartRebuild();
      StartMoviList(nullptr);
    }
    if (!st_.dataStarted) OpenData();
  }
  if (WouldPassLimit(S + 8)) return Next::Fail;
  if (rebuild_) rebuild_->Add(p - 2, size, ChunkData(p + 6, pos + 6, size));
  if (st_.curVideo) st_.nVideoChunks++;
  else st_.nAudioChunks++;
  AddIndexEntry(p - 2, uint32_t(st_.bRelOff), size);
  st_.bRelOff += S + 8;
  st_.ullRiffSize += S + 8;
  st_.bmoviLISTSize += S + 8;
  const uint64_t chunk = pos - 2;
  if (!CopyInput(chunk, S + 8)) return Next::Cancel;
  st_.ullScanPos = chunk + S + 8;
  Refill(st_.ullScanPos);
  Progress(st_.ullScanPos);
  return Next::Scan;
}

// ---------------------------------------------------------------------------
// Finishing and exits

bool CRepairAVI::Finish() {
  // Nothing recognisable: there is no movie to write.
  if (uint64_t(st_.nVideoChunks) + st_.nAudioChunks == 0) return FailureExit();
  // Chunks without stream lists: their lists come from what the chunks hold,
  // and a file whose pictures say nothing recognisable is no repair.
  RebuiltHeaders rebuilt;
  if (rebuild_) {
    rebuilt = rebuild_->Build();
    if (!rebuilt.ok) return FailureExit();
    st_.bNoOfStream = rebuilt.streams;
  }
  FlushIndex();
  out_.Flush();
  OutputFile& f = out_.File();

  // The header region: everything before the movi list, at most one window.
  const uint64_t headerEnd = std::min<uint64_t>(kWindow, st_.ullMoviListPos);
  std::vector<uint8_t> head(size_t(headerEnd), 0);
  int64_t got = f.ReadAt(0, head.data(), head.size());
  const size_t headLen = got > 0 ? size_t(got) : 0;
  // Super-indexes kept inside stream lists become filler chunks.
  for (size_t i = 0; i + 4 <= headLen; ++i) {
    uint32_t code = ReadLE32(head.data() + i);
    if (code == indx_AVI) {
      uint8_t junk[4];
      WriteLE32(junk, JUNK_AVI);
      f.WriteAt(i, junk, 4);
    } else if (code == odml_AVI) {
      break;
    }
  }

  // Append the new index.
  const uint64_t entries = uint64_t(st_.nVideoChunks) + st_.nAudioChunks;
  const uint64_t indexSize = 16 * entries;
  uint8_t b[4];
  WriteLE32(b, uint32_t(indexSize));
  if (!index_.WriteAt(4, b, 4)) indexFailed_ = true;
  std::vector<uint8_t> piece(size_t(std::min<uint64_t>(kWindow, indexSize + 8)));
  uint64_t outPos = out_.Position();
  for (uint64_t done = 0; done < indexSize + 8;) {
    size_t n = size_t(std::min<uint64_t>(kWindow, indexSize + 8 - done));
    if (index_.ReadAt(done, piece.data(), n) != int64_t(n) || !f.WriteAt(outPos + done, piece.data(), n)) {
      indexFailed_ = true;
      break;
    }
    done += n;
    CheckPoint();
  }
  st_.ullRiffSize += indexSize + 8;
  if (st_.ullRiffSize > riffLimit_) return FailureExit();

  auto put = [&f](uint64_t at, uint64_t value) {
    uint8_t v[4];
    WriteLE32(v, uint32_t(value));
    f.WriteAt(at, v, 4);
  };
  put(4, st_.ullRiffSize);
  put(56, st_.bNoOfStream);
  put(16, st_.bheaderListSize);
  put(48, st_.nVideoChunks);
  if (rebuild_) {
    WriteRebuiltLists(f, rebuilt);
  } else {
    if (st_.ullMoviListPos >= 144) put(140, st_.nVideoChunks);
    // The audio stream header's dwLength, found within the header region only.
    for (size_t a = 176; a + 4 <= headLen; ++a) {
      if (ReadLE32(head.data() + a) == auds_AVI) {
        if (a + 36 <= st_.ullMoviListPos) put(a + 32, st_.nAudioChunks);
        break;
      }
    }
  }
  put(st_.ullMoviListPos + 4, st_.bmoviLISTSize);
  f.Truncate(st_.ullRiffSize + 8);

  bytesRead_ = in_.BytesRead();
  in_.Close();
  bool outputOk = out_.Close() && !indexFailed_;
  index_.Close();
  thumb_.Close();
  std::error_code ec;
  fs::remove(indexPath_, ec);
  if (!outputOk) return FailureExit();  // a file we could not write whole is no repair

  facts_.written = true;
  facts_.riffSize = st_.ullRiffSize;
  facts_.videoChunks = st_.nVideoChunks;
  facts_.audioChunks = st_.nAudioChunks;
  if (rebuild_) {
    facts_.headersRebuilt = true;
    facts_.SetCodec(rebuilt.codec);
    facts_.microSecPerFrame = rebuilt.MicroSecPerFrame();
    facts_.microSecPerFrameFound = true;
  }
  return true;
}

void CRepairAVI::WriteRebuiltLists(OutputFile& f, const RebuiltHeaders& h) {
  // The lists go into the space held for them; a filler chunk takes the rest.
  std::vector<uint8_t> space(AviStreamRebuild::kListSpace, 0);
  std::copy(h.lists.begin(), h.lists.end(), space.begin());
  WriteLE32(space.data() + h.lists.size(), JUNK_AVI);
  WriteLE32(space.data() + h.lists.size() + 4, uint32_t(space.size() - h.lists.size() - 8));
  f.WriteAt(listSpaceAt_, space.data(), space.size());
  // The main header written by default learns the frame rate and size.
  if (defaultHeaderAt_ != 0) {
    uint8_t v[4];
    WriteLE32(v, h.MicroSecPerFrame());
    f.WriteAt(defaultHeaderAt_ + 20, v, 4);
    WriteLE32(v, h.width);
    f.WriteAt(defaultHeaderAt_ + 52, v, 4);
    WriteLE32(v, h.height);
    f.WriteAt(defaultHeaderAt_ + 56, v, 4);
  }
}

void CRepairAVI::CloseAndRemoveWorkFiles() {
  if (in_.Size()) bytesRead_ = in_.BytesRead();
  patches_.clear();
  in_.Close();
  out_.Discard();
  out_.Close();
  index_.Close();
  thumb_.Close();
  std::error_code ec;
  for (const fs::path& p : {outPath_, indexPath_, thumbPath_})
    if (!p.empty()) fs::remove(p, ec);
}

bool CRepairAVI::FailureExit() {
  CloseAndRemoveWorkFiles();
  return false;
}

bool CRepairAVI::CancelExit() {
  CloseAndRemoveWorkFiles();
  return true;
}

}  // namespace qv
