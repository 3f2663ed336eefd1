#include "bitstream/AacScan.h"

#include "bitstream/AacSyntax.h"

#include <neaacdec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace qv {
namespace {

// Every decode attempt is handed at most this many bytes.
constexpr uint64_t kWindowBytes = 1024;

// The range as a sliding view: Window(p, w) gives the w bytes at range
// position p, refilling the buffer from the source when they are not all in it.
class RangeReader {
 public:
  RangeReader(const ScanSource& source, uint64_t start, uint64_t count, size_t bufferBytes)
      : source_(source), start_(start), count_(count), buffer_(bufferBytes) {}

  // Null when the source could not be read.
  unsigned char* Window(uint64_t p, uint64_t w) {
    if (p < bufPos_ || p + w > bufPos_ + bufLen_) {
      uint64_t want = std::min<uint64_t>(buffer_.size(), count_ - p);
      int64_t got = source_.ReadAt(start_ + p, buffer_.data(), size_t(want));
      if (got < 0 || uint64_t(got) < w) return nullptr;
      bufPos_ = p;
      bufLen_ = uint64_t(got);
    }
    return buffer_.data() + (p - bufPos_);
  }

 private:
  const ScanSource& source_;
  uint64_t start_, count_;
  std::vector<unsigned char> buffer_;
  uint64_t bufPos_ = 0, bufLen_ = 0;
};

// On "unexpected channel configuration change" the decoder is swapped for a
// fresh one carrying the old one's defaults. Returns true when the swap took
// place (the window is then decoded again with the new decoder).
//
// The fresh decoder is initialised without a buffer. Current libfaad releases
// refuse that (an empty buffer is an error there), which would leave the old
// decoder stuck on the channel layout of some false frame and lose every real
// frame after it; the fresh decoder then starts from the reference's config
// instead, as the scan itself did at the start of the range.
bool SwapDecoder(NeAACDecHandle& decoder, std::vector<unsigned char>& config) {
  NeAACDecConfigurationPtr current = NeAACDecGetCurrentConfiguration(decoder);
  NeAACDecHandle fresh = NeAACDecOpen();
  if (!fresh) return false;
  NeAACDecConfigurationPtr next = NeAACDecGetCurrentConfiguration(fresh);
  if (current && next) {
    if (current->defSampleRate != 0) next->defSampleRate = current->defSampleRate;
    next->defObjectType = current->defObjectType;
    next->outputFormat = current->outputFormat;
    NeAACDecSetConfiguration(fresh, next);
  }
  unsigned long sampleRate = 0;
  unsigned char channels = 0;
  bool ready = NeAACDecInit(fresh, nullptr, 0, &sampleRate, &channels) >= 0;
  if (!ready) ready = NeAACDecInit2(fresh, config.data(), (unsigned long)config.size(), &sampleRate, &channels) == 0;
  if (!ready) {
    NeAACDecClose(fresh);
    if (current) NeAACDecSetConfiguration(decoder, current);
    return false;
  }
  NeAACDecClose(decoder);
  decoder = fresh;
  return true;
}

// What the start of an AudioSpecificConfig says: the object type, whether
// the sampling frequency is given by index, and the channel configuration.
struct ConfigHead {
  unsigned objectType = 0;
  unsigned rateIndex = 0;
  bool indexedRate = true;
  unsigned channelConfiguration = 0;
};

ConfigHead ReadConfigHead(const std::vector<uint8_t>& config) {
  ConfigHead h;
  size_t bit = 0;
  auto read = [&](unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++bit)
      v = (v << 1) | (bit / 8 < config.size() ? (config[bit / 8] >> (7 - bit % 8)) & 1u : 0u);
    return v;
  };
  h.objectType = read(5);
  if (h.objectType == 31) h.objectType = 32 + read(6);
  h.rateIndex = read(4);
  h.indexedRate = h.rateIndex != 15;
  if (!h.indexedRate) read(24);
  h.channelConfiguration = read(4);
  return h;
}

// The config bytes the decoder is set up with. The first two bytes hold the
// object type, the sampling-frequency index and the channel configuration of
// a plain config, and only they are given. Where those do not fit in two
// bytes (a config that signals SBR or parametric stereo explicitly, types 5
// and 29, names the underlying type after them; an escaped object type or
// an explicit sampling frequency pushes the channels past byte 2), two bytes
// would set the decoder up with a type that is not the stream's, or none, and
// no frame would decode: the whole config is given.
std::vector<unsigned char> DecoderSetup(const std::vector<uint8_t>& config) {
  if (config.size() < 2) return {};
  const ConfigHead h = ReadConfigHead(config);
  const bool plain = h.objectType != 5 && h.objectType != 29 && h.objectType < 31 && h.indexedRate;
  return plain ? std::vector<unsigned char>(config.begin(), config.begin() + 2)
               : std::vector<unsigned char>(config.begin(), config.end());
}

}  // namespace

// One decoder that tells whether an AAC frame starts at a position, keeping
// its state from one frame to the next.
class FrameDecoder {
 public:
  explicit FrameDecoder(const std::vector<uint8_t>& config) : config_(DecoderSetup(config)) {
    // Fewer than two config bytes means no config.
    if (config_.empty()) return;
    const ConfigHead head = ReadConfigHead(config);
    zeroMayOpen_ = head.channelConfiguration != 2;
    pceMayOpen_ = head.channelConfiguration == 0;
    asFresh_ = head.objectType == 2 && head.indexedRate &&
               (head.channelConfiguration == 1 || head.channelConfiguration == 2);
    // The reader judges frames of 1024 samples without a core coder: the
    // last three bits of the two config bytes given are zero.
    if (asFresh_ && AacFrameReader::Serves(head.rateIndex, head.channelConfiguration) && (config_[1] & 7) == 0)
      reader_.emplace(head.rateIndex, head.channelConfiguration);
    // Where the reader judges the frames, the decoder is made only once a
    // window leaves the reader unsure: making it costs more than reading
    // many frames, and a scan of a short gap seldom needs it.
    if (!reader_) Open();
  }
  ~FrameDecoder() {
    if (decoder_) NeAACDecClose(decoder_);
  }
  FrameDecoder(const FrameDecoder&) = delete;
  FrameDecoder& operator=(const FrameDecoder&) = delete;

  bool Ready() const { return decoder_ != nullptr || reader_; }

  // Whether this decoder accepts exactly the frames a fresh one would, and
  // takes the same bytes of each. Of the state a decoder carries from frame
  // to frame, the layout of its channel elements is all that plain AAC-LC
  // judges a frame by, and a frame whose layout differs is decoded again by
  // a fresh decoder (FrameAt): the layout decides nothing. The rest (SBR
  // and parametric stereo switched on by a frame, the state of the object
  // types that predict from earlier frames) would; so a decoder stays as
  // fresh only for a plain AAC-LC mono or stereo config and only while
  // every frame it was handed decoded, with the config's channels, without
  // SBR or parametric stereo and without a swap. A failed attempt may have
  // left any of that state half set (where the frame reader judges the
  // windows, a decoder that failed is closed instead: see FrameAt).
  bool AsFresh() const { return asFresh_ && Ready(); }

  // Whether a frame may start at a window that opens with `first`, `second`.
  // A raw frame opens with a syntax element whose id is its first three
  // bits: a stereo frame with a channel pair (id 1), a mono frame, and the
  // layouts that put a centre channel first, with a single channel (id 0),
  // whose instance tag and high gain bit complete a zero byte whenever the
  // frame's global gain is below 128, as it mostly is. Two zero bytes are a
  // stretch of zeros, never a frame worth a decode attempt. A program
  // config element (id 5) describes the channels where the config names
  // none: with a channel configuration it opens no frame (a decoder that
  // honours it would play the frame with the channels it invents).
  bool MayStartWith(unsigned char first, bool hasSecond, unsigned char second) const {
    if ((first >> 5) == 5 && !pceMayOpen_) return false;
    return first != 0 || (zeroMayOpen_ && hasSecond && second != 0);
  }

  // Bytes of the frame at `window` (`w` bytes), 0 when the decoder takes none.
  // A change of channels makes the decoder afresh (it would stay on the
  // channels of a false frame) and the frame is decoded again. With
  // `sameChannels` a frame must then give the configuration's channels:
  // where two sound tracks differ in their channels, or other bytes lie
  // between the frames, that tells the sound's frames apart.
  //
  // With `readSyntax`, a decoder that is as good as fresh first lets the
  // frame reader judge the window: its verdict is the decoder's, and only
  // where it is unsure is the decoder asked. The decoder is then left
  // untouched by what the reader judged, and stays as fresh.
  uint64_t FrameAt(unsigned char* window, uint64_t w, bool sameChannels, bool readSyntax) {
    const bool reading = readSyntax && reader_ && asFresh_;
    if (reading) {
      const AacFrameRead read = reader_->Read(window, size_t(w));
      if (read.verdict == AacFrameRead::Verdict::NotFrame) return 0;
      if (read.verdict == AacFrameRead::Verdict::Frame) {
        // The decoder gives one channel as two, as it gives the channels of
        // both configs the reader serves.
        if (sameChannels && read.channels > 2) return 0;
        return std::min<uint64_t>(read.bytes, w);
      }
    }
    if (!decoder_ && !Open()) return 0;
    NeAACDecFrameInfo info;
    std::memset(&info, 0, sizeof info);
    void* samples = NeAACDecDecode(decoder_, &info, window, (unsigned long)w);
    if (info.error == 21 && SwapDecoder(decoder_, config_)) {
      asFresh_ = false;
      std::memset(&info, 0, sizeof info);
      samples = NeAACDecDecode(decoder_, &info, window, (unsigned long)w);
    }
    if (!samples || info.bytesconsumed == 0) {
      // The failed attempt may have left the decoder's state half set. Where
      // the reader goes on judging, the decoder is closed instead and made
      // anew for the next window the reader is unsure of (seldom: a window
      // of SBR data or of huge escape values), so that it too judges as a
      // fresh one.
      if (reading && asFresh_) {
        NeAACDecClose(decoder_);
        decoder_ = nullptr;
      } else {
        asFresh_ = false;
      }
      return 0;
    }
    if (info.channels != channels_ || info.sbr != NO_SBR || info.ps != 0) asFresh_ = false;
    if (sameChannels && info.channels != channels_) return 0;
    // The decoder never claims more than it was given; keep it so regardless.
    return std::min<uint64_t>(info.bytesconsumed, w);
  }

 private:
  bool Open() {
    decoder_ = NeAACDecOpen();
    if (!decoder_) return false;
    unsigned long sampleRate = 0;
    if (NeAACDecInit2(decoder_, config_.data(), (unsigned long)config_.size(), &sampleRate, &channels_) != 0) {
      NeAACDecClose(decoder_);
      decoder_ = nullptr;
    }
    return decoder_ != nullptr;
  }

  std::vector<unsigned char> config_;
  bool zeroMayOpen_ = false;
  bool pceMayOpen_ = false;
  bool asFresh_ = false;
  // For the configs whose frames it judges as the decoder does.
  std::optional<AacFrameReader> reader_;
  NeAACDecHandle decoder_ = nullptr;
  unsigned char channels_ = 0;
};

AacDecoderKeeper::AacDecoderKeeper() = default;
AacDecoderKeeper::~AacDecoderKeeper() = default;

std::unique_ptr<FrameDecoder> AacDecoderKeeper::Take(const std::vector<uint8_t>& config) {
  if (!decoder_ || config_ != config) return nullptr;
  return std::move(decoder_);
}

void AacDecoderKeeper::Return(std::unique_ptr<FrameDecoder> decoder, const std::vector<uint8_t>& config) {
  if (!decoder || !decoder->AsFresh()) return;
  decoder_ = std::move(decoder);
  if (config_ != config) config_ = config;
}

namespace {

// Bytes of the chunk of `shape` at range position `p`, 0 when none starts
// there. `window` holds `w` bytes of it; `left` bytes remain in the range.
uint64_t ChunkAt(const ChunkShape& shape, const unsigned char* window, uint64_t w, uint64_t left, uint64_t p,
                 RangeReader& reader) {
  switch (shape.form) {
    case ChunkShape::Form::Fixed:
      if (shape.size == 0 || shape.size > left || shape.prefix.size() < 2 || shape.prefix.size() > w) return 0;
      return std::memcmp(window, shape.prefix.data(), shape.prefix.size()) == 0 ? shape.size : 0;
    case ChunkShape::Form::Klv: {
      // Items of 8-byte headers: the key, a type, the size of one value and
      // their count (16 bits); the values padded to 4 bytes.
      if (shape.prefix.size() != 4) return 0;
      uint64_t len = 0;
      while (len + 8 <= left && len + 8 <= shape.size) {
        const unsigned char* h = len + 8 <= w ? window + len : reader.Window(p + len, 8);
        if (!h || std::memcmp(h, shape.prefix.data(), 4) != 0) break;
        const uint64_t body = uint64_t(h[5]) * ((uint64_t(h[6]) << 8) | h[7]);
        const uint64_t item = 8 + ((body + 3) & ~uint64_t(3));
        if (len + item > left || len + item > shape.size) break;
        len += item;
      }
      return len;
    }
    case ChunkShape::Form::Samples: {
      if (shape.size == 0 || shape.prefix.size() < 2 || shape.prefix.size() > shape.size) return 0;
      uint64_t len = 0;
      while (len + shape.size <= left) {
        // The first sample is looked at in the caller's window only: a new
        // read would move the window the caller goes on with.
        const unsigned char* h = len + shape.prefix.size() <= w ? window + len
                                 : len == 0                     ? nullptr
                                                                : reader.Window(p + len, shape.prefix.size());
        if (!h || std::memcmp(h, shape.prefix.data(), shape.prefix.size()) != 0) break;
        len += shape.size;
      }
      return len;
    }
  }
  return 0;
}

}  // namespace

std::vector<AacFrame> ScanAacRange(const ScanSource& source, uint64_t start, uint64_t count,
                                   const std::vector<uint8_t>& decoderConfig, size_t bufferBytes,
                                   const std::function<bool()>& stop, bool endToEnd,
                                   const RangeNeighbours* neighbours, uint64_t maxHole,
                                   AacDecoderKeeper* keeper, bool readSyntax) {
  std::vector<AacFrame> frames;
  // Fewer than two config bytes means no config.
  if (decoderConfig.size() < 2) return frames;
  // Bytes past the end of the source do not exist: no frame may reach into them.
  const uint64_t size = source.Size();
  if (start >= size) return frames;
  count = std::min(count, size - start);
  if (count == 0) return frames;

  std::unique_ptr<FrameDecoder> decoder = keeper ? keeper->Take(decoderConfig) : nullptr;
  if (!decoder) decoder = std::make_unique<FrameDecoder>(decoderConfig);
  if (!decoder->Ready()) return frames;
  struct OtherSound {
    std::unique_ptr<FrameDecoder> decoder;
    const SoundShape* shape;
  };
  std::vector<OtherSound> otherSound;
  if (neighbours)
    for (const SoundShape& shape : neighbours->sound) {
      auto d = std::make_unique<FrameDecoder>(shape.config);
      if (d->Ready()) otherSound.push_back({std::move(d), &shape});
    }
  const uint8_t soundStarts = neighbours ? neighbours->soundStarts : 0xff;
  auto startsLike = [](uint8_t starts, unsigned char first) { return ((starts >> (first >> 5)) & 1) != 0; };
  // Where other tracks' chunks, or bytes nobody describes, lie between the
  // frames, a change of channels marks a frame that is not the sound's.
  const bool strictChannels = neighbours || maxHole > 0;

  // Gaps between pictures are mostly a few hundred bytes: the buffer is no
  // larger than the range.
  RangeReader reader(source, start, count,
                     size_t(std::min<uint64_t>(std::max<size_t>(bufferBytes, 2 * kWindowBytes), count)));
  // Positions tried between two questions to `stop`: well under 100 ms even
  // where every position is a failed decode.
  constexpr uint32_t kPositionsPerCheck = 4096;
  uint32_t sinceCheck = 0;
  uint64_t p = 0;
  uint64_t lastEnd = 0;  // of the last frame or chunk found
  while (p < count) {
    if (stop && ++sinceCheck == kPositionsPerCheck) {
      sinceCheck = 0;
      if (stop()) break;
    }
    uint64_t w = std::min(kWindowBytes, count - p);
    unsigned char* window = reader.Window(p, w);
    if (!window) break;  // read error: keep what was found
    uint64_t used = 0;
    int track = -1;
    // Chunks of other tracks first, then the sound, then a further sound track.
    if (neighbours)
      for (const ChunkShape& shape : neighbours->chunks) {
        used = ChunkAt(shape, window, w, count - p, p, reader);
        if (used > 0) {
          track = shape.track;
          break;
        }
      }
    if (used == 0 && decoder->MayStartWith(window[0], w > 1, w > 1 ? window[1] : 0) &&
        startsLike(soundStarts, window[0]))
      used = decoder->FrameAt(window, w, strictChannels, readSyntax);
    for (size_t i = 0; used == 0 && i < otherSound.size(); ++i)
      if (otherSound[i].decoder->MayStartWith(window[0], w > 1, w > 1 ? window[1] : 0) &&
          startsLike(otherSound[i].shape->starts, window[0])) {
        used = otherSound[i].decoder->FrameAt(window, w, true, readSyntax);
        track = otherSound[i].shape->track;
      }
    if (used > 0) {
      frames.push_back({start + p, used, track});
      p += used;
      lastEnd = p;
    } else {
      if (endToEnd && p + 1 - lastEnd > maxHole) break;
      ++p;
    }
  }
  if (keeper) keeper->Return(std::move(decoder), decoderConfig);
  return frames;
}

}  // namespace qv
