#include "repair_mov/CRepairMOV.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "bitstream/AacScan.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/SPS_265.h"
#include "container/CAtomCreationRequest.h"
#include "container/CSampleToChunkEntery.h"
#include "container/CMoov.h"
#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Memory.h"
#include "repair_mov/MediaWindow.h"
#include "repair_mov/NalSource.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"
#include "workflow/JobView.h"

namespace qv {

namespace {

// A NAL unit of this many bytes or more ends its chain.
constexpr uint64_t kMaxUnitSize = 2200000;
// A chain needs this many units to become a run.
constexpr uint64_t kMinRunUnits = 3;
// The parser is handed this many bytes of a candidate position.
constexpr size_t kNalWindow = 50;
// Read windows of the scan and of the chain walk.
constexpr size_t kWindowBytes = 4 << 20;
// Copy block of the writer.
constexpr size_t kCopyBytes = 4 << 20;

uint64_t LengthPrefix(const uint8_t* p, int lengthSize) {
  uint64_t v = 0;
  for (int i = 0; i < lengthSize; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

CRepairMOV::CRepairMOV() : jobState_(GetJobState()) {}
CRepairMOV::~CRepairMOV() = default;

bool CRepairMOV::CheckPoint() const {
  JobState& js = jobState_;
  if (js.paused.load(std::memory_order_relaxed) != 0)
    PauseGate([&js] { return js.cancelRequested.load(std::memory_order_acquire) != 0; });
  return js.cancelRequested.load(std::memory_order_acquire) != 0;
}

std::string CRepairMOV::SizeText(uint64_t bytes) {
  float mb = float(double(bytes) / 1048576.0);
  char buf[64];
  if (mb >= 1024.0f)
    std::snprintf(buf, sizeof buf, "%0.2f GB", double(mb / 1024.0f));
  else
    std::snprintf(buf, sizeof buf, "%0.2f MB", double(mb));
  return buf;
}

std::vector<uint32_t> CRepairMOV::SyncSamples() const {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < videoSamples_.size(); ++i)
    if (videoSamples_[i].sync) out.push_back(uint32_t(i + 1));
  return out;
}

void CRepairMOV::Analyze() {
  if (CheckPoint()) return;
  JobState& js = GetJobState();
  if (!js.parsedFile) return;
  reference_ = js.parsedFile.get();
  AnalyzeWith(ReadReferenceProfile(*js.parsedFile), js.corruptedPath);
}

uint64_t CRepairMOV::ScanChain(uint64_t position, std::vector<RunSample>& run) {
  const bool hevc = hevc_;
  const int ls = profile_.lengthSize;
  CFrameBoundary boundary(hevc, avcPocType_);
  uint64_t count = 0;
  uint64_t p = position;
  while (true) {
    size_t got = 0;
    const uint8_t* w = (count == 0 ? *scanWindow_ : *chainWindow_).At(p, kNalWindow, got);
    if (got < size_t(ls) + 1) break;
    // Cheap tests first: a unit too large for a chain, or one that runs past
    // the end of the file, ends the chain whatever its header says.
    const uint64_t total = LengthPrefix(w, ls) + uint64_t(ls);
    if (total >= kMaxUnitSize || total > fileSize_ - p) break;
    AcceptedUnit u;
    if (!AcceptUnit(w, got, profile_, hevc, u)) break;
    if (u.totalSize != total || total == 0) break;
    ++count;
    if (CheckPoint()) return 0;
    const NalUnitFacts& f = u.facts;
    const bool picture = IsPictureUnit(hevc, f.type);
    if (boundary.StartsNewSample(f)) {
      RunSample s;
      s.offset = p;
      s.size = total;
      s.firstNalType = f.type;
      run.push_back(s);
    } else {
      // A sample-size table entry has 32 bits: a unit that would make its
      // sample larger ends the chain (only a long chain of units without a
      // picture could get there).
      if (run.back().size + total > UINT32_MAX) {
        --count;
        break;
      }
      run.back().size += total;
    }
    RunSample& cur = run.back();
    if (picture) {
      if (!cur.hasPicture) {
        cur.hasPicture = true;
        cur.picture = f;
      }
      if (IsKeyPictureUnit(hevc, f.type)) cur.key = true;
    }
    p += total;
  }
  return count;
}

void CRepairMOV::RecordAudioChunk(std::vector<CSample>&& samples, uint32_t samplesPerChunk, bool counted) {
  if (samples.empty()) return;
  if (counted) {
    ++audioChunks_;
    if (audioStsc_.empty() || audioStsc_.back()->samplesPerChunk != samplesPerChunk) {
      audioStsc_.push_back(std::make_unique<CSampleToChunkEntery>(uint32_t(audioChunks_), samplesPerChunk, 1u));
      audioStscView_.push_back(audioStsc_.back().get());
    }
  }
  chunks_.push_back(Chunk{false, uint32_t(audioSamples_.size()), uint32_t(samples.size())});
  for (CSample& s : samples) audioSamples_.push_back(s);
}

void CRepairMOV::ScanAudioBefore(uint64_t runOffset) {
  if (videoSamples_.empty()) return;
  const CSample& last = videoSamples_.back();
  const uint64_t prevEnd = last.offset + last.size;
  if (runOffset < prevEnd) return;
  const uint64_t gap = runOffset - prevEnd;
  const std::string& kind = profile_.audioKind;
  if (KindIs(kind, MP4A_AUDIO_CODER_FORMAT)) {
    auto toSamples = [](const std::vector<AacFrame>& frames) {
      std::vector<CSample> out;
      out.reserve(frames.size());
      for (const AacFrame& f : frames) out.emplace_back(CSample::Kind::AAC, f.offset, uint32_t(f.size));
      return out;
    };
    // The audio before the first picture is looked at once, when the second
    // run is found (scanning it again could only find the same nothing).
    if (audioSamples_.empty() && !leadingAudioScanned_) {
      leadingAudioScanned_ = true;
      // The media-data box header, when it is still there, is not audio.
      uint64_t from = 0;
      const uint64_t to = videoSamples_.front().offset;
      {
        std::vector<uint8_t> head(size_t(std::min<uint64_t>(to, 1 << 20)));
        const int64_t n = file_->ReadAt(0, head.data(), head.size());
        for (int64_t i = 4; i + 4 <= n; ++i) {
          if (std::memcmp(head.data() + i, "mdat", 4) != 0) continue;
          const uint32_t boxSize = ReadBE32(head.data() + i - 4);
          from = uint64_t(i) + 4 + (boxSize == 1 ? 8 : 0);
          break;
        }
        if (from > to) from = to;
      }
      // Kept as in a gap between pictures: damage before the first picture
      // gives no false frames and costs no decode attempt at each byte.
      auto samples = toSamples(GapFrames(from, to));
      const uint32_t n = uint32_t(samples.size());
      RecordAudioChunk(std::move(samples), n, true);
    }
    auto samples = toSamples(GapFrames(prevEnd, runOffset));
    const uint32_t n = uint32_t(samples.size());
    RecordAudioChunk(std::move(samples), n, true);
  } else if (KindIs(kind, SOWT_AUDIO_CODER_FORMAT)) {
    // A stretch shorter than one sample frame holds no audio: recording it
    // would make a chunk of zero samples.
    if (gap / 4 == 0) return;
    RecordPcmChunk(prevEnd, gap, uint32_t(std::min<uint64_t>(gap / 4, UINT32_MAX)), true);
  } else if (KindIs(kind, TWOS_AUDIO_CODER_FORMAT)) {
    if (gap == 0) return;
    RecordPcmChunk(prevEnd, gap, 0, false);
  }
}

void CRepairMOV::RecordPcmChunk(uint64_t offset, uint64_t length, uint32_t samplesPerChunk, bool counted) {
  // The stretch is one sample; a stretch beyond the 32 bits of a sample record
  // (hours of PCM between two pictures) is kept as several records of the one
  // chunk, each a whole number of 4-byte sample frames but the last.
  constexpr uint64_t kPiece = UINT32_MAX & ~uint64_t(3);
  std::vector<CSample> pieces;
  for (uint64_t at = 0; at < length; at += kPiece)
    pieces.emplace_back(CSample::Kind::SOWT, offset + at, uint32_t(std::min(kPiece, length - at)));
  RecordAudioChunk(std::move(pieces), samplesPerChunk, counted);
}

std::vector<AacFrame> CRepairMOV::HeadFrames(uint64_t from, uint64_t to, uint64_t& headEnd) const {
  std::vector<AacFrame> frames = ScanAacRange(*file_, from, to - from, profile_.aacConfig, kAacScanBufferBytes,
                                              [this] { return CheckPoint(); }, true);
  headEnd = frames.empty() ? from : frames.back().offset + frames.back().size;
  return frames;
}

std::vector<AacFrame> CRepairMOV::GapFrames(uint64_t from, uint64_t to) const {
  if (cachedGapStart_ == from && cachedGapLength_ == to - from) return cachedGapFrames_;
  const auto stop = [this] { return CheckPoint(); };
  // The frames that follow the picture before the gap without a hole: all
  // of the gap, unless it holds damage.
  uint64_t headEnd = from;
  std::vector<AacFrame> kept = HeadFrames(from, to, headEnd);
  if (headEnd >= to) return kept;
  // Damage: what the decoder would take inside it is dropped, and the
  // frames that lead without a hole to the picture after the gap are kept.
  // They are found by scanning a stretch before that picture: the scan falls
  // into step with real frames within a frame or two, so when the frames
  // found reach back to the stretch's start, there may be more before it and
  // the stretch doubles. Damage of any length costs a few stretches, not a
  // decode attempt at each of its bytes.
  constexpr uint64_t kFirstStretch = 16 * 1024;
  constexpr uint64_t kFallingIntoStep = 4 * 1024;
  std::vector<AacFrame> tail;
  for (uint64_t stretch = kFirstStretch;; stretch *= 2) {
    const uint64_t start = to - headEnd > stretch ? to - stretch : headEnd;
    std::vector<AacFrame> frames =
        ScanAacRange(*file_, start, to - start, profile_.aacConfig, kAacScanBufferBytes, stop);
    size_t first = frames.size();
    uint64_t reach = to;
    while (first > 0 && frames[first - 1].offset + frames[first - 1].size == reach) reach = frames[--first].offset;
    tail.assign(frames.begin() + ptrdiff_t(first), frames.end());
    if (start == headEnd || reach >= start + kFallingIntoStep || CheckPoint()) break;
  }
  kept.insert(kept.end(), tail.begin(), tail.end());
  return kept;
}

bool CRepairMOV::GapIsAudio(uint64_t runOffset) const {
  const CSample& last = videoSamples_.back();
  const uint64_t prevEnd = last.offset + last.size;
  if (runOffset < prevEnd) return false;
  const uint64_t gap = runOffset - prevEnd;
  const std::string& kind = profile_.audioKind;
  if (KindIs(kind, MP4A_AUDIO_CODER_FORMAT)) {
    // The bytes since the last picture must be AAC frames end to end.
    // The scan stops at the first hole: most candidates that fail here are
    // false starts a few bytes into the gap's last frame.
    if (gap == 0) return true;
    if (cachedGapStart_ == prevEnd && cachedGapLength_ == gap) return true;
    uint64_t headEnd = prevEnd;
    std::vector<AacFrame> frames = HeadFrames(prevEnd, runOffset, headEnd);
    if (headEnd != runOffset) return false;
    // The run after the gap is likely taken: its audio is then recorded from
    // these frames without a second scan.
    cachedGapStart_ = prevEnd;
    cachedGapLength_ = gap;
    cachedGapFrames_ = std::move(frames);
    return true;
  }
  if (KindIs(kind, SOWT_AUDIO_CODER_FORMAT) || KindIs(kind, TWOS_AUDIO_CODER_FORMAT)) return gap % 4 == 0;
  return gap == 0 || kind.empty() || true;
}

bool CRepairMOV::ContinuesVideo(const std::vector<RunSample>& run) const {
  // A chain shorter than a run is taken only as the next pictures of the video
  // already found: a writer that interleaves audio after every picture or two
  // leaves chains of one or two units, and their pictures must carry the
  // numbers the pictures before them lead to.
  // Before any video is found, such a chain must begin with a key frame.
  if (run.empty()) return false;
  const RunSample* firstPicture = nullptr;
  for (const RunSample& r : run)
    if (r.hasPicture) {
      firstPicture = &r;
      break;
    }
  if (!firstPicture) return false;
  if (videoSamples_.empty() && !firstPicture->key) return false;

  const bool hevc = hevc_;
  CPictureOrder order = *order_;
  int64_t lastPoc = lastPoc_;
  uint32_t lastPeriod = lastPeriod_;
  int lastFrameNum = lastFrameNum_;
  bool lastWasRef = lastWasRef_;
  for (const RunSample& r : run) {
    if (!r.hasPicture) continue;
    const NalUnitFacts& f = r.picture;
    if (!f.orderRead) return false;
    if (hevc) {
      if (f.firstSliceInPic != 1) return false;
      const PictureOrderEntry e = order.Next(f);
      if (e.period == lastPeriod && (e.poc > lastPoc + 64 || e.poc < lastPoc - 64)) return false;
      lastPoc = e.poc;
      lastPeriod = e.period;
    } else {
      if (f.firstMb != 0) return false;
      if (profile_.pps && f.ppsId != profile_.pps->pic_parameter_set_id) return false;
      const int maxFrameNum = 1 << std::clamp(profile_.sps->log2_max_frame_num_minus4 + 4, 4, 16);
      const int expected = lastWasRef ? (lastFrameNum + 1) % maxFrameNum : lastFrameNum;
      if (f.type == 5 ? f.frameNum != 0 : f.frameNum != expected) return false;
      if (avcPocType_ == 0) {
        // Two pictures of one period never share a count, and neighbours in
        // decoding order lie close together in presentation order.
        const PictureOrderEntry e = order.Next(f);
        if (e.period == lastPeriod && (e.poc == lastPoc || e.poc > lastPoc + 64 || e.poc < lastPoc - 64))
          return false;
        lastPoc = e.poc;
        lastPeriod = e.period;
      }
      lastFrameNum = f.frameNum;
      lastWasRef = f.refIdc != 0;
    }
  }
  // After a stretch that is not audio (damage), only a key frame can take
  // the video up again. (Tested last: it decodes the audio of the gap.)
  if (!videoSamples_.empty() && !firstPicture->key && !GapIsAudio(run.front().offset)) return false;
  return true;
}

bool CRepairMOV::ProcessRun(std::vector<RunSample>& run, uint64_t& next) {
  // A sample is a picture: units after the run's last picture belong to no
  // picture of this run and are looked at again by the search.
  while (!run.empty() && !run.back().hasPicture) run.pop_back();
  if (run.empty()) return false;
  next = run.back().offset + run.back().size;

  ScanAudioBefore(run.front().offset);

  const bool hevc = hevc_;
  ++videoChunks_;
  const uint32_t v = uint32_t(run.size());
  if (videoStsc_.empty() || videoStsc_.back()->samplesPerChunk != v) {
    videoStsc_.push_back(std::make_unique<CSampleToChunkEntery>(uint32_t(videoChunks_), v, 1u));
    videoStscView_.push_back(videoStsc_.back().get());
  }
  chunks_.push_back(Chunk{true, uint32_t(videoSamples_.size()), v});
  for (const RunSample& r : run) {
    CSample s(hevc ? CSample::Kind::HVC1 : CSample::Kind::AVC1, r.offset, uint32_t(r.size));
    s.firstNalType = int8_t(r.firstNalType);
    s.sync = r.key;
    videoSamples_.push_back(s);
    const PictureOrderEntry e = order_->Next(r.picture);
    pictureOrder_.push_back(e);
    lastPoc_ = e.poc;
    lastPeriod_ = e.period;
    lastFrameNum_ = r.picture.frameNum;
    lastWasRef_ = r.picture.refIdc != 0;
  }
  return true;
}

bool CRepairMOV::AnalyzeWith(const ReferenceProfile& profile, const std::filesystem::path& corrupted) {
  Release();
  profile_ = profile;
  JobState& js = GetJobState();
  IJobView& view = CurrentJobView();

  file_ = std::make_unique<InputFile>();
  if (!file_->Open(corrupted)) {
    file_.reset();
    return true;
  }
  fileSize_ = file_->Size();
  hevc_ = profile_.IsHevc();
  if (!profile_.Admitted() || profile_.lengthSize < 1 || profile_.lengthSize > 4) {
    file_.reset();
    return true;
  }
  if (hevc_) {
    order_ = std::make_unique<CPictureOrder>(
        CPictureOrder::ForHevc(profile_.sps265->log2_max_pic_order_cnt_lsb_minus4 + 4));
  } else {
    AvcOrderParams params;
    params.pocType = profile_.sps->pic_order_cnt_type;
    params.log2MaxPocLsb = profile_.sps->log2_max_pic_order_cnt_lsb_minus4 + 4;
    params.log2MaxFrameNum = profile_.sps->log2_max_frame_num_minus4 + 4;
    params.frameMbsOnly = profile_.sps->frame_mbs_only_flag != 0;
    params.offsetForNonRefPic = profile_.sps->offset_for_non_ref_pic;
    params.offsetForTopToBottomField = profile_.sps->offset_for_top_to_bottom_field;
    params.offsetForRefFrame = profile_.sps->offset_for_ref_frame;
    avcPocType_ = params.pocType;
    order_ = std::make_unique<CPictureOrder>(CPictureOrder::ForAvc(params));
  }

  view.SetStatusText(LoadText("IDS_PLEASE_WAIT"));
  js.movPercent.store(0);
  view.SetProgress(0);
  int shown = 1000;

  scanWindow_ = std::make_unique<MediaWindow>(*file_, kWindowBytes);
  chainWindow_ = std::make_unique<MediaWindow>(*file_, kWindowBytes);
  std::vector<RunSample> run;
  uint64_t p = 0;
  uint64_t nextPercentAt = 0;
  bool stopped = false;
  try {
    while (p < fileSize_) {
      if (CheckPoint()) {
        stopped = true;
        break;
      }
      if (p >= nextPercentAt) {
        const int percent = int(uint64_t(p) * 100 / fileSize_);
        js.movPercent.store(percent);
        if (percent != shown) {
          shown = percent;
          view.SetProgress(percent);
        }
        // The next whole percent starts at ceil((percent + 1) * size / 100).
        nextPercentAt = ((uint64_t(percent) + 1) * fileSize_ + 99) / 100;
      }
      run.clear();
      const uint64_t units = ScanChain(p, run);
      if (js.cancelRequested.load() != 0) {
        stopped = true;
        break;
      }
      uint64_t next = p;
      if (units == 0 || (units < kMinRunUnits && !ContinuesVideo(run)) || !ProcessRun(run, next)) {
        ++p;
        continue;
      }
      p = next;
    }
  } catch (...) {
    // What was found so far stays.
  }
  if (!stopped && CheckPoint()) stopped = true;
  scanWindow_.reset();
  chainWindow_.reset();
  if (stopped) {
    file_.reset();
    return false;
  }
  js.movPercent.store(100);
  view.SetProgress(100);

  audioRequest_ = std::make_unique<CAtomCreationRequest>();
  audioRequest_->kind = std::string(AUDIO_REQUEST);
  audioRequest_->sampleToChunk = &audioStscView_;
  videoRequest_ = std::make_unique<CAtomCreationRequest>();
  videoRequest_->kind = std::string(VIDEO_REQUEST);
  videoRequest_->sampleToChunk = &videoStscView_;
  requestsMade_ = true;
  file_.reset();
  return true;
}

void CRepairMOV::ReleaseSampleLists() {
  std::deque<CSample>().swap(videoSamples_);
  std::deque<CSample>().swap(audioSamples_);
  std::deque<Chunk>().swap(chunks_);
  std::vector<PictureOrderEntry>().swap(pictureOrder_);
  ReturnFreedMemory();
}

void CRepairMOV::Release() {
  movie_.reset();
  videoRequest_.reset();
  audioRequest_.reset();
  videoStscView_.clear();
  audioStscView_.clear();
  videoStsc_.clear();
  audioStsc_.clear();
  ReleaseSampleLists();
  videoChunks_ = audioChunks_ = 0;
  leadingAudioScanned_ = false;
  requestsMade_ = false;
  lastPoc_ = 0;
  lastPeriod_ = 0;
  lastFrameNum_ = 0;
  lastWasRef_ = true;
}


void CRepairMOV::Repair(const std::filesystem::path& output, const std::filesystem::path& corrupted) {
  JobState& js = GetJobState();
  OutputFile out;
  if (!out.Create(output)) {
    ReportNothingFound(out);
    return;
  }
  InputFile in;
  const bool opened = in.Open(corrupted);
  const std::string sizeText = SizeText(opened ? in.Size() : 0);
  const bool codecFlag =
      KindIs(CurrentVideoCoderFormat(), HVC1_VIDEO_CODER_FORMAT) || KindIs(CurrentAudioCoderFormat(), MP4A_AUDIO_CODER_FORMAT);
  js.previewParameters =
      output.string() + "$$" + js.corruptedName + "$$" + sizeText + "$$" + (codecFlag ? "1" : "0");
  if (!opened) {
    ReportNothingFound(out);
    Release();
    return;
  }
  if (WriteMediaData(out, in, output)) WriteMovie(out, output);
  in.Close();
  Release();
}

void CRepairMOV::ReportNothingFound(OutputFile& out) {
  JobState& js = GetJobState();
  // A work file that could not be written for lack of room says nothing
  // about the damaged file or the reference.
  js.jobError.store(out.Error());
  if (IsNoSpaceError(out.Error()))
    ShowJobMessage(5, "IDS_ERROR9", "IDS_INFORMATION", MessageButtons::Ok);
  else
    ShowJobMessage(4, "IDS_UNHEALTHY_1", "IDS_INFORMATION", MessageButtons::YesNo);
  js.jobFailed.store(1);
  out.Close();
}

namespace {

// Copies [from, from + len) of `in` to `out` at `to`: in the kernel when it
// can, else through a buffer.
bool CopyRange(const InputFile& in, uint64_t from, OutputFile& out, uint64_t to, uint64_t len,
               std::vector<uint8_t>& buffer) {
  while (len > 0) {
    off_t inOff = off_t(from), outOff = off_t(to);
    const size_t step = size_t(std::min<uint64_t>(len, 1u << 30));
    ssize_t n = ::copy_file_range(in.Fd(), &inOff, out.Fd(), &outOff, step, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && IsNoSpaceError(errno)) {
      out.NoteError(errno);
      return false;
    }
    if (n <= 0) break;
    from += uint64_t(n);
    to += uint64_t(n);
    len -= uint64_t(n);
  }
  while (len > 0) {
    if (buffer.empty()) buffer.resize(kCopyBytes);
    const size_t step = size_t(std::min<uint64_t>(len, buffer.size()));
    const int64_t r = in.ReadAt(from, buffer.data(), step);
    if (r <= 0) return false;
    if (!out.WriteAt(to, buffer.data(), size_t(r))) return false;
    from += uint64_t(r);
    to += uint64_t(r);
    len -= uint64_t(r);
  }
  return true;
}

}  // namespace

bool CRepairMOV::WriteMediaData(OutputFile& out, const InputFile& corrupted, const std::filesystem::path&) {
  JobState& js = GetJobState();
  IJobView& view = CurrentJobView();
  if (CheckPoint()) {
    out.Close();
    return false;
  }
  if (!requestsMade_ || chunks_.empty()) {
    ReportNothingFound(out);
    return false;
  }
  const uint8_t zeros[16] = {};
  if (!out.WriteAt(0, zeros, sizeof zeros)) {
    ReportNothingFound(out);
    return false;
  }
  outputSize_ = sizeof zeros;
  js.outputSize.store(outputSize_);
  view.SetStatusText("Writing audio / video data forks..");
  js.movPercent.store(0);
  int shown = 1000;

  std::vector<uint64_t> videoOffsets, audioOffsets;
  std::vector<uint32_t> videoSizes, audioSizes;
  videoOffsets.reserve(videoChunks_);
  audioOffsets.reserve(size_t(chunks_.size() - videoChunks_));
  videoSizes.reserve(videoSamples_.size());
  audioSizes.reserve(audioSamples_.size());
  std::vector<uint8_t> buffer;
  // Samples that lie back to back in the damaged file are copied as one
  // block, across chunk borders too: where nothing was lost the media data
  // goes over in a few large copies.
  uint64_t blockFrom = 0, blockLen = 0, blockTo = outputSize_;
  auto flush = [&] {
    if (blockLen == 0) return true;
    const bool ok = CopyRange(corrupted, blockFrom, out, blockTo, blockLen, buffer);
    blockTo += blockLen;
    blockLen = 0;
    js.outputSize.store(blockTo);
    return ok;
  };
  for (size_t i = 0; i < chunks_.size(); ++i) {
    if (CheckPoint()) {
      out.Close();
      return false;
    }
    const int percent = int(uint64_t(i) * 100 / chunks_.size());
    if (percent != shown) {
      shown = percent;
      js.movPercent.store(percent);
      view.SetProgress(percent);
    }
    const Chunk& c = chunks_[i];
    const std::deque<CSample>& list = c.video ? videoSamples_ : audioSamples_;
    (c.video ? videoOffsets : audioOffsets).push_back(outputSize_);
    for (uint32_t k = 0; k < c.count; ++k) {
      const CSample& s = list[c.first + k];
      if (s.IsVideo()) videoSizes.push_back(s.size);
      else if (s.kind == CSample::Kind::AAC) audioSizes.push_back(s.size);
      if (blockLen == 0 || blockFrom + blockLen != s.offset) {
        if (!flush()) {
          ReportNothingFound(out);
          return false;
        }
        blockFrom = s.offset;
      }
      blockLen += s.size;
      outputSize_ += s.size;
    }
    // A large block is written before it grows further, so that Pause and
    // Cancel are not held up by one long copy.
    if (blockLen >= kCopyBytes * 16 && !flush()) {
      ReportNothingFound(out);
      return false;
    }
  }
  if (!flush()) {
    ReportNothingFound(out);
    return false;
  }
  if (CheckPoint()) {
    out.Close();
    return false;
  }
  js.movPercent.store(100);
  view.SetProgress(100);

  videoRequest_->chunkOffsets = std::move(videoOffsets);
  videoRequest_->sampleSizes = std::move(videoSizes);
  videoRequest_->timeScale = profile_.videoTimeScale;
  videoRequest_->rate = profile_.videoRate;
  audioRequest_->chunkOffsets = std::move(audioOffsets);
  audioRequest_->sampleSizes = std::move(audioSizes);
  audioRequest_->timeScale = profile_.audioTimeScale;
  audioRequest_->rate = profile_.audioRate;

  // Key frames and the presentation order come from the pictures themselves.
  // A reference without a sync-sample table gives none (every sample is a
  // key frame).
  if (profile_.hasSyncTable) videoRequest_->syncSamples = SyncSamples();
  double d = profile_.videoRate > 0 ? double(profile_.videoTimeScale) / profile_.videoRate : 0;
  int64_t delta = d >= 1 && d < 2147483647.0 ? int64_t(d) : 1;
  int64_t delay = 0;
  const std::vector<int64_t> offsets = CompositionOffsets(pictureOrder_, delay);
  videoRequest_->compositionOffsets.clear();
  for (int64_t o : offsets)
    videoRequest_->compositionOffsets.push_back(int32_t(std::clamp<int64_t>(o * delta, INT32_MIN, INT32_MAX)));
  // Pictures shown in decoding order need no composition offsets; a zero
  // offset for all keeps the reference's table from being copied.
  if (offsets.empty() && profile_.hasCompositionTable)
    videoRequest_->compositionOffsets.assign(videoSamples_.size(), 0);
  videoRequest_->editMediaTime = delay * delta;
  // The requests hold what the movie header needs.
  ReleaseSampleLists();
  return true;
}

}  // namespace qv

namespace qv {

void CRepairMOV::WriteMovie(OutputFile& out, const std::filesystem::path&) {
  JobState& js = GetJobState();
  GFile* reference = reference_ ? reference_ : js.parsedFile.get();
  if (reference) movie_ = reference->BuildRepairedMovie(*videoRequest_, *audioRequest_);
  uint8_t header[16];
  WriteBE32(header, 1);
  std::memcpy(header + 4, "mdat", 4);
  WriteBE64(header + 8, outputSize_);
  const bool headerWritten = out.WriteAt(0, header, sizeof header);
  uint64_t size = outputSize_;
  if (!headerWritten || !movie_ || !movie_->WriteTo(out, &size)) {
    // Without a movie header the file would not play: it is no repair.
    ReportNothingFound(out);
    return;
  }
  outputSize_ = size;
  js.outputSize.store(outputSize_);
  out.Close();
}

}  // namespace qv
