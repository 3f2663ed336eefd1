#include "repair_mov/MediaDataScan.h"

#include <algorithm>
#include <cstring>

#include "bitstream/CNALU.h"
#include "bitstream/CPPS.h"
#include "bitstream/CSPS.h"
#include "bitstream/SPS_265.h"
#include "container/CAtomCreationRequest.h"
#include "container/CSampleToChunkEntery.h"
#include "container/Kinds.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/JobContext.h"
#include "platform/Memory.h"
#include "repair_mov/MediaWindow.h"
#include "repair_mov/NalSource.h"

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

uint64_t LengthPrefix(const uint8_t* p, int lengthSize) {
  uint64_t v = 0;
  for (int i = 0; i < lengthSize; ++i) v = (v << 8) | p[i];
  return v;
}

// The media-data box, when its header is still in the first `limit` bytes
// (at most 1 MiB): where its payload begins, and where it ends when its size
// says so (0 for a box that runs to the end of the file or a size that
// cannot be).
struct MediaDataBox {
  uint64_t payload = 0;
  uint64_t end = 0;
};

MediaDataBox FindMediaDataBox(const ScanSource& file, uint64_t limit) {
  MediaDataBox box;
  if (limit < 8) return box;  // no room for a box header
  std::vector<uint8_t> head(size_t(std::min<uint64_t>(limit, 1 << 20)));
  const int64_t n = file.ReadAt(0, head.data(), head.size());
  for (int64_t i = 4; i + 4 <= n; ++i) {
    if (std::memcmp(head.data() + i, "mdat", 4) != 0) continue;
    const uint64_t start = uint64_t(i) - 4;
    const uint32_t size32 = ReadBE32(head.data() + i - 4);
    box.payload = uint64_t(i) + 4 + (size32 == 1 ? 8 : 0);
    uint64_t size = size32;
    if (size32 == 1) {
      uint8_t large[8];
      size = file.ReadAt(uint64_t(i) + 4, large, 8) == 8 ? ReadBE64(large) : 0;
    }
    if (size >= box.payload - start && size <= UINT64_MAX - start) box.end = start + size;
    break;
  }
  return box;
}

}  // namespace

MediaDataScan::MediaDataScan() = default;
MediaDataScan::~MediaDataScan() = default;

std::vector<uint32_t> MediaDataScan::SyncSamples() const {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < videoSamples_.size(); ++i)
    if (videoSamples_[i].sync) out.push_back(uint32_t(i + 1));
  return out;
}

uint64_t MediaDataScan::LastVideoEnd() const {
  const CSample& last = videoSamples_.back();
  return last.offset + last.size;
}

uint64_t MediaDataScan::NextPossibleUnit(uint64_t position, uint64_t limit) {
  const size_t ls = size_t(profile_.lengthSize);
  // The length prefix and the unit's header bytes.
  const size_t head = ls + (hevc_ ? 2 : 1);
  uint64_t p = position;
  while (p < limit) {
    size_t got = 0;
    const uint8_t* w = scanWindow_->At(p, kNalWindow, got);
    if (got < head) return p;  // the end of the file: ScanChain decides
    // The positions whose first `head` bytes are all in the buffer; the same
    // first tests as ScanChain's.
    const uint64_t end = std::min<uint64_t>(limit, p + (scanWindow_->Held(p) - head + 1));
    const uint8_t* c = w;
    while (p < end) {
      // A 4-byte length whose first byte is not zero is 16 MiB or more: only
      // a zero byte can begin a unit.
      static_assert(kMaxUnitSize < (uint64_t(1) << 24));
      if (ls == 4 && *c != 0) {
        const auto* zero = static_cast<const uint8_t*>(std::memchr(c, 0, size_t(end - p)));
        if (!zero) {
          p = end;
          break;
        }
        p += uint64_t(zero - c);
        c = zero;
      }
      // No unit is 0 bytes long: the positions whose length bytes all lie in
      // a run of zeros are passed at once.
      if (*c == 0) {
        const size_t room = size_t(end - p) + ls - 1;  // held from c
        size_t run = 1;
        for (uint64_t word = 0; run + 8 <= room; run += 8) {
          std::memcpy(&word, c + run, 8);
          if (word != 0) break;
        }
        while (run < room && c[run] == 0) ++run;
        if (run >= ls) {
          p += run - ls + 1;
          c += run - ls + 1;
          continue;
        }
      }
      const uint64_t total = LengthPrefix(c, int(ls)) + ls;
      if (total < kMaxUnitSize && total <= fileSize_ - p && MayBeginUnit(c, int(ls), hevc_)) return p;
      ++p;
      ++c;
    }
  }
  return p;
}

uint64_t MediaDataScan::ScanChain(uint64_t position, std::vector<RunSample>& run) {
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
    if (!AcceptUnit(w, got, profile_, hevc, *file_, p, u)) break;
    if (u.totalSize != total || total == 0) break;
    ++count;
    if (job_->Stopped()) return 0;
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

void MediaDataScan::MarkDamage() {
  resumePending_ = true;
  ++resumptions_;
  // The pictures after the damage are not counted on from those before it.
  order_->MarkDiscontinuity();
}

void MediaDataScan::PushChunk(Chunk c) {
  if (resumePending_) {
    c.resumes = true;
    resumePending_ = false;
  }
  chunks_.push_back(c);
}

void MediaDataScan::RecordAudioChunk(std::vector<CSample>&& samples, uint32_t samplesPerChunk) {
  if (samples.empty()) return;
  ++audioChunks_;
  if (audioStsc_.empty() || audioStsc_.back().samplesPerChunk != samplesPerChunk)
    audioStsc_.emplace_back(uint32_t(audioChunks_), samplesPerChunk, 1u);
  PushChunk(Chunk{false, false, false, uint32_t(audioSamples_.size()), uint32_t(samples.size())});
  for (CSample& s : samples) audioSamples_.push_back(s);
}

std::vector<CSample> MediaDataScan::AacSamples(const std::vector<AacFrame>& frames, size_t from, size_t to) {
  std::vector<CSample> out;
  out.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    if (frames[i].track < 0) out.emplace_back(CSample::Kind::AAC, frames[i].offset, uint32_t(frames[i].size));
    else otherChunks_.push_back({frames[i].track, frames[i].offset, frames[i].size});
  }
  return out;
}

void MediaDataScan::SplitOffOtherChunks(uint64_t& from, uint64_t& to) {
  if (profile_.others.neighbours.chunks.empty()) return;
  uint64_t soundFrom = from, soundTo = to;
  for (const FoundChunk& c :
       SplitPcmStretch(*file_, from, to, profile_.others.neighbours, profile_.pcmFrameBytes, soundFrom, soundTo))
    otherChunks_.push_back(c);
  from = soundFrom;
  to = soundTo;
}

void MediaDataScan::ScanLeadingAudio() {
  // The audio before the first picture is looked at once, when the second
  // run is found or the scan ends (scanning it again could only find the
  // same nothing).
  if (videoSamples_.empty() || !audioSamples_.empty() || leadingAudioScanned_) return;
  leadingAudioScanned_ = true;
  // The media-data box header, when it is still there, is not audio.
  const uint64_t to = videoSamples_.front().offset;
  const MediaDataBox box = FindMediaDataBox(*file_, to);
  const std::string& kind = profile_.audioKind;
  if (KindIs(kind, MP4A_AUDIO_CODER_FORMAT)) {
    const uint64_t from = std::min(box.payload, to);
    // Kept as in a gap between pictures: damage before the first picture
    // gives no false frames and costs no decode attempt at each byte.
    const std::vector<AacFrame> frames = gaps_->GapFrames(from, to);
    auto samples = AacSamples(frames, 0, frames.size());
    const uint32_t n = uint32_t(samples.size());
    RecordAudioChunk(std::move(samples), n);
    if (n > 0) chunks_.back().leading = true;
  } else if (IsPcmKind(kind) && box.payload > 0 && box.payload < to) {
    // Any bytes are PCM to the ear: only where the box header says where
    // the media data begins, and no longer than the reference's sound
    // chunks, is the stretch before the first picture the first sound
    // chunk (a phone writes its sound ahead of the pictures).
    uint64_t from = box.payload, end = to;
    SplitOffOtherChunks(from, end);
    const uint64_t gap = end - from;
    if (gap / profile_.pcmFrameBytes == 0 || gap % profile_.pcmFrameBytes != 0) return;
    if (profile_.pcmChunkBytes == 0 || gap > 2 * profile_.pcmChunkBytes) return;
    RecordPcmChunk(from, gap);
    chunks_.back().leading = true;
  }
}

void MediaDataScan::ScanAudioBefore(uint64_t runOffset, bool picturesContinue) {
  if (videoSamples_.empty()) return;
  const uint64_t prevEnd = LastVideoEnd();
  if (runOffset < prevEnd) return;
  uint64_t gap = runOffset - prevEnd;
  const std::string& kind = profile_.audioKind;
  ScanLeadingAudio();
  if (KindIs(kind, MP4A_AUDIO_CODER_FORMAT)) {
    auto toSamples = [this](const std::vector<AacFrame>& frames, size_t from, size_t to) {
      return AacSamples(frames, from, to);
    };
    // The frames on either side of damage are chunks of their own: the
    // damage took a time nobody knows yet from between them.
    AudioGapScanner::GapSplit split;
    const std::vector<AacFrame> frames = gaps_->GapFrames(prevEnd, runOffset, &split);
    auto head = toSamples(frames, 0, split.head);
    uint32_t n = uint32_t(head.size());
    RecordAudioChunk(std::move(head), n);
    // Pictures that carry on the numbers across more bytes than a few
    // pictures take carry them on by chance: so many bytes stood for time.
    bool continues = picturesContinue;
    if (continues && split.damaged) {
      uint64_t framed = 0;
      for (const AacFrame& f : frames) framed += f.size;
      const uint64_t unexplained = gap - std::min(gap, framed);
      if (unexplained > 2 * videoBytes_ / std::max<uint64_t>(videoSamples_.size(), 1)) continues = false;
    }
    if (split.damaged && !continues) MarkDamage();
    auto tail = toSamples(frames, split.head, frames.size());
    n = uint32_t(tail.size());
    RecordAudioChunk(std::move(tail), n);
  } else if (IsPcmKind(kind)) {
    uint64_t from = prevEnd, to = runOffset;
    SplitOffOtherChunks(from, to);
    gap = to - from;
    // A stretch shorter than one sample frame holds no audio: recording it
    // would make a chunk of zero samples.
    if (gap / profile_.pcmFrameBytes == 0) return;
    // Any bytes are PCM sound to the ear: a stretch much longer than the
    // reference's sound chunks holds more than sound (destroyed bytes, the
    // pictures lost with them), and where the sound in it ends is unknown.
    // It is left out whole, and the time it stood for is measured later.
    if (profile_.pcmChunkBytes > 0 && gap > 2 * profile_.pcmChunkBytes) {
      if (!picturesContinue) MarkDamage();
      return;
    }
    RecordPcmChunk(from, gap);
  }
}

void MediaDataScan::ScanAudioAfterLastPicture() {
  if (videoSamples_.empty()) return;
  ScanLeadingAudio();
  const uint64_t from = LastVideoEnd();
  // Where the media data ends when its box header still says so; past it
  // lies the rest of the file (what is left of a lost movie header, say).
  const MediaDataBox box = FindMediaDataBox(*file_, videoSamples_.front().offset);
  const bool endKnown = box.end > from && box.end <= fileSize_;
  const uint64_t to = endKnown ? box.end : fileSize_;
  if (to <= from) return;
  const std::string& kind = profile_.audioKind;
  if (KindIs(kind, MP4A_AUDIO_CODER_FORMAT)) {
    // Only frames that follow the last picture without a hole: whatever
    // comes after them is not taken for sound.
    uint64_t headEnd = from;
    std::vector<CSample> samples;
    const std::vector<AacFrame> frames = gaps_->HeadFrames(from, to, headEnd);
    samples = AacSamples(frames, 0, frames.size());
    const uint32_t n = uint32_t(samples.size());
    RecordAudioChunk(std::move(samples), n);
  } else if (IsPcmKind(kind) && endKnown) {
    // Any bytes are sound to the ear: only a stretch that ends where the
    // box says the media data ends, and no longer than the sound chunks
    // before it, is the last chunk of sound. A recording cut short ends in
    // a picture cut short, which must not be played as noise.
    uint64_t soundFrom = from, soundTo = to;
    SplitOffOtherChunks(soundFrom, soundTo);
    const uint64_t gap = soundTo - soundFrom;
    if (gap / profile_.pcmFrameBytes == 0) return;
    if (profile_.pcmChunkBytes > 0 && gap > 2 * profile_.pcmChunkBytes) return;
    RecordPcmChunk(soundFrom, gap);
  }
}

void MediaDataScan::RecordPcmChunk(uint64_t offset, uint64_t length) {
  // The stretch is one sample; a stretch beyond the 32 bits of a sample record
  // (hours of PCM between two pictures) is kept as several records of the one
  // chunk, each a whole number of sample frames but the last.
  const uint64_t frameBytes = std::max<uint32_t>(profile_.pcmFrameBytes, 1);
  const uint64_t kPiece = UINT32_MAX / frameBytes * frameBytes;
  std::vector<CSample> pieces;
  for (uint64_t at = 0; at < length; at += kPiece)
    pieces.emplace_back(CSample::Kind::SOWT, offset == CSample::kSilence ? offset : offset + at,
                        uint32_t(std::min(kPiece, length - at)));
  RecordAudioChunk(std::move(pieces), uint32_t(std::min<uint64_t>(length / profile_.pcmFrameBytes, UINT32_MAX)));
}

void MediaDataScan::InsertSilence(size_t before, uint64_t bytes) {
  if (bytes == 0 || before > chunks_.size()) return;
  // Recorded at the end, then moved into place: the list order is the
  // media data's, and the sound's chunks are numbered again below.
  RecordPcmChunk(CSample::kSilence, bytes);
  const Chunk silence = chunks_.back();
  chunks_.pop_back();
  chunks_.insert(chunks_.begin() + ptrdiff_t(before), silence);
  audioStsc_.clear();
  uint32_t number = 0;
  for (const Chunk& c : chunks_) {
    if (c.video) continue;
    ++number;
    uint64_t bytesInChunk = 0;
    for (uint32_t k = 0; k < c.count; ++k) bytesInChunk += audioSamples_[c.first + k].size;
    const uint32_t v = uint32_t(std::min<uint64_t>(bytesInChunk / profile_.pcmFrameBytes, UINT32_MAX));
    if (audioStsc_.empty() || audioStsc_.back().samplesPerChunk != v) audioStsc_.emplace_back(number, v, 1u);
  }
  PointViews();
}

MediaDataScan::Numbering MediaDataScan::NumberingNow() const {
  return Numbering{*order_, lastPoc_, lastPeriod_, lastFrameNum_, lastWasRef_};
}

bool MediaDataScan::NumberingContinues(const std::vector<RunSample>& run) const {
  Numbering state = NumberingNow();
  return NumberingContinues(run, state);
}

bool MediaDataScan::NumberingContinues(const std::vector<RunSample>& run, Numbering& st) const {
  const bool hevc = hevc_;
  for (const RunSample& r : run) {
    if (!r.hasPicture) continue;
    const NalUnitFacts& f = r.picture;
    if (!f.orderRead) return false;
    if (hevc) {
      if (f.firstSliceInPic != 1) return false;
      const PictureOrderEntry e = st.order.Next(f);
      if (e.period == st.lastPeriod && (e.poc > st.lastPoc + 64 || e.poc < st.lastPoc - 64)) return false;
      st.lastPoc = e.poc;
      st.lastPeriod = e.period;
    } else {
      if (f.firstMb != 0) return false;
      if (profile_.pps && f.ppsId != profile_.pps->pic_parameter_set_id) return false;
      const int maxFrameNum = 1 << std::clamp(profile_.sps->log2_max_frame_num_minus4 + 4, 4, 16);
      const int expected = st.lastWasRef ? (st.lastFrameNum + 1) % maxFrameNum : st.lastFrameNum;
      if (f.type == 5 ? f.frameNum != 0 : f.frameNum != expected) return false;
      if (avcPocType_ == 0) {
        // Two pictures of one period never share a count, and neighbours in
        // decoding order lie close together in presentation order.
        const PictureOrderEntry e = st.order.Next(f);
        if (e.period == st.lastPeriod && (e.poc == st.lastPoc || e.poc > st.lastPoc + 64 || e.poc < st.lastPoc - 64))
          return false;
        st.lastPoc = e.poc;
        st.lastPeriod = e.period;
      }
      st.lastFrameNum = f.frameNum;
      st.lastWasRef = f.refIdc != 0;
    }
  }
  return true;
}

void MediaDataScan::TakeUpNumbering(const std::vector<RunSample>& run, Numbering& st) const {
  st.order.MarkDiscontinuity();
  for (const RunSample& r : run) {
    if (!r.hasPicture) continue;
    const PictureOrderEntry e = st.order.Next(r.picture);
    st.lastPoc = e.poc;
    st.lastPeriod = e.period;
    st.lastFrameNum = r.picture.frameNum;
    st.lastWasRef = r.picture.refIdc != 0;
  }
}

bool MediaDataScan::PicturesFollow(const std::vector<RunSample>& run) {
  // The pictures of `run` begin the video anew after damage: what follows
  // them must be the sound between pictures and then a picture that carries
  // on their numbers. Raw bytes that happen to read as a picture are not
  // followed so.
  // Only AAC sound, whose frames are told from other bytes, can show that
  // the recording goes on: after damage among PCM sound the video is taken
  // up at a key picture.
  if (!KindIs(profile_.audioKind, MP4A_AUDIO_CODER_FORMAT)) return false;
  for (const RunSample& r : run) {
    if (!r.hasPicture) continue;
    const NalUnitFacts& f = r.picture;
    if (!f.orderRead) return false;
    if (hevc_ ? f.firstSliceInPic != 1
              : f.firstMb != 0 || (profile_.pps && f.ppsId != profile_.pps->pic_parameter_set_id))
      return false;
  }
  // A position inside the sound that goes on from the last picture is a
  // false start, however its bytes read.
  if (gaps_->InsideSound(LastVideoEnd(), run.front().offset)) return false;
  const uint64_t end = run.back().offset + run.back().size;
  Numbering state = NumberingNow();
  TakeUpNumbering(run, state);
  auto continuesAt = [&](uint64_t at) {
    std::vector<RunSample> next;
    if (ScanChain(at, next) == 0) return false;
    const bool picture = std::any_of(next.begin(), next.end(), [](const RunSample& r) { return r.hasPicture; });
    Numbering st = state;
    return picture && NumberingContinues(next, st);
  };
  constexpr uint64_t kLookAhead = 256 * 1024;
  const uint64_t limit = std::min(fileSize_, end + kLookAhead);
  // The sound begins where the pictures end.
  uint64_t headEnd = end;
  const std::vector<AacFrame> frames = gaps_->HeadFrames(end, limit, headEnd);
  if (!frames.empty() && frames.front().offset != end) return false;
  return continuesAt(headEnd);
}

bool MediaDataScan::ContinuesVideo(const std::vector<RunSample>& run) {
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

  if (videoSamples_.empty()) return NumberingContinues(run);
  // The numbers carry on: the bytes since the last picture must be sound
  // (not damage) unless a key picture takes the video up. (Tested last: it
  // decodes the audio of the gap.)
  if (NumberingContinues(run) && (firstPicture->key || gaps_->GapIsAudio(LastVideoEnd(), run.front().offset)))
    return true;
  // Pictures after damage, whose numbers need not carry on: taken up when
  // the recording is seen to go on from them.
  return PicturesFollow(run);
}

bool MediaDataScan::CutByZeros(const RunSample& picture) const {
  const uint64_t end = picture.offset + picture.size;
  uint8_t after[4];
  if (file_->ReadAt(end, after, 4) != 4 || (after[0] | after[1] | after[2] | after[3]) != 0) return false;
  // The picture's last unit, by the length prefixes of its units.
  const int ls = profile_.lengthSize;
  uint64_t unit = picture.offset;
  for (;;) {
    uint8_t prefix[4];
    if (file_->ReadAt(unit, prefix, size_t(ls)) != ls) return false;
    const uint64_t total = LengthPrefix(prefix, ls) + uint64_t(ls);
    if (total == uint64_t(ls) || unit + total > end) return false;
    if (unit + total == end) break;
    unit += total;
  }
  // Inside a unit three zero bytes never follow one another (the encoder
  // breaks them up): a unit that holds them runs into zeros that are not
  // its own. Its last bytes are read, where a cut unit's zeros lie.
  constexpr uint64_t kTail = 64 * 1024;
  const uint64_t from = std::max(unit + uint64_t(ls), end > kTail ? end - kTail : 0);
  std::vector<uint8_t> bytes(size_t(end - from));
  if (file_->ReadAt(from, bytes.data(), bytes.size()) != int64_t(bytes.size())) return false;
  for (size_t i = 0; i + 2 < bytes.size(); ++i)
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] <= 2) return true;
  return false;
}

bool MediaDataScan::ProcessRun(std::vector<RunSample>& run, uint64_t& next) {
  // A sample is a picture: units after the run's last picture belong to no
  // picture of this run and are looked at again by the search.
  while (!run.empty() && !run.back().hasPicture) run.pop_back();
  if (run.empty()) return false;
  next = run.back().offset + run.back().size;
  // The last picture was cut by a stretch of zeros that its length runs into:
  // it is left out, and the zeros after it are the damage.
  if (CutByZeros(run.back())) {
    run.pop_back();
    while (!run.empty() && !run.back().hasPicture) run.pop_back();
    if (run.empty()) return true;
  }

  // Pictures that carry on the numbers of those before them lost nothing to
  // the bytes between: those were no damage but a chunk nobody describes
  // (a track the reference lacks), and both tracks go on without a break.
  const auto firstPicture = std::find_if(run.begin(), run.end(), [](const RunSample& r) { return r.hasPicture; });
  const bool picturesContinue = !videoSamples_.empty() && !firstPicture->key && NumberingContinues(run);
  // After damage every whole picture is kept, with its bytes and its time,
  // whether or not what it refers to survived: a decoder shows a picture
  // whose reference was lost as it shows one after a camera dropped a
  // frame, and the count of pictures kept is what places those that follow.
  const uint32_t resumptionsBefore = resumptions_;
  ScanAudioBefore(run.front().offset, picturesContinue);
  if (resumptions_ != resumptionsBefore) {
    // Where every picture so far was a reference one frame number on from
    // the last (and a key picture starts the numbers at 0), the frame
    // number of the first picture after the damage tells how many pictures
    // it lies after the last key picture, up to whole turns of the numbers.
    ResumeHint hint;
    const NalUnitFacts& f = firstPicture->picture;
    if (!hevc_ && stepByOne_ && lastWasRef_ && f.orderRead && f.type != 5 && profile_.sps) {
      hint.modulo = uint32_t(1) << std::clamp(profile_.sps->log2_max_frame_num_minus4 + 4, 4, 16);
      hint.residue = uint32_t(f.frameNum) % hint.modulo;
    }
    resumeHints_.push_back(hint);
  }

  const bool hevc = hevc_;
  ++videoChunks_;
  const uint32_t v = uint32_t(run.size());
  if (videoStsc_.empty() || videoStsc_.back().samplesPerChunk != v)
    videoStsc_.emplace_back(uint32_t(videoChunks_), v, 1u);
  PushChunk(Chunk{true, false, false, uint32_t(videoSamples_.size()), v});
  for (const RunSample& r : run) {
    CSample s(hevc ? CSample::Kind::HVC1 : CSample::Kind::AVC1, r.offset, uint32_t(r.size));
    s.firstNalType = int8_t(r.firstNalType);
    s.sync = r.key;
    if (!hevc && r.hasPicture && !videoSamples_.empty() && resumptions_ == resumptionsBefore) {
      const int maxFrameNum = 1 << std::clamp(profile_.sps->log2_max_frame_num_minus4 + 4, 4, 16);
      const bool next = r.picture.type == 5 || r.picture.frameNum == (lastFrameNum_ + 1) % maxFrameNum;
      if (!next || !lastWasRef_ || r.picture.refIdc == 0) stepByOne_ = false;
    }
    videoSamples_.push_back(s);
    videoBytes_ += r.size;
    const PictureOrderEntry e = order_->Next(r.picture);
    // Presented after every picture before the damage, whatever their counts
    // (a count taken up again after lost pictures says nothing of the order).
    pictureOrder_.push_back({e.period + resumptions_, e.poc});
    lastPoc_ = e.poc;
    lastPeriod_ = e.period;
    lastFrameNum_ = r.picture.frameNum;
    lastWasRef_ = r.picture.refIdc != 0;
  }
  return true;
}

bool MediaDataScan::Run(const ReferenceProfile& profile, const ScanSource& file, JobContext& job) {
  Release();
  profile_ = profile;
  job_ = &job;
  file_ = &file;
  fileSize_ = file.Size();
  hevc_ = profile_.IsHevc();
  if (!profile_.Admitted() || profile_.lengthSize < 1 || profile_.lengthSize > 4) return true;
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

  job.SetStatusKey("IDS_PLEASE_WAIT");
  job.ShowProgress(0);
  int shown = 1000;

  scanWindow_ = std::make_unique<MediaWindow>(file, kWindowBytes);
  chainWindow_ = std::make_unique<MediaWindow>(file, kWindowBytes);
  windowed_ = std::make_unique<WindowedSource>(file, *scanWindow_, *chainWindow_);
  file_ = windowed_.get();
  gaps_ = std::make_unique<AudioGapScanner>(*file_, profile_.audioKind, profile_.aacConfig,
                                            profile_.others.neighbours, job, profile_.pcmFrameBytes);
  std::vector<RunSample> run;
  uint64_t p = 0;
  uint64_t nextPercentAt = 0;
  bool stopped = false;
  try {
    while (p < fileSize_) {
      if (job.Stopped()) {
        stopped = true;
        break;
      }
      if (p >= nextPercentAt) {
        const int percent = int(uint64_t(p) * 100 / fileSize_);
        if (percent != shown) {
          shown = percent;
          job.ShowProgress(percent);
        } else {
          job.SetPercent(percent);
        }
        // The next whole percent starts at ceil((percent + 1) * size / 100).
        nextPercentAt = ((uint64_t(percent) + 1) * fileSize_ + 99) / 100;
      }
      const uint64_t possible = NextPossibleUnit(p, std::min(fileSize_, nextPercentAt));
      if (possible != p) {
        p = possible;
        continue;
      }
      run.clear();
      const uint64_t units = ScanChain(p, run);
      if (job.Stopped()) {
        stopped = true;
        break;
      }
      uint64_t next = p;
      if (units == 0 || (units < kMinRunUnits && !ContinuesVideo(run)) || !ProcessRun(run, next)) {
        ++p;
        continue;
      }
      p = next;
      if (chunksAdded_) chunksAdded_();
    }
    if (!stopped) ScanAudioAfterLastPicture();
    if (!stopped && chunksAdded_) chunksAdded_();
  } catch (...) {
    // What was found so far stays.
  }
  if (!stopped && job.Stopped()) stopped = true;
  gaps_.reset();
  file_ = nullptr;
  windowed_.reset();
  scanWindow_.reset();
  chainWindow_.reset();
  if (stopped) return false;
  job.ShowProgress(100);

  PointViews();
  audioRequest_ = std::make_unique<CAtomCreationRequest>();
  audioRequest_->kind = std::string(AUDIO_REQUEST);
  audioRequest_->sampleToChunk = &audioStscView_;
  videoRequest_ = std::make_unique<CAtomCreationRequest>();
  videoRequest_->kind = std::string(VIDEO_REQUEST);
  videoRequest_->sampleToChunk = &videoStscView_;
  return true;
}

void MediaDataScan::PointViews() {
  for (auto [entries, view] : {std::pair{&videoStsc_, &videoStscView_}, std::pair{&audioStsc_, &audioStscView_}}) {
    view->clear();
    view->reserve(entries->size());
    for (CSampleToChunkEntery& e : *entries) view->push_back(&e);
  }
}

void MediaDataScan::ReleaseSampleLists() {
  std::deque<CSample>().swap(videoSamples_);
  std::deque<CSample>().swap(audioSamples_);
  std::deque<Chunk>().swap(chunks_);
  std::deque<FoundChunk>().swap(otherChunks_);
  std::vector<PictureOrderEntry>().swap(pictureOrder_);
  ReturnFreedMemory();
}

void MediaDataScan::Release() {
  videoRequest_.reset();
  audioRequest_.reset();
  videoStscView_.clear();
  audioStscView_.clear();
  videoStsc_.clear();
  audioStsc_.clear();
  ReleaseSampleLists();
  videoChunks_ = audioChunks_ = 0;
  videoBytes_ = 0;
  stepByOne_ = true;
  resumeHints_.clear();
  leadingAudioScanned_ = false;
  resumePending_ = false;
  resumptions_ = 0;
  lastPoc_ = 0;
  lastPeriod_ = 0;
  lastFrameNum_ = 0;
  lastWasRef_ = true;
}

}  // namespace qv
