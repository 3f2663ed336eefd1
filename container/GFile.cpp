#include "container/GFile.h"

#include <cerrno>
#include <cstring>
#include <new>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "container/CAtomCreationRequest.h"
#include "container/Kinds.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"

namespace qv {

namespace {

// Every type the scan looks for starts with f, w or m: the index of the
// first such byte of data[0, n), or n. Sixteen bytes at a time where the
// processor has the instructions for it.
size_t FirstTypeLetter(const uint8_t* data, size_t n) {
  size_t i = 0;
#ifdef __SSE2__
  const __m128i f = _mm_set1_epi8('f'), w = _mm_set1_epi8('w'), m = _mm_set1_epi8('m');
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, f), _mm_cmpeq_epi8(x, w)), _mm_cmpeq_epi8(x, m));
    const unsigned mask = unsigned(_mm_movemask_epi8(hit));
    if (mask != 0) return i + unsigned(__builtin_ctz(mask));
  }
#endif
  for (; i < n; ++i)
    if (data[i] == 'f' || data[i] == 'w' || data[i] == 'm') return i;
  return n;
}

}  // namespace

GFile::GFile() = default;
GFile::~GFile() = default;

ParseResult GFile::ParseFile(const std::filesystem::path& path, JobContext& job) {
  movie_.reset();
  mdat_.reset();
  ftyp_.reset();
  InputFile file;
  if (!file.Open(path)) return {ParseEnd::FileError, errno != 0 ? errno : EIO};
  return {Scan(file, job) ? ParseEnd::Scanned : ParseEnd::Stopped, 0};
}

void GFile::ParseBuffer(const uint8_t* data, size_t len, JobContext& job) {
  movie_.reset();
  mdat_.reset();
  ftyp_.reset();
  Scan(MemorySource(data, len), job);
}

bool GFile::MoovHeaderTest(const uint8_t* c) const {
  auto firstChild = [](uint32_t t) {
    return t == FourCC("mvhd") || t == FourCC("uuid") || t == FourCC("free") || t == FourCC("udta") ||
           t == FourCC("trak");
  };
  return firstChild(ReadBE32(c + 12)) || firstChild(ReadBE32(c + 20));
}

bool GFile::Scan(const ScanSource& source, JobContext& job) {
  scanSteps_ = 0;
  const uint64_t S = source.Size();
  const uint64_t n = S / kBlockLength + (S % kBlockLength != 0);
  const uint64_t typeLimit = S / 100 * 30;  // ftyp, wide and free must end in the first 30 %
  std::vector<uint8_t> buffer;
  try {
    buffer.resize(kBufferLength);
  } catch (const std::bad_alloc&) {
    return true;
  }
  uint8_t* buf = buffer.data();
  bool mdatSeen = false;
  uint64_t i = 0;
  uint64_t b = 0;
  while (i < n && b < S) {
    if (i == 10 && !mdatSeen && n > 100) {
      // No media data at the front: go on near the end, where a movie
      // written after the media data lies.
      i = n / 100 * 90;
      b = i * kJumpStride;
    }
    if (job.Stopped()) return false;
    std::memset(buf, 0, kBufferLength);
    if (source.ReadAt(b, buf, kBufferLength) < 0) {
      std::memset(buf, 0, kBufferLength);
      if (source.ReadAt(b, buf, kBlockLength) < 0) {
        ++i;  // the same position is tried again
        continue;
      }
    }
    if (job.Stopped()) return false;

    // Every step below moves p forward; a step that would carry the scan
    // past the end of the source (or past 2^64) ends the scan instead, so
    // damaged sizes can neither wrap the position back nor spin in place.
    uint64_t p = 0;
    uint64_t steps = 0;
    while (p < kExaminedLength) {
      // The offsets whose type cannot be one looked for are passed in one go.
      const uint64_t passed = FirstTypeLetter(buf + p + 4, size_t(kExaminedLength - p));
      p += passed;
      steps += passed;
      if (p >= kExaminedLength) break;
      ++steps;
      const uint8_t* c = buf + p;
      const uint32_t size = ReadBE32(c);
      const uint32_t type = ReadBE32(c + 4);
      uint64_t here = 0, end = 0;
      if (__builtin_add_overflow(b, p, &here) || __builtin_add_overflow(here, uint64_t(size), &end)) {
        scanSteps_ += steps;
        return true;  // a position beyond 2^64 is beyond any source
      }
      if (type == FourCC("ftyp")) {
        if (end <= typeLimit && size > 8) {
          ftyp_ = std::make_unique<CFtyp>(size, type, ReadBE32(c + 8));
          p += size;
          continue;
        }
      } else if (type == FourCC("wide") || type == FourCC("free")) {
        if (end <= typeLimit && size > 8) {
          p += size;
          continue;
        }
      } else if (type == FourCC("mdat")) {
        if (end <= S && size != 0) {
          mdat_ = std::make_unique<CMdat>(c, 16, uint32_t(b));
          mdatSeen = true;
          // Media data of more than 4 GiB (64-bit size) is stepped over whole;
          // the record itself keeps 32 bits.
          uint64_t step = mdat_->size == 0 ? (uint64_t(1) << 32) : mdat_->size;
          if (size == 1 && mdat_->size64 > 0xFFFFFFFFull) step = mdat_->size64;
          if (step >= S - here) {
            scanSteps_ += steps;
            return true;  // the media data reaches the end: nothing after it to find
          }
          p += step;
          continue;
        }
      } else if (type == FourCC("moov")) {
        if (MoovHeaderTest(c) && end <= S && size > 8 && size <= kMaxMovieSize) {
          std::vector<uint8_t> atom;
          bool read = false;
          try {
            atom.resize(size);
            read = source.ReadAt(b + p, atom.data(), size) == int64_t(size);
          } catch (const std::bad_alloc&) {
            read = false;
          }
          if (read) {
            std::unique_ptr<CMoov> moov;
            try {
              moov = std::make_unique<CMoov>(atom.data(), atom.size());
            } catch (const std::bad_alloc&) {
              moov.reset();
            }
            movie_ = (moov && moov->TrackCount() > 0) ? std::move(moov) : nullptr;
            p += size - 1;
            break;
          }
        }
      }
      ++p;
    }
    scanSteps_ += steps;
    if (__builtin_add_overflow(b, p, &b)) return true;
    ++i;
  }
  return true;
}

size_t GFile::GetTrackCount() const { return movie_ ? movie_->TrackCount() : 0; }

const CTrak* GFile::FirstCodedVideoTrack(bool requireVideoKind) const {
  if (!movie_) return nullptr;
  for (const auto& t : movie_->tracks) {
    if (requireVideoKind) {
      if (!KindIs(t->kind, VIDEO_TRACK)) continue;
      // The first video track decides.
      bool coded = KindIs(t->coderFormat, AVC1_VIDEO_CODER_FORMAT) || KindIs(t->coderFormat, HVC1_VIDEO_CODER_FORMAT);
      return coded ? t.get() : nullptr;
    }
    if (KindIs(t->coderFormat, AVC1_VIDEO_CODER_FORMAT) || KindIs(t->coderFormat, HVC1_VIDEO_CODER_FORMAT))
      return t.get();
  }
  return nullptr;
}

uint32_t GFile::GetNalLengthSize() const {
  const CTrak* t = FirstCodedVideoTrack(false);
  const CStsd* stsd = t ? t->Stsd() : nullptr;
  return stsd ? stsd->NalLengthSize() : 0;
}

SequenceParameterSetRef GFile::GetSequenceParameterSet() const {
  SequenceParameterSetRef r;
  const CTrak* t = FirstCodedVideoTrack(true);
  const CStsd* stsd = t ? t->Stsd() : nullptr;
  if (!stsd) return r;
  if (KindIs(t->coderFormat, AVC1_VIDEO_CODER_FORMAT)) r.avc = stsd->AvcSequenceParameterSet();
  else r.hevc = stsd->HevcSequenceParameterSet();
  return r;
}

PictureParameterSetRef GFile::GetPictureParameterSet() const {
  PictureParameterSetRef r;
  const CTrak* t = FirstCodedVideoTrack(true);
  const CStsd* stsd = t ? t->Stsd() : nullptr;
  if (!stsd) return r;
  if (KindIs(t->coderFormat, AVC1_VIDEO_CODER_FORMAT)) r.avc = stsd->AvcPictureParameterSet();
  else r.hevc = stsd->HevcPictureParameterSet();
  return r;
}

const CVPS* GFile::GetVideoParameterSet() const {
  const CTrak* t = FirstCodedVideoTrack(true);
  const CStsd* stsd = t ? t->Stsd() : nullptr;
  if (!stsd || !KindIs(t->coderFormat, HVC1_VIDEO_CODER_FORMAT)) return nullptr;
  return stsd->VideoParameterSet();
}

double GFile::GetVideoRate() const { return movie_ ? movie_->GetVideoRate() : 0.0; }
double GFile::GetAudioRate() const { return movie_ ? movie_->GetAudioRate() : 0.0; }
uint32_t GFile::GetVideoTimeScale() const { return movie_ ? movie_->GetVideoTimeScale() : 0; }
uint32_t GFile::GetAudioTimeScale() const { return movie_ ? movie_->GetAudioTimeScale() : 0; }

const std::vector<uint8_t>* GFile::GetAudioDecoderSpecificInfo() const {
  const CTrak* t = movie_ ? movie_->FindTrack(AUDIO_TRACK) : nullptr;
  if (!t || !KindIs(t->coderFormat, MP4A_AUDIO_CODER_FORMAT)) return nullptr;
  const CStsd* stsd = t->Stsd();
  auto holder = stsd ? stsd->AudioDecoderSpecificInfo() : nullptr;
  return holder ? holder->info : nullptr;
}

std::unique_ptr<CMoov> GFile::BuildRepairedMovie(const CAtomCreationRequest& video, const CAtomCreationRequest& audio,
                                                const std::vector<std::unique_ptr<OtherTrackRequest>>* others) {
  if (!movie_) return nullptr;
  return movie_->BuildRepairedMovie(video, audio, others);
}

}  // namespace qv
