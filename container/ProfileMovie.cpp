/*
 * Walks a file's top-level boxes up to the movie header, reads that header whole into memory and
 * writes a smaller copy of it, gathering facts about the tracks on the way. CutProfileMovie drives
 * this: Cut recurses through the containers, appending to the output and filling one shared Facts,
 * and NameOf turns those facts into text at the end. Copying and gathering happen in a single
 * pass, so box order matters: a track's handler has to come before its sample description and
 * sizes for these to be understood.
 */
#include "container/ProfileMovie.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/ScanSource.h"

namespace qv {
namespace {

// A movie header larger than this is no camera's.
constexpr uint64_t kMaxMovie = 256ull << 20;
// Boxes copied whole (user data, metadata, sample groups) up to this size.
constexpr uint32_t kMaxCopied = 64 << 10;

// Filled while Cut passes through one trak. A zero or empty field means the value was not found,
// and NameOf leaves that part out.
struct TrackFacts {
  // Four characters and a terminating zero. A zero first byte also tells Cut that no handler has
  // been taken yet.
  char handler[5] = {};
  uint32_t timeScale = 0;
  uint32_t firstDelta = 0;
  char format[5] = {};
  uint32_t width = 0, height = 0, channels = 0;
};

struct Facts {
  std::vector<TrackFacts> tracks;
  std::string make, model;
  uint64_t averagePicture = 0;
};

bool Is(const void* type, const char* t) { return std::memcmp(type, t, 4) == 0; }

// Takes an offset, not a pointer, since the vector's storage may move between noting a place and
// filling it in.
void Put32At(std::vector<uint8_t>& out, size_t at, uint32_t v) { WriteBE32(out.data() + at, v); }

// A full-box table: 16 bytes of header (size, type, version and flags, entry
// count) and entries of `entry` bytes, cut to `keep` entries.
void CutTable(const uint8_t* d, uint32_t size, size_t entry, uint32_t keep, std::vector<uint8_t>& out) {
  // Too short for its own header: the table is left out of the copy altogether.
  if (size < 16) return;
  const uint64_t held = (size - 16) / entry;
  // The smallest of the declared count, the entries really held and the limit. A table of 10000
  // entries of 8 bytes, cut to 4096, comes out as 16 + 4096 x 8 = 32784 bytes.
  const uint32_t count = uint32_t(std::min<uint64_t>({ReadBE32(d + 12), held, keep}));
  const size_t at = out.size();
  out.insert(out.end(), d, d + 16);
  out.insert(out.end(), d + 16, d + 16 + count * entry);
  Put32At(out, at, uint32_t(16 + count * entry));
  Put32At(out, at + 12, count);
}

// Sample sizes: a common size, or a count of entries cut like the others.
void CutSizes(const uint8_t* d, uint32_t size, uint32_t keep, std::vector<uint8_t>& out) {
  if (size < 20) return;
  const size_t at = out.size();
  out.insert(out.end(), d, d + 20);
  // With a common size no entries are needed, so the sample count stays whole; the size becomes 20
  // because anything after the header is dropped.
  if (ReadBE32(d + 12) != 0) {
    Put32At(out, at, 20);
    return;
  }
  const uint32_t count = uint32_t(std::min<uint64_t>({ReadBE32(d + 16), (size - 20) / 4, keep}));
  out.insert(out.end(), d + 20, d + 20 + count * 4);
  Put32At(out, at, 20 + count * 4);
  Put32At(out, at + 16, count);
}

// "©mak" and "©mod" of user data: 2 bytes of length, 2 of language, the text.
void ReadUserText(const uint8_t* d, uint32_t size, Facts& f) {
  // Starts past the box's own header and stops at the first child whose size cannot be right,
  // keeping what was found before it.
  for (uint32_t pos = 8; pos + 12 <= size;) {
    const uint32_t box = ReadBE32(d + pos);
    if (box < 8 || box > size - pos) return;
    const uint8_t* t = d + pos + 4;
    if (t[0] == 0xA9 && (Is(t + 1, "mak") || Is(t + 1, "mod"))) {
      const uint32_t len = std::min<uint32_t>(ReadBE16(d + pos + 8), box - 12);
      std::string text(reinterpret_cast<const char*>(d + pos + 12), len);
      // Control characters, padding zeros among them, are dropped; bytes of multi-byte UTF-8
      // characters are 0x80 or more and stay.
      text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x20; }), text.end());
      (Is(t + 1, "mak") ? f.make : f.model) = text.substr(0, 64);
    }
    pos += box;
  }
}

// The first sample description: its format and picture size or channels.
void ReadDescription(const uint8_t* d, uint32_t size, TrackFacts& t) {
  // These 52 bytes end exactly with the picture height: 16 of table header, then 36 of the entry.
  if (size < 16 + 8 + 28) return;
  const uint8_t* e = d + 16;
  std::memcpy(t.format, e + 4, 4);
  if (Is(t.handler, "vide")) {
    t.width = ReadBE16(e + 32);
    t.height = ReadBE16(e + 34);
  } else if (Is(t.handler, "soun")) {
    t.channels = ReadBE16(e + 24);
  }
}

// Copies the sibling boxes in the n bytes at d to the end of out. A box that matches no copying
// branch is simply absent from the result.
void Cut(const uint8_t* d, uint64_t n, uint32_t keep, std::vector<uint8_t>& out, Facts& f, int depth) {
  for (uint64_t pos = 0; pos + 8 <= n;) {
    uint32_t size = ReadBE32(d + pos);
    if (size < 8 || size > n - pos) return;  // the rest is not boxes
    const uint8_t* b = d + pos;
    const uint8_t* type = b + 4;
    // Moved on before the branches, so each of them leaves the loop ready for the next box.
    pos += size;
    // Added before the descent, so that the boxes inside this trak find their own record at the
    // back.
    if (Is(type, "trak")) f.tracks.emplace_back();
    // Looked up afresh for each box, because adding a track may move the earlier ones in memory.
    TrackFacts* track = f.tracks.empty() ? nullptr : &f.tracks.back();
    // The depth limit bounds the recursion. Tables of a normal movie sit at depth 5 (moov 0, trak
    // 1, mdia 2, minf 3, stbl 4); a container nested beyond the limit is treated as an ordinary
    // box.
    if (depth < 6 && (Is(type, "moov") || Is(type, "trak") || Is(type, "mdia") || Is(type, "minf") ||
                      Is(type, "stbl") || Is(type, "edts") || Is(type, "dinf"))) {
      const size_t at = out.size();
      out.insert(out.end(), b, b + 8);
      Cut(b + 8, size - 8, keep, out, f, depth + 1);
      // Known only now, as the children may have shrunk or been left out.
      Put32At(out, at, uint32_t(out.size() - at));
    } else if (Is(type, "stts") || Is(type, "ctts")) {
      if (Is(type, "stts") && track && size >= 24 && ReadBE32(b + 12) > 0) track->firstDelta = ReadBE32(b + 20);
      CutTable(b, size, 8, keep, out);
    } else if (Is(type, "stsc")) {
      CutTable(b, size, 12, keep, out);
    } else if (Is(type, "stco") || Is(type, "stss") || Is(type, "stps")) {
      CutTable(b, size, 4, keep, out);
    } else if (Is(type, "co64")) {
      CutTable(b, size, 8, keep, out);
    } else if (Is(type, "stsz")) {
      if (track && Is(track->handler, "vide") && f.averagePicture == 0 && size >= 20) {
        // Averaged over the sizes held before the cut, so the figure covers more than the kept
        // entries: 100, 200 and 600 give 300.
        const uint64_t held = std::min<uint64_t>(ReadBE32(b + 16), (size - 20) / 4);
        uint64_t total = 0;
        for (uint64_t i = 0; i < held; ++i) total += ReadBE32(b + 20 + 4 * i);
        f.averagePicture = ReadBE32(b + 12) != 0 ? ReadBE32(b + 12) : held ? total / held : 0;
      }
      CutSizes(b, size, keep, out);
    } else if (Is(type, "free") || Is(type, "skip") || Is(type, "wide") || Is(type, "stz2") || Is(type, "sdtp")) {
      // Filler, and tables the repair does not read.
    } else if (depth == 1 && (Is(type, "udta") || Is(type, "meta"))) {
      // The movie's own user data and metadata (where phones keep the place
      // a recording was made) give the name and are not kept.
      if (Is(type, "udta")) ReadUserText(b, size, f);
    } else if (size <= kMaxCopied) {
      // The media handler; a QuickTime media information handler after it names the data reference.
      if (track && Is(type, "hdlr") && size >= 20 && !track->handler[0]) std::memcpy(track->handler, b + 16, 4);
      // Version 1 has two 64-bit times before the time scale (12 + 8 + 8 = 28), version 0 two
      // 32-bit ones (12 + 4 + 4 = 20).
      if (track && Is(type, "mdhd") && size >= 24) track->timeScale = ReadBE32(b + (b[8] == 1 ? 28 : 20));
      if (track && Is(type, "stsd")) ReadDescription(b, size, *track);
      out.insert(out.end(), b, b + size);
    }
  }
}

std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  return s;
}

// "29.97", "25", "44.1"
std::string Number(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  // The two decimals stop the stripping at the point, so zeros of the whole part survive: "100.00"
  // becomes "100." and then "100".
  std::string s = buf;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

std::string NameOf(const Facts& f) {
  const std::string make = Trimmed(f.make), model = Trimmed(f.model);
  // A model that already begins with the make is not given it twice. A make without a model is not
  // used, and the name comes from the coding instead.
  if (!model.empty()) return model.rfind(make, 0) == 0 || make.empty() ? model : make + " " + model;
  std::string name;
  for (const TrackFacts& t : f.tracks) {
    if (!Is(t.handler, "vide") || !name.empty()) continue;
    const std::string format(t.format, strnlen(t.format, 4));
    name = format == "avc1" || format == "avc3" ? "H.264"
           : format == "hvc1" || format == "hev1" ? "H.265"
                                                 : format;
    if (t.width && t.height) name += " " + std::to_string(t.width) + " \u00d7 " + std::to_string(t.height);
    // A time scale of 30000 and a delta of 1001 give 29.97.
    if (t.timeScale && t.firstDelta) name += " " + Number(double(t.timeScale) / t.firstDelta) + " fps";
  }
  for (const TrackFacts& t : f.tracks) {
    if (!Is(t.handler, "soun")) continue;
    const std::string format(t.format, strnlen(t.format, 4));
    std::string sound = format == "mp4a" ? "AAC" : format == "sowt" || format == "twos" || format == "lpcm" ? "PCM" : format;
    if (t.timeScale) sound += " " + Number(t.timeScale / 1000.0) + " kHz";
    if (t.channels == 1) sound += " mono";
    if (t.channels == 2) sound += " stereo";
    name += (name.empty() ? "" : ", ") + sound;
    break;
  }
  return name.empty() ? "camera" : name;
}

}  // namespace

ProfileMovie CutProfileMovie(const ScanSource& healthy, uint32_t keepEntries) {
  ProfileMovie p;
  const uint64_t size = healthy.Size();
  std::vector<uint8_t> ftyp, moov;
  // Ends at the first movie header, so an ftyp placed after it is not picked up.
  for (uint64_t pos = 0; pos + 8 <= size && moov.empty();) {
    uint8_t h[16];
    // Asks for 16 bytes to have a 64-bit size at hand, but 8 are enough for a short box at the end
    // of the file.
    if (healthy.ReadAt(pos, h, sizeof h) < 8) break;
    uint64_t box = ReadBE32(h), header = 8;
    if (box == 1) {
      if (pos + 16 > size) break;
      box = ReadBE64(h + 8);
      header = 16;
    } else if (box == 0) {
      box = size - pos;
    }
    // A box smaller than its header would stall or misplace the walk, and one past the end of the
    // file cannot be read.
    if (box < header || box > size - pos) break;
    const bool isFtyp = Is(h + 4, "ftyp") && box <= 4096 && ftyp.empty();
    const bool isMoov = Is(h + 4, "moov") && box <= kMaxMovie;
    if (isFtyp || isMoov) {
      std::vector<uint8_t>& into = isFtyp ? ftyp : moov;
      into.resize(size_t(box));
      if (healthy.ReadAt(pos, into.data(), into.size()) != int64_t(box)) return p;
      // Cut reads 32-bit sizes only, so the 8 bytes of the long size are removed. The result fits,
      // as kMaxMovie is far below 4 GiB.
      if (header == 16) {  // the movie is written back with a 32-bit size
        into.erase(into.begin() + 8, into.begin() + 16);
        WriteBE32(into.data(), uint32_t(into.size()));
      }
    }
    pos += box;
  }
  if (moov.size() < 16) return p;
  Facts facts;
  p.bytes = ftyp;
  Cut(moov.data(), moov.size(), keepEntries, p.bytes, facts, 0);
  // Cut may append nothing; a file type alone is no profile.
  p.ok = p.bytes.size() > ftyp.size();
  p.name = NameOf(facts);
  p.averagePicture = facts.averagePicture;
  return p;
}

}  // namespace qv
