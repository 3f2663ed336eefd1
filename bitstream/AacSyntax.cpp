#include "bitstream/AacSyntax.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace qv {
namespace {

using Verdict = AacFrameRead::Verdict;

// ---------------------------------------------------------------- bits

// Most-significant-bit-first reader that, like the decoder, reads zeros
// past the bytes it was given and counts them as read.
class Bits {
 public:
  // The last bytes given (up to 8) are copied with zeros behind them, so that
  // a read near or past the end takes 8 bytes from that copy or is all zeros.
  Bits(const uint8_t* data, size_t size)
      : data_(data), size_(size), tailStart_(size >= 8 ? size - 8 : 0) {
    if (size_ > tailStart_) std::memcpy(tail_, data + tailStart_, size_t(size_ - tailStart_));
  }

  // The next k bits (1..25) without moving.
  uint32_t Peek(unsigned k) const { return uint32_t(Word(pos_) >> (64 - k)); }
  // The bits from bit `pos` on, first in the top bit; at least the top
  // kWordBits of them are the stream's.
  static constexpr unsigned kWordBits = 57;
  uint64_t Word(uint64_t pos) const {
    const uint64_t byte = pos >> 3;
    uint64_t v = 0;
    if (byte + 8 <= size_) {
      std::memcpy(&v, data_ + byte, 8);
      v = __builtin_bswap64(v);
    } else if (byte < tailStart_ + 8) {
      std::memcpy(&v, tail_ + (byte - tailStart_), 8);
      v = __builtin_bswap64(v);
    }
    return v << (pos & 7);
  }
  uint32_t Get(unsigned k) {
    if (k == 0) return 0;
    const uint32_t v = Peek(k);
    pos_ += k;
    return v;
  }
  void Skip(uint64_t k) { pos_ += k; }
  void MoveTo(uint64_t pos) { pos_ = pos; }
  void Align() { pos_ = (pos_ + 7) & ~uint64_t(7); }
  uint64_t Position() const { return pos_; }

 private:
  const uint8_t* data_;
  uint64_t size_;
  uint64_t tailStart_;  // where the bytes in tail_ begin
  uint64_t pos_ = 0;
  uint8_t tail_[16] = {};
};

// Bits a codeword takes at most with its sign bits: 19 in the scale factor
// book and in book 3.
constexpr unsigned kLongestCodeword = 20;

// Codewords taken off one load of the bits for as long as it holds the
// longest, instead of a load for each. The reader moves on only when told.
class BitWindow {
 public:
  explicit BitWindow(const Bits& bits) : bits_(&bits), pos_(bits.Position()), word_(bits.Word(pos_)) {}

  // The bits from the window's position on, first in the top bit; at least
  // the top kLongestCodeword of them are the stream's.
  uint64_t Top() {
    if (used_ + kLongestCodeword > Bits::kWordBits) {
      pos_ += used_;
      used_ = 0;
      word_ = bits_->Word(pos_);
    }
    return word_;
  }
  // Passes n bits of Top() (up to kLongestCodeword).
  void Pass(unsigned n) {
    word_ <<= n;
    used_ += n;
  }
  uint64_t Position() const { return pos_ + used_; }

 private:
  const Bits* bits_;
  uint64_t pos_;
  uint64_t word_;
  unsigned used_ = 0;
};

// ---------------------------------------------------------------- bands

// Offsets of the scale factor bands of a long window (1024 lines) and of a
// short window (128 lines), by sampling-frequency index: 96/88.2, 64, 48/44.1,
// 32, 24/22.05, 16/12/11.025 and 8 kHz.
constexpr uint16_t kLong96[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,
                                56,  64,  72,  80,  88,  96,  108, 120, 132, 144, 156, 172, 188, 212,
                                240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024};
constexpr uint16_t kLong64[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  48,  52,  56,  64,
                                72,  80,  88,  100, 112, 124, 140, 156, 172, 192, 216, 240, 268, 304, 344, 384,
                                424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024};
constexpr uint16_t kLong48[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88,
                                96,  108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416,
                                448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024};
constexpr uint16_t kLong32[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  48,  56,  64,  72,  80,  88, 96,
                                108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384, 416, 448,
                                480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960, 992, 1024};
constexpr uint16_t kLong24[] = {0,   4,   8,   12,  16,  20,  24,  28,  32,  36,  40,  44,  52,  60,  68,  76,
                                84,  92,  100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
                                308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};
constexpr uint16_t kLong16[] = {0,   8,   16,  24,  32,  40,  48,  56,  64,  72,  80,  88,  100, 112, 124,
                                136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368,
                                396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};
constexpr uint16_t kLong8[] = {0,   12,  24,  36,  48,  60,  72,  84,  96,  108, 120, 132, 144, 156,
                               172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420,
                               448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024};
constexpr uint16_t kShort96[] = {0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128};
constexpr uint16_t kShort48[] = {0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128};
constexpr uint16_t kShort24[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128};
constexpr uint16_t kShort16[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128};
constexpr uint16_t kShort8[] = {0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128};

struct Bands {
  const uint16_t* offsets;
  unsigned count;  // bands; offsets has count + 1 entries
};
template <size_t N>
constexpr Bands BandsOf(const uint16_t (&t)[N]) {
  return {t, unsigned(N - 1)};
}
constexpr Bands kLongBands[12] = {BandsOf(kLong96), BandsOf(kLong96), BandsOf(kLong64), BandsOf(kLong48),
                                  BandsOf(kLong48), BandsOf(kLong32), BandsOf(kLong24), BandsOf(kLong24),
                                  BandsOf(kLong16), BandsOf(kLong16), BandsOf(kLong16), BandsOf(kLong8)};
constexpr Bands kShortBands[12] = {BandsOf(kShort96), BandsOf(kShort96), BandsOf(kShort96), BandsOf(kShort48),
                                   BandsOf(kShort48), BandsOf(kShort48), BandsOf(kShort24), BandsOf(kShort24),
                                   BandsOf(kShort16), BandsOf(kShort16), BandsOf(kShort16), BandsOf(kShort8)};

// ---------------------------------------------------------------- codebooks

// The standard's Huffman codebooks: codeword and length of each index.
// Scale factors: index 0..120 is the difference + 60.
constexpr uint32_t kSfCodes[121] = {
    0x3ffe8, 0x3ffe6, 0x3ffe7, 0x3ffe5, 0x7fff5, 0x7fff1, 0x7ffed, 0x7fff6, 0x7ffee, 0x7ffef, 0x7fff0, 0x7fffc,
    0x7fffd, 0x7ffff, 0x7fffe, 0x7fff7, 0x7fff8, 0x7fffb, 0x7fff9, 0x3ffe4, 0x7fffa, 0x3ffe3, 0x1ffef, 0x1fff0,
    0x0fff5, 0x1ffee, 0x0fff2, 0x0fff3, 0x0fff4, 0x0fff1, 0x07ff6, 0x07ff7, 0x03ff9, 0x03ff5, 0x03ff7, 0x03ff3,
    0x03ff6, 0x03ff2, 0x01ff7, 0x01ff5, 0x00ff9, 0x00ff7, 0x00ff6, 0x007f9, 0x00ff4, 0x007f8, 0x003f9, 0x003f7,
    0x003f5, 0x001f8, 0x001f7, 0x000fa, 0x000f8, 0x000f6, 0x00079, 0x0003a, 0x00038, 0x0001a, 0x0000b, 0x00004,
    0x00000, 0x0000a, 0x0000c, 0x0001b, 0x00039, 0x0003b, 0x00078, 0x0007a, 0x000f7, 0x000f9, 0x001f6, 0x001f9,
    0x003f4, 0x003f6, 0x003f8, 0x007f5, 0x007f4, 0x007f6, 0x007f7, 0x00ff5, 0x00ff8, 0x01ff4, 0x01ff6, 0x01ff8,
    0x03ff8, 0x03ff4, 0x0fff0, 0x07ff4, 0x0fff6, 0x07ff5, 0x3ffe2, 0x7ffd9, 0x7ffda, 0x7ffdb, 0x7ffdc, 0x7ffdd,
    0x7ffde, 0x7ffd8, 0x7ffd2, 0x7ffd3, 0x7ffd4, 0x7ffd5, 0x7ffd6, 0x7fff2, 0x7ffdf, 0x7ffe7, 0x7ffe8, 0x7ffe9,
    0x7ffea, 0x7ffeb, 0x7ffe6, 0x7ffe0, 0x7ffe1, 0x7ffe2, 0x7ffe3, 0x7ffe4, 0x7ffe5, 0x7ffd7, 0x7ffec, 0x7fff4,
    0x7fff3};
constexpr uint8_t kSfLengths[121] = {
    18, 18, 18, 18, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 18, 19, 18, 17, 17, 16,
    17, 16, 16, 16, 16, 15, 15, 14, 14, 14, 14, 14, 14, 13, 13, 12, 12, 12, 11, 12, 11, 10, 10, 10, 9,
    9,  8,  8,  8,  7,  6,  6,  5,  4,  3,  1,  4,  4,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 10,
    11, 11, 11, 11, 12, 12, 13, 13, 13, 14, 14, 16, 15, 16, 15, 18, 19, 19, 19, 19, 19, 19, 19, 19, 19,
    19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19, 19};

constexpr uint16_t kCodes1[81] = {
    0x7f8, 0x1f1, 0x7fd, 0x3f5, 0x068, 0x3f0, 0x7f7, 0x1ec, 0x7f5, 0x3f1, 0x072, 0x3f4, 0x074, 0x011,
    0x076, 0x1eb, 0x06c, 0x3f6, 0x7fc, 0x1e1, 0x7f1, 0x1f0, 0x061, 0x1f6, 0x7f2, 0x1ea, 0x7fb, 0x1f2,
    0x069, 0x1ed, 0x077, 0x017, 0x06f, 0x1e6, 0x064, 0x1e5, 0x067, 0x015, 0x062, 0x012, 0x000, 0x014,
    0x065, 0x016, 0x06d, 0x1e9, 0x063, 0x1e4, 0x06b, 0x013, 0x071, 0x1e3, 0x070, 0x1f3, 0x7fe, 0x1e7,
    0x7f3, 0x1ef, 0x060, 0x1ee, 0x7f0, 0x1e2, 0x7fa, 0x3f3, 0x06a, 0x1e8, 0x075, 0x010, 0x073, 0x1f4,
    0x06e, 0x3f7, 0x7f6, 0x1e0, 0x7f9, 0x3f2, 0x066, 0x1f5, 0x7ff, 0x1f7, 0x7f4};
constexpr uint8_t kLengths1[81] = {11, 9,  11, 10, 7, 10, 11, 9, 11, 10, 7,  10, 7,  5,  7,  9, 7,  10, 11, 9, 11,
                                   9,  7,  9,  11, 9, 11, 9,  7, 9,  7,  5,  7,  9,  7,  9,  7, 5,  7,  5,  1, 5,
                                   7,  5,  7,  9,  7, 9,  7,  5, 7,  9,  7,  9,  11, 9,  11, 9, 7,  9,  11, 9, 11,
                                   10, 7,  9,  7,  5, 7,  9,  7, 10, 11, 9,  11, 10, 7,  9,  11, 9, 11};

constexpr uint16_t kCodes2[81] = {
    0x1f3, 0x06f, 0x1fd, 0x0eb, 0x023, 0x0ea, 0x1f7, 0x0e8, 0x1fa, 0x0f2, 0x02d, 0x070, 0x020, 0x006,
    0x02b, 0x06e, 0x028, 0x0e9, 0x1f9, 0x066, 0x0f8, 0x0e7, 0x01b, 0x0f1, 0x1f4, 0x06b, 0x1f5, 0x0ec,
    0x02a, 0x06c, 0x02c, 0x00a, 0x027, 0x067, 0x01a, 0x0f5, 0x024, 0x008, 0x01f, 0x009, 0x000, 0x007,
    0x01d, 0x00b, 0x030, 0x0ef, 0x01c, 0x064, 0x01e, 0x00c, 0x029, 0x0f3, 0x02f, 0x0f0, 0x1fc, 0x071,
    0x1f2, 0x0f4, 0x021, 0x0e6, 0x0f7, 0x068, 0x1f8, 0x0ee, 0x022, 0x065, 0x031, 0x002, 0x026, 0x0ed,
    0x025, 0x06a, 0x1fb, 0x072, 0x1fe, 0x069, 0x02e, 0x0f6, 0x1ff, 0x06d, 0x1f6};
constexpr uint8_t kLengths2[81] = {9, 7, 9, 8, 6, 8, 9, 8, 9, 8, 6, 7, 6, 5, 6, 7, 6, 8, 9, 7, 8,
                                   8, 6, 8, 9, 7, 9, 8, 6, 7, 6, 5, 6, 7, 6, 8, 6, 5, 6, 5, 3, 5,
                                   6, 5, 6, 8, 6, 7, 6, 5, 6, 8, 6, 8, 9, 7, 9, 8, 6, 8, 8, 7, 9,
                                   8, 6, 7, 6, 4, 6, 8, 6, 7, 9, 7, 9, 7, 6, 8, 9, 7, 9};

constexpr uint16_t kCodes3[81] = {
    0x0000, 0x0009, 0x00ef, 0x000b, 0x0019, 0x00f0, 0x01eb, 0x01e6, 0x03f2, 0x000a, 0x0035, 0x01ef,
    0x0034, 0x0037, 0x01e9, 0x01ed, 0x01e7, 0x03f3, 0x01ee, 0x03ed, 0x1ffa, 0x01ec, 0x01f2, 0x07f9,
    0x07f8, 0x03f8, 0x0ff8, 0x0008, 0x0038, 0x03f6, 0x0036, 0x0075, 0x03f1, 0x03eb, 0x03ec, 0x0ff4,
    0x0018, 0x0076, 0x07f4, 0x0039, 0x0074, 0x03ef, 0x01f3, 0x01f4, 0x07f6, 0x01e8, 0x03ea, 0x1ffc,
    0x00f2, 0x01f1, 0x0ffb, 0x03f5, 0x07f3, 0x0ffc, 0x00ee, 0x03f7, 0x7ffe, 0x01f0, 0x07f5, 0x7ffd,
    0x1ffb, 0x3ffa, 0xffff, 0x00f1, 0x03f0, 0x3ffc, 0x01ea, 0x03ee, 0x3ffb, 0x0ff6, 0x0ffa, 0x7ffc,
    0x07f2, 0x0ff5, 0xfffe, 0x03f4, 0x07f7, 0x7ffb, 0x0ff7, 0x0ff9, 0x7ffa};
constexpr uint8_t kLengths3[81] = {1,  4,  8,  4,  5,  8,  9,  9,  10, 4,  6,  9,  6,  6,  9,  9,  9,
                                   10, 9,  10, 13, 9,  9,  11, 11, 10, 12, 4,  6,  10, 6,  7,  10, 10,
                                   10, 12, 5,  7,  11, 6,  7,  10, 9,  9,  11, 9,  10, 13, 8,  9,  12,
                                   10, 11, 12, 8,  10, 15, 9,  11, 15, 13, 14, 16, 8,  10, 14, 9,  10,
                                   14, 12, 12, 15, 11, 12, 16, 10, 11, 15, 12, 12, 15};

constexpr uint16_t kCodes4[81] = {
    0x007, 0x016, 0x0f6, 0x018, 0x008, 0x0ef, 0x1ef, 0x0f3, 0x7f8, 0x019, 0x017, 0x0ed, 0x015, 0x001,
    0x0e2, 0x0f0, 0x070, 0x3f0, 0x1ee, 0x0f1, 0x7fa, 0x0ee, 0x0e4, 0x3f2, 0x7f6, 0x3ef, 0x7fd, 0x005,
    0x014, 0x0f2, 0x009, 0x004, 0x0e5, 0x0f4, 0x0e8, 0x3f4, 0x006, 0x002, 0x0e7, 0x003, 0x000, 0x06b,
    0x0e3, 0x069, 0x1f3, 0x0eb, 0x0e6, 0x3f6, 0x06e, 0x06a, 0x1f4, 0x3ec, 0x1f0, 0x3f9, 0x0f5, 0x0ec,
    0x7fb, 0x0ea, 0x06f, 0x3f7, 0x7f9, 0x3f3, 0xfff, 0x0e9, 0x06d, 0x3f8, 0x06c, 0x068, 0x1f5, 0x3ee,
    0x1f2, 0x7f4, 0x7f7, 0x3f1, 0xffe, 0x3ed, 0x1f1, 0x7f5, 0x7fe, 0x3f5, 0x7fc};
constexpr uint8_t kLengths4[81] = {4,  5,  8,  5,  4,  8,  9,  8,  11, 5,  5,  8,  5,  4, 8, 8,  7,
                                   10, 9,  8,  11, 8,  8,  10, 11, 10, 11, 4,  5,  8,  4, 4, 8,  8,
                                   8,  10, 4,  4,  8,  4,  4,  7,  8,  7,  9,  8,  8,  10, 7, 7,  9,
                                   10, 9,  10, 8,  8,  11, 8,  7,  10, 11, 10, 12, 8,  7, 10, 7, 7,
                                   9,  10, 9,  11, 11, 10, 12, 10, 9,  11, 11, 10, 11};

constexpr uint16_t kCodes5[81] = {
    0x1fff, 0x0ff7, 0x07f4, 0x07e8, 0x03f1, 0x07ee, 0x07f9, 0x0ff8, 0x1ffd, 0x0ffd, 0x07f1, 0x03e8,
    0x01e8, 0x00f0, 0x01ec, 0x03ee, 0x07f2, 0x0ffa, 0x0ff4, 0x03ef, 0x01f2, 0x00e8, 0x0070, 0x00ec,
    0x01f0, 0x03ea, 0x07f3, 0x07eb, 0x01eb, 0x00ea, 0x001a, 0x0008, 0x0019, 0x00ee, 0x01ef, 0x07ed,
    0x03f0, 0x00f2, 0x0073, 0x000b, 0x0000, 0x000a, 0x0071, 0x00f3, 0x07e9, 0x07ef, 0x01ee, 0x00ef,
    0x0018, 0x0009, 0x001b, 0x00eb, 0x01e9, 0x07ec, 0x07f6, 0x03eb, 0x01f3, 0x00ed, 0x0072, 0x00e9,
    0x01f1, 0x03ed, 0x07f7, 0x0ff6, 0x07f0, 0x03e9, 0x01ed, 0x00f1, 0x01ea, 0x03ec, 0x07f8, 0x0ff9,
    0x1ffc, 0x0ffc, 0x0ff5, 0x07ea, 0x03f3, 0x03f2, 0x07f5, 0x0ffb, 0x1ffe};
constexpr uint8_t kLengths5[81] = {13, 12, 11, 11, 10, 11, 11, 12, 13, 12, 11, 10, 9,  8,  9,  10, 11,
                                   12, 12, 10, 9,  8,  7,  8,  9,  10, 11, 11, 9,  8,  5,  4,  5,  8,
                                   9,  11, 10, 8,  7,  4,  1,  4,  7,  8,  11, 11, 9,  8,  5,  4,  5,
                                   8,  9,  11, 11, 10, 9,  8,  7,  8,  9,  10, 11, 12, 11, 10, 9,  8,
                                   9,  10, 11, 12, 13, 12, 12, 11, 10, 10, 11, 12, 13};

constexpr uint16_t kCodes6[81] = {
    0x7fe, 0x3fd, 0x1f1, 0x1eb, 0x1f4, 0x1ea, 0x1f0, 0x3fc, 0x7fd, 0x3f6, 0x1e5, 0x0ea, 0x06c, 0x071,
    0x068, 0x0f0, 0x1e6, 0x3f7, 0x1f3, 0x0ef, 0x032, 0x027, 0x028, 0x026, 0x031, 0x0eb, 0x1f7, 0x1e8,
    0x06f, 0x02e, 0x008, 0x004, 0x006, 0x029, 0x06b, 0x1ee, 0x1ef, 0x072, 0x02d, 0x002, 0x000, 0x003,
    0x02f, 0x073, 0x1fa, 0x1e7, 0x06e, 0x02b, 0x007, 0x001, 0x005, 0x02c, 0x06d, 0x1ec, 0x1f9, 0x0ee,
    0x030, 0x024, 0x02a, 0x025, 0x033, 0x0ec, 0x1f2, 0x3f8, 0x1e4, 0x0ed, 0x06a, 0x070, 0x069, 0x074,
    0x0f1, 0x3fa, 0x7ff, 0x3f9, 0x1f6, 0x1ed, 0x1f8, 0x1e9, 0x1f5, 0x3fb, 0x7fc};
constexpr uint8_t kLengths6[81] = {11, 10, 9, 9, 9, 9, 9,  10, 11, 10, 9, 8, 7, 7, 7, 8, 9, 10, 9, 8, 6,
                                   6,  6,  6, 6, 8, 9, 9,  7,  6,  4,  4, 4, 6, 7, 9, 9, 7, 6,  4, 4, 4,
                                   6,  7,  9, 9, 7, 6, 4,  4,  4,  6,  7, 9, 9, 8, 6, 6, 6, 6,  6, 8, 9,
                                   10, 9,  8, 7, 7, 7, 7,  8,  10, 11, 10, 9, 9, 9, 9, 9, 10, 11};

constexpr uint16_t kCodes7[64] = {
    0x000, 0x005, 0x037, 0x074, 0x0f2, 0x1eb, 0x3ed, 0x7f7, 0x004, 0x00c, 0x035, 0x071, 0x0ec,
    0x0ee, 0x1ee, 0x1f5, 0x036, 0x034, 0x072, 0x0ea, 0x0f1, 0x1e9, 0x1f3, 0x3f5, 0x073, 0x070,
    0x0eb, 0x0f0, 0x1f1, 0x1f0, 0x3ec, 0x3fa, 0x0f3, 0x0ed, 0x1e8, 0x1ef, 0x3ef, 0x3f1, 0x3f9,
    0x7fb, 0x1ed, 0x0ef, 0x1ea, 0x1f2, 0x3f3, 0x3f8, 0x7f9, 0x7fc, 0x3ee, 0x1ec, 0x1f4, 0x3f4,
    0x3f7, 0x7f8, 0xffd, 0xffe, 0x7f6, 0x3f0, 0x3f2, 0x3f6, 0x7fa, 0x7fd, 0xffc, 0xfff};
constexpr uint8_t kLengths7[64] = {1,  3, 6, 7,  8,  9,  10, 11, 3,  4,  6,  7,  8,  8,  9,  9,
                                   6,  6, 7, 8,  8,  9,  9,  10, 7,  7,  8,  8,  9,  9,  10, 10,
                                   8,  8, 9, 9,  10, 10, 10, 11, 9,  8,  9,  9,  10, 10, 11, 11,
                                   10, 9, 9, 10, 10, 11, 12, 12, 11, 10, 10, 10, 11, 11, 12, 12};

constexpr uint16_t kCodes8[64] = {
    0x00e, 0x005, 0x010, 0x030, 0x06f, 0x0f1, 0x1fa, 0x3fe, 0x003, 0x000, 0x004, 0x012, 0x02c,
    0x06a, 0x075, 0x0f8, 0x00f, 0x002, 0x006, 0x014, 0x02e, 0x069, 0x072, 0x0f5, 0x02f, 0x011,
    0x013, 0x02a, 0x032, 0x06c, 0x0ec, 0x0fa, 0x071, 0x02b, 0x02d, 0x031, 0x06d, 0x070, 0x0f2,
    0x1f9, 0x0ef, 0x068, 0x033, 0x06b, 0x06e, 0x0ee, 0x0f9, 0x3fc, 0x1f8, 0x074, 0x073, 0x0ed,
    0x0f0, 0x0f6, 0x1f6, 0x1fd, 0x3fd, 0x0f3, 0x0f4, 0x0f7, 0x1f7, 0x1fb, 0x1fc, 0x3ff};
constexpr uint8_t kLengths8[64] = {5, 4, 5, 6, 7, 8, 9, 10, 4, 3, 4, 5, 6, 7, 7, 8, 5,  4, 4, 5, 6, 7,
                                   7, 8, 6, 5, 5, 6, 6, 7,  8, 8, 7, 6, 6, 6, 7, 7, 8,  9, 8, 7, 6, 7,
                                   7, 8, 8, 10, 9, 7, 7, 8, 8, 8, 9, 9, 10, 8, 8, 8, 9, 9, 9, 10};

constexpr uint16_t kCodes9[169] = {
    0x0000, 0x0005, 0x0037, 0x00e7, 0x01de, 0x03ce, 0x03d9, 0x07c8, 0x07cd, 0x0fc8, 0x0fdd, 0x1fe4, 0x1fec,
    0x0004, 0x000c, 0x0035, 0x0072, 0x00ea, 0x00ed, 0x01e2, 0x03d1, 0x03d3, 0x03e0, 0x07d8, 0x0fcf, 0x0fd5,
    0x0036, 0x0034, 0x0071, 0x00e8, 0x00ec, 0x01e1, 0x03cf, 0x03dd, 0x03db, 0x07d0, 0x0fc7, 0x0fd4, 0x0fe4,
    0x00e6, 0x0070, 0x00e9, 0x01dd, 0x01e3, 0x03d2, 0x03dc, 0x07cc, 0x07ca, 0x07de, 0x0fd8, 0x0fea, 0x1fdb,
    0x01df, 0x00eb, 0x01dc, 0x01e6, 0x03d5, 0x03de, 0x07cb, 0x07dd, 0x07dc, 0x0fcd, 0x0fe2, 0x0fe7, 0x1fe1,
    0x03d0, 0x01e0, 0x01e4, 0x03d6, 0x07c5, 0x07d1, 0x07db, 0x0fd2, 0x07e0, 0x0fd9, 0x0feb, 0x1fe3, 0x1fe9,
    0x07c4, 0x01e5, 0x03d7, 0x07c6, 0x07cf, 0x07da, 0x0fcb, 0x0fda, 0x0fe3, 0x0fe9, 0x1fe6, 0x1ff3, 0x1ff7,
    0x07d3, 0x03d8, 0x03e1, 0x07d4, 0x07d9, 0x0fd3, 0x0fde, 0x1fdd, 0x1fd9, 0x1fe2, 0x1fea, 0x1ff1, 0x1ff6,
    0x07d2, 0x03d4, 0x03da, 0x07c7, 0x07d7, 0x07e2, 0x0fce, 0x0fdb, 0x1fd8, 0x1fee, 0x3ff0, 0x1ff4, 0x3ff2,
    0x07e1, 0x03df, 0x07c9, 0x07d6, 0x0fca, 0x0fd0, 0x0fe5, 0x0fe6, 0x1feb, 0x1fef, 0x3ff3, 0x3ff4, 0x3ff5,
    0x0fe0, 0x07ce, 0x07d5, 0x0fc6, 0x0fd1, 0x0fe1, 0x1fe0, 0x1fe8, 0x1ff0, 0x3ff1, 0x3ff8, 0x3ff6, 0x7ffc,
    0x0fe8, 0x07df, 0x0fc9, 0x0fd7, 0x0fdc, 0x1fdc, 0x1fdf, 0x1fed, 0x1ff5, 0x3ff9, 0x3ffb, 0x7ffd, 0x7ffe,
    0x1fe7, 0x0fcc, 0x0fd6, 0x0fdf, 0x1fde, 0x1fda, 0x1fe5, 0x1ff2, 0x3ffa, 0x3ff7, 0x3ffc, 0x3ffd, 0x7fff};
constexpr uint8_t kLengths9[169] = {
    1,  3,  6,  8,  9,  10, 10, 11, 11, 12, 12, 13, 13, 3,  4,  6,  7,  8,  8,  9,  10, 10, 10, 11, 12,
    12, 6,  6,  7,  8,  8,  9,  10, 10, 10, 11, 12, 12, 12, 8,  7,  8,  9,  9,  10, 10, 11, 11, 11, 12,
    12, 13, 9,  8,  9,  9,  10, 10, 11, 11, 11, 12, 12, 12, 13, 10, 9,  9,  10, 11, 11, 11, 12, 11, 12,
    12, 13, 13, 11, 9,  10, 11, 11, 11, 12, 12, 12, 12, 13, 13, 13, 11, 10, 10, 11, 11, 12, 12, 13, 13,
    13, 13, 13, 13, 11, 10, 10, 11, 11, 11, 12, 12, 13, 13, 14, 13, 14, 11, 10, 11, 11, 12, 12, 12, 12,
    13, 13, 14, 14, 14, 12, 11, 11, 12, 12, 12, 13, 13, 13, 14, 14, 14, 15, 12, 11, 12, 12, 12, 13, 13,
    13, 13, 14, 14, 15, 15, 13, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15};

constexpr uint16_t kCodes10[169] = {
    0x022, 0x008, 0x01d, 0x026, 0x05f, 0x0d3, 0x1cf, 0x3d0, 0x3d7, 0x3ed, 0x7f0, 0x7f6, 0xffd, 0x007, 0x000,
    0x001, 0x009, 0x020, 0x054, 0x060, 0x0d5, 0x0dc, 0x1d4, 0x3cd, 0x3de, 0x7e7, 0x01c, 0x002, 0x006, 0x00c,
    0x01e, 0x028, 0x05b, 0x0cd, 0x0d9, 0x1ce, 0x1dc, 0x3d9, 0x3f1, 0x025, 0x00b, 0x00a, 0x00d, 0x024, 0x057,
    0x061, 0x0cc, 0x0dd, 0x1cc, 0x1de, 0x3d3, 0x3e7, 0x05d, 0x021, 0x01f, 0x023, 0x027, 0x059, 0x064, 0x0d8,
    0x0df, 0x1d2, 0x1e2, 0x3dd, 0x3ee, 0x0d1, 0x055, 0x029, 0x056, 0x058, 0x062, 0x0ce, 0x0e0, 0x0e2, 0x1da,
    0x3d4, 0x3e3, 0x7eb, 0x1c9, 0x05e, 0x05a, 0x05c, 0x063, 0x0ca, 0x0da, 0x1c7, 0x1ca, 0x1e0, 0x3db, 0x3e8,
    0x7ec, 0x1e3, 0x0d2, 0x0cb, 0x0d0, 0x0d7, 0x0db, 0x1c6, 0x1d5, 0x1d8, 0x3ca, 0x3da, 0x7ea, 0x7f1, 0x1e1,
    0x0d4, 0x0cf, 0x0d6, 0x0de, 0x0e1, 0x1d0, 0x1d6, 0x3d1, 0x3d5, 0x3f2, 0x7ee, 0x7fb, 0x3e9, 0x1cd, 0x1c8,
    0x1cb, 0x1d1, 0x1d7, 0x1df, 0x3cf, 0x3e0, 0x3ef, 0x7e6, 0x7f8, 0xffa, 0x3eb, 0x1dd, 0x1d3, 0x1d9, 0x1db,
    0x3d2, 0x3cc, 0x3dc, 0x3ea, 0x7ed, 0x7f3, 0x7f9, 0xff9, 0x7f2, 0x3ce, 0x1e4, 0x3cb, 0x3d8, 0x3d6, 0x3e2,
    0x3e5, 0x7e8, 0x7f4, 0x7f5, 0x7f7, 0xffb, 0x7fa, 0x3ec, 0x3df, 0x3e1, 0x3e4, 0x3e6, 0x3f0, 0x7e9, 0x7ef,
    0xff8, 0xffe, 0xffc, 0xfff};
constexpr uint8_t kLengths10[169] = {
    6,  5,  6,  6,  7,  8,  9,  10, 10, 10, 11, 11, 12, 5,  4,  4,  5,  6,  7,  7,  8,  8,  9,  10, 10,
    11, 6,  4,  5,  5,  6,  6,  7,  8,  8,  9,  9,  10, 10, 6,  5,  5,  5,  6,  7,  7,  8,  8,  9,  9,
    10, 10, 7,  6,  6,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10, 8,  7,  6,  7,  7,  7,  8,  8,  8,  9,
    10, 10, 11, 9,  7,  7,  7,  7,  8,  8,  9,  9,  9,  10, 10, 11, 9,  8,  8,  8,  8,  8,  9,  9,  9,
    10, 10, 11, 11, 9,  8,  8,  8,  8,  8,  9,  9,  10, 10, 10, 11, 11, 10, 9,  9,  9,  9,  9,  9,  10,
    10, 10, 11, 11, 12, 10, 9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 12, 11, 10, 9,  10, 10, 10, 10,
    10, 11, 11, 11, 11, 12, 11, 10, 10, 10, 10, 10, 10, 11, 11, 12, 12, 12, 12};

constexpr uint16_t kCodes11[289] = {
    0x000, 0x006, 0x019, 0x03d, 0x09c, 0x0c6, 0x1a7, 0x390, 0x3c2, 0x3df, 0x7e6, 0x7f3, 0xffb, 0x7ec, 0xffa,
    0xffe, 0x38e, 0x005, 0x001, 0x008, 0x014, 0x037, 0x042, 0x092, 0x0af, 0x191, 0x1a5, 0x1b5, 0x39e, 0x3c0,
    0x3a2, 0x3cd, 0x7d6, 0x0ae, 0x017, 0x007, 0x009, 0x018, 0x039, 0x040, 0x08e, 0x0a3, 0x0b8, 0x199, 0x1ac,
    0x1c1, 0x3b1, 0x396, 0x3be, 0x3ca, 0x09d, 0x03c, 0x015, 0x016, 0x01a, 0x03b, 0x044, 0x091, 0x0a5, 0x0be,
    0x196, 0x1ae, 0x1b9, 0x3a1, 0x391, 0x3a5, 0x3d5, 0x094, 0x09a, 0x036, 0x038, 0x03a, 0x041, 0x08c, 0x09b,
    0x0b0, 0x0c3, 0x19e, 0x1ab, 0x1bc, 0x39f, 0x38f, 0x3a9, 0x3cf, 0x093, 0x0bf, 0x03e, 0x03f, 0x043, 0x045,
    0x09e, 0x0a7, 0x0b9, 0x194, 0x1a2, 0x1ba, 0x1c3, 0x3a6, 0x3a7, 0x3bb, 0x3d4, 0x09f, 0x1a0, 0x08f, 0x08d,
    0x090, 0x098, 0x0a6, 0x0b6, 0x0c4, 0x19f, 0x1af, 0x1bf, 0x399, 0x3bf, 0x3b4, 0x3c9, 0x3e7, 0x0a8, 0x1b6,
    0x0ab, 0x0a4, 0x0aa, 0x0b2, 0x0c2, 0x0c5, 0x198, 0x1a4, 0x1b8, 0x38c, 0x3a4, 0x3c4, 0x3c6, 0x3dd, 0x3e8,
    0x0ad, 0x3af, 0x192, 0x0bd, 0x0bc, 0x18e, 0x197, 0x19a, 0x1a3, 0x1b1, 0x38d, 0x398, 0x3b7, 0x3d3, 0x3d1,
    0x3db, 0x7dd, 0x0b4, 0x3de, 0x1a9, 0x19b, 0x19c, 0x1a1, 0x1aa, 0x1ad, 0x1b3, 0x38b, 0x3b2, 0x3b8, 0x3ce,
    0x3e1, 0x3e0, 0x7d2, 0x7e5, 0x0b7, 0x7e3, 0x1bb, 0x1a8, 0x1a6, 0x1b0, 0x1b2, 0x1b7, 0x39b, 0x39a, 0x3ba,
    0x3b5, 0x3d6, 0x7d7, 0x3e4, 0x7d8, 0x7ea, 0x0ba, 0x7e8, 0x3a0, 0x1bd, 0x1b4, 0x38a, 0x1c4, 0x392, 0x3aa,
    0x3b0, 0x3bc, 0x3d7, 0x7d4, 0x7dc, 0x7db, 0x7d5, 0x7f0, 0x0c1, 0x7fb, 0x3c8, 0x3a3, 0x395, 0x39d, 0x3ac,
    0x3ae, 0x3c5, 0x3d8, 0x3e2, 0x3e6, 0x7e4, 0x7e7, 0x7e0, 0x7e9, 0x7f7, 0x190, 0x7f2, 0x393, 0x1be, 0x1c0,
    0x394, 0x397, 0x3ad, 0x3c3, 0x3c1, 0x3d2, 0x7da, 0x7d9, 0x7df, 0x7eb, 0x7f4, 0x7fa, 0x195, 0x7f8, 0x3bd,
    0x39c, 0x3ab, 0x3a8, 0x3b3, 0x3b9, 0x3d0, 0x3e3, 0x3e5, 0x7e2, 0x7de, 0x7ed, 0x7f1, 0x7f9, 0x7fc, 0x193,
    0xffd, 0x3dc, 0x3b6, 0x3c7, 0x3cc, 0x3cb, 0x3d9, 0x3da, 0x7d3, 0x7e1, 0x7ee, 0x7ef, 0x7f5, 0x7f6, 0xffc,
    0xfff, 0x19d, 0x1c2, 0x0b5, 0x0a1, 0x096, 0x097, 0x095, 0x099, 0x0a0, 0x0a2, 0x0ac, 0x0a9, 0x0b1, 0x0b3,
    0x0bb, 0x0c0, 0x18f, 0x004};
constexpr uint8_t kLengths11[289] = {
    4,  5,  6,  7,  8,  8,  9,  10, 10, 10, 11, 11, 12, 11, 12, 12, 10, 5,  4,  5,  6,  7,  7,  8,  8,
    9,  9,  9,  10, 10, 10, 10, 11, 8,  6,  5,  5,  6,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 10,
    8,  7,  6,  6,  6,  7,  7,  8,  8,  8,  9,  9,  9,  10, 10, 10, 10, 8,  8,  7,  7,  7,  7,  8,  8,
    8,  8,  9,  9,  9,  10, 10, 10, 10, 8,  8,  7,  7,  7,  7,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10,
    10, 8,  9,  8,  8,  8,  8,  8,  8,  8,  9,  9,  9,  10, 10, 10, 10, 10, 8,  9,  8,  8,  8,  8,  8,
    8,  9,  9,  9,  10, 10, 10, 10, 10, 10, 8,  10, 9,  8,  8,  9,  9,  9,  9,  9,  10, 10, 10, 10, 10,
    10, 11, 8,  10, 9,  9,  9,  9,  9,  9,  9,  10, 10, 10, 10, 10, 10, 11, 11, 8,  11, 9,  9,  9,  9,
    9,  9,  10, 10, 10, 10, 10, 11, 10, 11, 11, 8,  11, 10, 9,  9,  10, 9,  10, 10, 10, 10, 10, 11, 11,
    11, 11, 11, 8,  11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 9,  11, 10, 9,  9,
    10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 9,  11, 10, 10, 10, 10, 10, 10, 10, 10, 10, 11, 11,
    11, 11, 11, 11, 9,  12, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 12, 12, 9,  9,  8,  8,
    8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  8,  9,  5};

// A codebook as a lookup table: the first kPrimaryBits bits of a codeword
// pick an entry; a longer codeword's entry points to a second table that the
// following bits index. An entry holds the bits the codeword takes (bits
// 0-4: its length and, in a book whose values are unsigned, the sign bits
// that follow it, one for each non-zero value), the count of its non-zero
// values (5-7), the magnitudes of its values (5 bits each from bit 8) and,
// in the escape book, whether one of them is an escape (bit 30); the scale
// factor book holds the index in bits 8-15.
// A pointer entry has bit 31 set, the second table's width in bits 24-28 and
// its place in bits 0-23.
constexpr unsigned kPrimaryBits = 9;
constexpr uint32_t kPointer = 0x80000000u, kHasEscape = 0x40000000u;
constexpr unsigned kEscapeMagnitude = 16;

class Codebook {
 public:
  // `signBits`: the book's values are unsigned, a sign bit follows the
  // codeword for each non-zero one.
  template <typename Code, size_t N, typename Payload>
  Codebook(const Code (&codes)[N], const uint8_t (&lengths)[N], Payload payload, bool signBits = false)
      : table_(size_t(1) << kPrimaryBits, 0) {
    uint8_t wide[1 << kPrimaryBits] = {};
    for (size_t i = 0; i < N; ++i)
      if (lengths[i] > kPrimaryBits) {
        const uint32_t prefix = uint32_t(codes[i]) >> (lengths[i] - kPrimaryBits);
        wide[prefix] = std::max<uint8_t>(wide[prefix], uint8_t(lengths[i] - kPrimaryBits));
      }
    for (uint32_t prefix = 0; prefix < (1u << kPrimaryBits); ++prefix)
      if (wide[prefix]) {
        table_[prefix] = kPointer | (uint32_t(wide[prefix]) << 24) | uint32_t(table_.size());
        table_.resize(table_.size() + (size_t(1) << wide[prefix]), 0);
      }
    for (size_t i = 0; i < N; ++i) {
      const unsigned len = lengths[i];
      const uint32_t value = payload(unsigned(i));
      const uint32_t entry = (len + (signBits ? (value >> 5) & 7 : 0)) | value;
      if (len <= kPrimaryBits) {
        const uint32_t first = uint32_t(codes[i]) << (kPrimaryBits - len);
        std::fill_n(table_.begin() + first, size_t(1) << (kPrimaryBits - len), entry);
      } else {
        const uint32_t pointer = table_[uint32_t(codes[i]) >> (len - kPrimaryBits)];
        const unsigned width = (pointer >> 24) & 31;
        const unsigned rest = len - kPrimaryBits;
        const uint32_t low = uint32_t(codes[i]) & ((1u << rest) - 1);
        std::fill_n(table_.begin() + (pointer & 0xffffff) + (low << (width - rest)), size_t(1) << (width - rest),
                    entry);
      }
    }
    // The run of short codewords each kRunBits-bit pattern opens with (of
    // use in the spectral books).
    for (uint32_t pattern = 0; pattern < (1u << kRunBits); ++pattern) {
      uint64_t word = uint64_t(pattern) << (64 - kRunBits);
      unsigned bits = 0, count = 0;
      for (;;) {
        const uint32_t e = Entry(word);
        const unsigned length = e & 31;
        if (length == 0 || (e & kHasEscape) || bits + length > kRunBits) break;
        word <<= length;
        bits += length;
        ++count;
      }
      runs_[pattern] = uint8_t(count | bits << 4);
    }
  }

  // The entry of the codeword at the reader, which it then passes with its
  // sign bits; 0 for a bit pattern that starts no codeword.
  uint32_t Read(Bits& bits) const {
    const uint32_t e = Entry(bits.Word(bits.Position()));
    bits.Skip(e & 31);
    return e;
  }

  // The codewords, with their sign bits, that fit wholly in the top
  // kRunBits bits of `word`, up to the first with an escape value: their
  // count in bits 0-3 (0 when the first does not fit), their bits in 4-7.
  static constexpr unsigned kRunBits = 11;
  static_assert(kRunBits < 16, "a run's count and bits take 4 bits each");
  uint8_t Run(uint64_t word) const { return runs_[word >> (64 - kRunBits)]; }

  // The entry of the codeword at the top of `word` (BitWindow::Top).
  uint32_t Entry(uint64_t word) const {
    uint32_t e = table_[word >> (64 - kPrimaryBits)];
    if (e & kPointer) {
      const unsigned width = (e >> 24) & 31;
      e = table_[(e & 0xffffff) + uint32_t((word << kPrimaryBits) >> (64 - width))];
    }
    return e;
  }

 private:
  std::vector<uint32_t> table_;
  uint8_t runs_[1 << kRunBits];
};

// Payload of a spectral codeword with the given value magnitudes.
uint32_t Magnitudes(std::initializer_list<unsigned> values) {
  uint32_t nonZero = 0, packed = 0, shift = 8, escape = 0;
  for (unsigned v : values) {
    nonZero += v != 0;
    packed |= v << shift;
    shift += 5;
    if (v == kEscapeMagnitude) escape = kHasEscape;
  }
  return escape | (nonZero << 5) | packed;
}
unsigned Magnitude(uint32_t entry, unsigned i) { return (entry >> (8 + 5 * i)) & 31; }

struct Codebooks {
  Codebook sf{kSfCodes, kSfLengths, [](unsigned i) { return uint32_t(i) << 8; }};
  // Quadruples of -1..1 (books 1, 2) or of 0..2 (books 3, 4, signs apart).
  Codebook b1{kCodes1, kLengths1, SignedQuad};
  Codebook b2{kCodes2, kLengths2, SignedQuad};
  Codebook b3{kCodes3, kLengths3, UnsignedQuad, true};
  Codebook b4{kCodes4, kLengths4, UnsignedQuad, true};
  // Pairs of -4..4 (books 5, 6), of 0..7, 0..12 and 0..16 (16: escape).
  Codebook b5{kCodes5, kLengths5, [](unsigned i) { return Magnitudes({Abs(int(i / 9) - 4), Abs(int(i % 9) - 4)}); }};
  Codebook b6{kCodes6, kLengths6, [](unsigned i) { return Magnitudes({Abs(int(i / 9) - 4), Abs(int(i % 9) - 4)}); }};
  Codebook b7{kCodes7, kLengths7, [](unsigned i) { return Magnitudes({i / 8, i % 8}); }, true};
  Codebook b8{kCodes8, kLengths8, [](unsigned i) { return Magnitudes({i / 8, i % 8}); }, true};
  Codebook b9{kCodes9, kLengths9, [](unsigned i) { return Magnitudes({i / 13, i % 13}); }, true};
  Codebook b10{kCodes10, kLengths10, [](unsigned i) { return Magnitudes({i / 13, i % 13}); }, true};
  Codebook b11{kCodes11, kLengths11, [](unsigned i) { return Magnitudes({i / 17, i % 17}); }, true};

  const Codebook* spectral[12] = {nullptr, &b1, &b2, &b3, &b4, &b5, &b6, &b7, &b8, &b9, &b10, &b11};

 private:
  static unsigned Abs(int v) { return unsigned(v < 0 ? -v : v); }
  static uint32_t SignedQuad(unsigned i) {
    return Magnitudes({Abs(int(i / 27) - 1), Abs(int(i / 9 % 3) - 1), Abs(int(i / 3 % 3) - 1), Abs(int(i % 3) - 1)});
  }
  static uint32_t UnsignedQuad(unsigned i) { return Magnitudes({i / 27, i / 9 % 3, i / 3 % 3, i % 3}); }
};

const Codebooks& Books() {
  static const Codebooks books;
  return books;
}

// ---------------------------------------------------------------- syntax

// Element ids of a raw frame.
enum : unsigned { kSce, kCpe, kCce, kLfe, kDse, kPce, kFil, kEnd };
// Section codebooks without spectral data.
enum : unsigned { kZeroBook = 0, kEscBook = 11, kNoiseBook = 13, kIntensityBook2 = 14, kIntensityBook = 15 };
constexpr unsigned kEightShort = 2;
// The decoder's limits: channels and channel elements of a frame, lines of
// a window, the magnitude its inverse quantisation takes.
constexpr unsigned kMaxChannels = 64, kMaxElements = 48, kLines = 1024, kMaxMagnitude = 8191;

// What a step of the reading found: go on, or the verdict.
enum class Step : uint8_t { Go, NotFrame, Unsure };
#define QV_STEP(expr)                             \
  do {                                            \
    const Step step_ = (expr);                    \
    if (step_ != Step::Go) return step_;          \
  } while (0)

// Window layout of an individual channel stream (ics_info).
struct Window {
  unsigned sequence = 0;
  unsigned maxSfb = 0;
  unsigned groups = 1;
  unsigned groupLength[8] = {1};
  Bands bands{};
};

struct Section {
  uint8_t book, start, end;
};

class FrameSyntax {
 public:
  FrameSyntax(const uint8_t* data, size_t size, unsigned rateIndex)
      : bits_(data, size), rateIndex_(rateIndex), books_(Books()) {}

  AacFrameRead Read() {
    unsigned channels = 0, channelElements = 0, elements = 0;
    for (;;) {
      const unsigned id = bits_.Get(3);
      if (id == kEnd) return End(channels);
      Step step = Step::Go;
      switch (id) {
        case kSce:
        case kLfe:
        case kCpe: {
          const unsigned width = id == kCpe ? 2 : 1;
          // A single channel element checks room for two channels (it may
          // carry parametric stereo) in some releases, for one in others.
          if (width == 1 && channels + 2 > kMaxChannels && channels + 1 <= kMaxChannels) return Unsure();
          if (channels + width > kMaxChannels || channelElements + 1 > kMaxElements) return NotFrame();
          step = id == kCpe ? ChannelPair() : SingleChannel();
          // A fill element right after a channel element belongs to it; SBR
          // data in it is the element's.
          if (step == Step::Go && bits_.Peek(3) == kFil) {
            bits_.Skip(3);
            step = Fill(true);
          }
          channels += width;
          ++channelElements;
          break;
        }
        case kCce:  // the decoder is built without coupling
          return NotFrame();
        case kDse:
          DataStream();
          break;
        case kPce:
          // Only the first element may be one; the decoder reads and ignores it.
          if (elements != 0) return NotFrame();
          ProgramConfig();
          break;
        case kFil:
          step = Fill(false);
          break;
      }
      if (step == Step::NotFrame) return NotFrame();
      if (step == Step::Unsure) return Unsure();
      ++elements;
    }
  }

 private:
  static AacFrameRead NotFrame() { return {AacFrameRead::Verdict::NotFrame, 0, 0}; }
  static AacFrameRead Unsure() { return {AacFrameRead::Verdict::Unsure, 0, 0}; }

  // A frame without channel elements is none.
  AacFrameRead End(unsigned channels) {
    bits_.Align();
    if (channels == 0) return NotFrame();
    return {AacFrameRead::Verdict::Frame, bits_.Position() / 8, channels};
  }

  Step SingleChannel() {
    bits_.Skip(4);  // element instance tag
    Window w;
    bool intensity = false;
    QV_STEP(ChannelStream(w, false, intensity));
    // Intensity stereo has no meaning in a single channel.
    return intensity ? Step::NotFrame : Step::Go;
  }

  Step ChannelPair() {
    bits_.Skip(4);  // element instance tag
    const bool common = bits_.Get(1) != 0;
    Window w;
    if (common) {
      QV_STEP(WindowInfo(w, true));
      const unsigned msMask = bits_.Get(2);
      if (msMask == 3) return Step::NotFrame;
      if (msMask == 1) bits_.Skip(uint64_t(w.groups) * w.maxSfb);
    }
    Window second = w;
    bool intensity = false;
    QV_STEP(ChannelStream(w, common, intensity));
    return ChannelStream(second, common, intensity);
  }

  // ics_info: the window sequence and grouping, the bands in use and the
  // prediction data (long-term prediction syntax for AAC-LC).
  Step WindowInfo(Window& w, bool common) {
    if (bits_.Get(1)) return Step::NotFrame;  // reserved bit
    w.sequence = bits_.Get(2);
    bits_.Skip(1);  // window shape
    if (w.sequence == kEightShort) {
      w.maxSfb = bits_.Get(4);
      const unsigned grouping = bits_.Get(7);
      w.groups = 1;
      w.groupLength[0] = 1;
      for (unsigned i = 0; i < 7; ++i) {
        if (grouping & (1u << (6 - i))) {
          ++w.groupLength[w.groups - 1];
        } else {
          w.groupLength[w.groups++] = 1;
        }
      }
      w.bands = kShortBands[rateIndex_];
    } else {
      w.maxSfb = bits_.Get(6);
      w.groups = 1;
      w.groupLength[0] = 1;
      w.bands = kLongBands[rateIndex_];
    }
    if (w.maxSfb > w.bands.count) return Step::NotFrame;
    if (w.sequence != kEightShort && bits_.Get(1)) {  // predictor data
      for (int i = 0; i < (common ? 2 : 1); ++i)
        if (bits_.Get(1)) {  // long-term prediction data
          if (bits_.Get(11) > 2 * kLines) return Step::NotFrame;
          bits_.Skip(3 + std::min(w.maxSfb, 40u));
        }
    }
    return Step::Go;
  }

  // individual_channel_stream of AAC-LC.
  Step ChannelStream(Window& w, bool common, bool& intensity) {
    const unsigned globalGain = bits_.Get(8);
    if (!common) QV_STEP(WindowInfo(w, false));
    Section sections[8][120];
    unsigned sectionCount[8] = {};
    QV_STEP(SectionData(w, sections, sectionCount, intensity));
    QV_STEP(ScaleFactors(w, sections, sectionCount, globalGain));
    struct Pulse {
      unsigned offset, amplitude;
    } pulses[4];
    unsigned pulseCount = 0, pulseStart = 0;
    if (bits_.Get(1)) {
      pulseCount = bits_.Get(2) + 1;
      pulseStart = bits_.Get(6);
      if (pulseStart > w.bands.count) return Step::NotFrame;
      for (unsigned i = 0; i < pulseCount; ++i) {
        pulses[i].offset = bits_.Get(5);
        pulses[i].amplitude = bits_.Get(4);
      }
      // Pulses belong to long windows only.
      if (w.sequence == kEightShort) return Step::NotFrame;
    }
    if (bits_.Get(1)) Tns(w);
    if (bits_.Get(1)) return Step::NotFrame;  // gain control: not in AAC-LC
    // Magnitudes of the lines, kept where pulses are added to them.
    uint16_t lines[kLines];
    if (pulseCount) std::memset(lines, 0, sizeof lines);
    QV_STEP(SpectralData(w, sections, sectionCount, pulseCount ? lines : nullptr));
    if (pulseCount) {
      unsigned k = w.bands.offsets[pulseStart];
      for (unsigned i = 0; i < pulseCount; ++i) {
        k += pulses[i].offset;
        if (k >= kLines) return Step::NotFrame;
        lines[k] = uint16_t(lines[k] + pulses[i].amplitude);
        if (lines[k] > kMaxMagnitude) return Step::NotFrame;
      }
    }
    return Step::Go;
  }

  Step SectionData(const Window& w, Section (&sections)[8][120], unsigned (&count)[8], bool& intensity) {
    const bool eightShort = w.sequence == kEightShort;
    const unsigned lengthBits = eightShort ? 3 : 5;
    const unsigned limit = eightShort ? 120 : 51;
    const unsigned escape = (1u << lengthBits) - 1;
    for (unsigned g = 0; g < w.groups; ++g) {
      unsigned k = 0, i = 0;
      while (k < w.maxSfb) {
        if (i >= limit) return Step::NotFrame;
        const unsigned book = bits_.Get(4);
        if (book == 12) return Step::NotFrame;
        if (book == kIntensityBook || book == kIntensityBook2) intensity = true;
        unsigned length = 0, increment = bits_.Get(lengthBits);
        while (increment == escape) {
          length += increment;
          if (length > limit) return Step::NotFrame;
          increment = bits_.Get(lengthBits);
        }
        length += increment;
        if (length > limit || k + length > limit) return Step::NotFrame;
        sections[g][i] = {uint8_t(book), uint8_t(k), uint8_t(k + length)};
        k += length;
        ++i;
      }
      if (k != w.maxSfb) return Step::NotFrame;
      count[g] = i;
    }
    return Step::Go;
  }

  Step ScaleFactors(const Window& w, const Section (&sections)[8][120], const unsigned (&count)[8],
                    unsigned globalGain) {
    int scaleFactor = int(globalGain);
    bool firstNoise = true;
    const Codebook& book = books_.sf;
    BitWindow bits(bits_);
    for (unsigned g = 0; g < w.groups; ++g)
      for (unsigned i = 0; i < count[g]; ++i) {
        const Section& s = sections[g][i];
        unsigned bands = s.end - s.start;
        if (s.book == kZeroBook || bands == 0) continue;
        if (s.book == kNoiseBook && firstNoise) {
          // The first noise band's energy is a plain 9-bit value.
          firstNoise = false;
          bits.Top();
          bits.Pass(9);
          --bands;
        }
        if (s.book == kNoiseBook || s.book == kIntensityBook || s.book == kIntensityBook2) {
          for (; bands > 0; --bands) {
            const unsigned length = book.Entry(bits.Top()) & 31;
            if (length == 0) return Step::Unsure;
            bits.Pass(length);
          }
          continue;
        }
        for (; bands > 0; --bands) {
          const uint32_t e = book.Entry(bits.Top());
          if ((e & 31) == 0) return Step::Unsure;
          bits.Pass(e & 31);
          scaleFactor += int((e >> 8) & 0xff) - 60;
          if (scaleFactor < 0 || scaleFactor > 255) return Step::NotFrame;
        }
      }
    bits_.MoveTo(bits.Position());
    return Step::Go;
  }

  void Tns(const Window& w) {
    const bool eightShort = w.sequence == kEightShort;
    const unsigned windows = eightShort ? 8 : 1;
    for (unsigned win = 0; win < windows; ++win) {
      const unsigned filters = bits_.Get(eightShort ? 1 : 2);
      if (!filters) continue;
      const unsigned startBits = 3 + bits_.Get(1);
      for (unsigned f = 0; f < filters; ++f) {
        bits_.Skip(eightShort ? 4 : 6);  // length
        const unsigned order = bits_.Get(eightShort ? 3 : 5);
        if (!order) continue;
        bits_.Skip(1);  // direction
        const unsigned coefBits = startBits - bits_.Get(1);
        bits_.Skip(uint64_t(order) * coefBits);
      }
    }
  }

  // The Huffman-coded lines of every section with a spectral codebook.
  // `lines` (long windows with pulses) receives their magnitudes.
  Step SpectralData(const Window& w, const Section (&sections)[8][120], const unsigned (&count)[8], uint16_t* lines) {
    const bool eightShort = w.sequence == kEightShort;
    for (unsigned g = 0; g < w.groups; ++g)
      for (unsigned i = 0; i < count[g]; ++i) {
        const Section& s = sections[g][i];
        if (s.book == kZeroBook || s.book >= kNoiseBook) continue;
        const Codebook& book = *books_.spectral[s.book];
        const unsigned perWord = s.book < 5 ? 4 : 2;
        unsigned first = w.bands.offsets[s.start], last = w.bands.offsets[s.end];
        if (eightShort) {
          first *= w.groupLength[g];
          last *= w.groupLength[g];
        }
        // Band offsets are multiples of 4: the lines are whole codewords.
        const unsigned words = (last - first) / perWord;
        if (lines) {
          for (unsigned k = first; k < last; k += perWord) {
            const uint32_t e = book.Read(bits_);
            if ((e & 31) == 0) return Step::Unsure;
            for (unsigned v = 0; v < perWord; ++v) {
              unsigned magnitude = Magnitude(e, v);
              if (s.book == kEscBook && magnitude == kEscapeMagnitude) QV_STEP(Escape(magnitude));
              lines[k + v] = uint16_t(magnitude);
            }
          }
        } else {
          QV_STEP(s.book == kEscBook ? Codewords<true>(book, words) : Codewords<false>(book, words));
        }
      }
    return Step::Go;
  }

  // Passes `words` codewords with their sign bits, and with their escape
  // values in the escape book.
  template <bool kEscapes>
  Step Codewords(const Codebook& book, unsigned words) {
    BitWindow bits(bits_);
    while (words > 0) {
      const uint64_t top = bits.Top();
      // Several short codewords at once where the section has them left.
      const uint8_t run = book.Run(top);
      if ((run & 15) != 0 && (run & 15) <= words) {
        bits.Pass(run >> 4);
        words -= run & 15;
        continue;
      }
      const uint32_t e = book.Entry(top);
      if ((e & 31) == 0) return Step::Unsure;
      bits.Pass(e & 31);
      --words;
      if (kEscapes && (e & kHasEscape)) {
        bits_.MoveTo(bits.Position());
        unsigned magnitude = 0;
        if (Magnitude(e, 0) == kEscapeMagnitude) QV_STEP(Escape(magnitude));
        if (Magnitude(e, 1) == kEscapeMagnitude) QV_STEP(Escape(magnitude));
        bits = BitWindow(bits_);
      }
    }
    bits_.MoveTo(bits.Position());
    return Step::Go;
  }

  // The value that follows a codeword's escape magnitude: N ones and a zero,
  // then N + 4 bits of the value 2^(N+4) + those bits.
  Step Escape(unsigned& magnitude) {
    // Beyond 14 bits the value leaves the 16 bits the decoder keeps it in,
    // and releases differ in what they make of it: more than 10 ones.
    const uint32_t prefix = bits_.Peek(11);
    if (prefix == 0x7ff) return Step::Unsure;
    const unsigned ones = unsigned(__builtin_clz(~(prefix << 21)));
    bits_.Skip(ones + 1);
    const unsigned width = 4 + ones;
    magnitude = (1u << width) | bits_.Get(width);
    return magnitude > kMaxMagnitude ? Step::NotFrame : Step::Go;
  }

  void DataStream() {
    bits_.Skip(4);  // element instance tag
    const bool aligned = bits_.Get(1) != 0;
    unsigned count = bits_.Get(8);
    if (count == 255) count += bits_.Get(8);
    if (aligned) bits_.Align();
    bits_.Skip(uint64_t(count) * 8);
  }

  // program_config_element.
  void ProgramConfig() {
    bits_.Skip(4 + 2 + 4);  // instance tag, object type, rate index
    const unsigned front = bits_.Get(4), side = bits_.Get(4), back = bits_.Get(4), lfe = bits_.Get(2),
                   assoc = bits_.Get(3), cc = bits_.Get(4);
    if (bits_.Get(1)) bits_.Skip(4);  // mono mixdown
    if (bits_.Get(1)) bits_.Skip(4);  // stereo mixdown
    if (bits_.Get(1)) bits_.Skip(3);  // matrix mixdown
    bits_.Skip(5 * (front + side + back) + 4 * (lfe + assoc) + 5 * cc);
    bits_.Align();
    bits_.Skip(8 * uint64_t(bits_.Get(8)));  // comment
  }

  // fill_element: its extension payloads are read as the decoder reads them;
  // SBR data outside a channel element is refused, SBR data of an element
  // left to the decoder.
  Step Fill(bool ofElement) {
    unsigned count = bits_.Get(4);
    if (count == 15) count += bits_.Get(8) - 1;
    if (count == 0) return Step::Go;
    constexpr unsigned kSbr = 13, kSbrCrc = 14;
    const unsigned type = bits_.Peek(4);
    if (type == kSbr || type == kSbrCrc) return ofElement ? Step::Unsure : Step::NotFrame;
    // The decoder counts down in 16 bits: a payload that claims more than
    // is left makes it read on through tens of kilobytes (zeros past the
    // window) before the frame goes on.
    while (count > 0) {
      const unsigned used = ExtensionPayload(count);
      if (used == kUnknownLength) return Step::Unsure;
      count = uint16_t(count - used);
    }
    return Step::Go;
  }

  // extension_payload: the bytes it counts as used, which the decoder's
  // dynamic range and data element readers count their own way.
  static constexpr unsigned kUnknownLength = ~0u;
  unsigned ExtensionPayload(unsigned count) {
    constexpr unsigned kDataElement = 2, kDynamicRange = 11, kAncillaryData = 0;
    const unsigned type = bits_.Get(4);
    unsigned align = 4;
    if (type == kDynamicRange) return DynamicRange();
    if (type == kDataElement) {
      if (bits_.Get(4) == kAncillaryData) {
        unsigned loops = 0, length = 0, part = 0;
        do {
          part = bits_.Get(8);
          length += part;
          ++loops;
        } while (part == 255 && loops < 256);
        if (part == 255) return kUnknownLength;  // the decoder's 8-bit loop count wraps
        if (length > 0) {
          bits_.Skip(8);  // the decoder reads one data byte and is done
          return length + loops + 1;
        }
      }
      align = 0;
    }
    bits_.Skip(align + uint64_t(count - 1) * 8);  // fill data, or bits of other types
    return count;
  }

  unsigned DynamicRange() {
    unsigned n = 1, bands = 1;
    if (bits_.Get(1)) {  // instance tag
      bits_.Skip(8);
      ++n;
    }
    if (bits_.Get(1)) n += ExcludedChannels();
    if (bits_.Get(1)) {  // bands
      bands += bits_.Get(4);
      bits_.Skip(4);
      n += 1 + bands;
      bits_.Skip(8 * bands);
    }
    if (bits_.Get(1)) {  // programme reference level
      bits_.Skip(8);
      ++n;
    }
    bits_.Skip(8 * bands);
    return n + bands;
  }

  // The decoder reads 7 channel bits and then 7 more while a flag says so,
  // and stops early once its count of channels runs high.
  unsigned ExcludedChannels() {
    unsigned n = 1, channels = 7;
    bits_.Skip(7);
    while (bits_.Get(1)) {
      if (channels >= kMaxChannels - channels - 7) return n;
      bits_.Skip(7);
      ++n;
      channels += 7;
    }
    return n;
  }

  Bits bits_;
  unsigned rateIndex_;
  const Codebooks& books_;
};

#undef QV_STEP

}  // namespace

AacFrameRead AacFrameReader::Read(const uint8_t* data, size_t size) const {
  if (!data || size == 0 || !Serves(rateIndex_, channels_)) return {};
  return FrameSyntax(data, size, rateIndex_).Read();
}

}  // namespace qv
