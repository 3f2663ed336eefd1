// Small helpers that assemble QuickTime atoms as byte arrays for the
// container model's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv::test {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v >> 8));
  b.push_back(uint8_t(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void Put64(Bytes& b, uint64_t v) {
  Put32(b, uint32_t(v >> 32));
  Put32(b, uint32_t(v));
}
inline void PutType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An atom: size, type, payload.
inline Bytes Atom(const char* type, const Bytes& payload) {
  Bytes b;
  Put32(b, uint32_t(8 + payload.size()));
  PutType(b, type);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

// A full atom whose payload is version/flags and the given 32-bit words.
inline Bytes FullAtom(const char* type, std::initializer_list<uint32_t> words, uint32_t versionFlags = 0) {
  Bytes p;
  Put32(p, versionFlags);
  for (uint32_t w : words) Put32(p, w);
  return Atom(type, p);
}

inline Bytes Mvhd(uint32_t timeScale, uint32_t duration) {
  Bytes p(100, 0);  // 108-byte atom
  auto set = [&p](size_t off, uint32_t v) { for (int i = 0; i < 4; ++i) p[off - 8 + i] = uint8_t(v >> (24 - 8 * i)); };
  set(20, timeScale);
  set(24, duration);
  set(28, 0x00010000);
  set(104, 3);
  return Atom("mvhd", p);
}

inline Bytes Tkhd(uint32_t trackId, uint32_t duration, const char* type = "tkhd") {
  Bytes p(84, 0);  // 92-byte atom
  auto set = [&p](size_t off, uint32_t v) { for (int i = 0; i < 4; ++i) p[off - 8 + i] = uint8_t(v >> (24 - 8 * i)); };
  set(20, trackId);
  set(28, duration);
  return Atom(type, p);
}

inline Bytes Mdhd(uint32_t timeScale, uint32_t duration) {
  return FullAtom("mdhd", {0, 0, timeScale, duration, 0x55C40000});
}

inline Bytes Hdlr(const char* subtype, const char* componentType = "mhlr") {
  Bytes p;
  Put32(p, 0);
  PutType(p, componentType);
  PutType(p, subtype);
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, 0);
  p.push_back(0);
  return Atom("hdlr", p);
}

inline Bytes Stts(uint32_t count, uint32_t delta) { return FullAtom("stts", {1, count, delta}); }
inline Bytes Stsc(uint32_t first, uint32_t perChunk) { return FullAtom("stsc", {1, first, perChunk, 1}); }
inline Bytes StszConst(uint32_t sampleSize, uint32_t count) { return FullAtom("stsz", {sampleSize, count}); }
inline Bytes Stsz(const std::vector<uint32_t>& sizes) {
  Bytes p;
  Put32(p, 0);
  Put32(p, 0);
  Put32(p, uint32_t(sizes.size()));
  for (uint32_t s : sizes) Put32(p, s);
  return Atom("stsz", p);
}
// A full atom of a count and 32-bit entries.
inline Bytes CountedTable(const char* type, const std::vector<uint32_t>& entries) {
  Bytes p;
  Put32(p, 0);
  Put32(p, uint32_t(entries.size()));
  for (uint32_t e : entries) Put32(p, e);
  return Atom(type, p);
}
inline Bytes Stco(const std::vector<uint32_t>& offsets) { return CountedTable("stco", offsets); }
inline Bytes Co64(const std::vector<uint64_t>& offsets) {
  Bytes p;
  Put32(p, 0);
  Put32(p, uint32_t(offsets.size()));
  for (uint64_t o : offsets) Put64(p, o);
  return Atom("co64", p);
}
inline Bytes Stss(const std::vector<uint32_t>& numbers) { return CountedTable("stss", numbers); }

// A sample description table with the given entries (each a complete atom).
inline Bytes Stsd(std::initializer_list<Bytes> entries) {
  Bytes p;
  Put32(p, 0);
  Put32(p, uint32_t(entries.size()));
  for (const auto& e : entries) p.insert(p.end(), e.begin(), e.end());
  return Atom("stsd", p);
}

// A video sample entry of `type` (86 bytes of fields) followed by child boxes.
inline Bytes VideoEntry(const char* type, uint16_t width, uint16_t height, const Bytes& children = {}) {
  Bytes p(78, 0);
  p[6 - 0] = 0;
  p[7] = 1;  // data reference index at 14
  p[24] = uint8_t(width >> 8);
  p[25] = uint8_t(width);
  p[26] = uint8_t(height >> 8);
  p[27] = uint8_t(height);
  p[40] = 0;
  p[41] = 1;    // frame count at 48
  p[74] = 0;
  p[75] = 24;   // depth at 82
  p[76] = 0xFF;
  p[77] = 0xFF;  // color table id at 84
  p.insert(p.end(), children.begin(), children.end());
  return Atom(type, p);
}

// An audio sample entry (version 0 fields, 36 bytes) followed by `tail`.
inline Bytes AudioEntry(const char* type, uint16_t channels, uint16_t bits, uint32_t rate, uint16_t version = 0,
                        const Bytes& tail = {}) {
  Bytes p;
  Put32(p, 0);
  Put16(p, 0);
  Put16(p, 1);  // data reference index
  Put16(p, version);
  Put16(p, 0);
  Put32(p, 0);  // vendor
  Put16(p, channels);
  Put16(p, bits);
  Put16(p, 0);
  Put16(p, 0);
  Put32(p, rate << 16);
  p.insert(p.end(), tail.begin(), tail.end());
  return Atom(type, p);
}

// A sample table with the usual six tables for n samples of size 100.
inline Bytes SimpleStbl(const Bytes& stsd, uint32_t n, uint32_t delta, std::initializer_list<Bytes> extra = {}) {
  Bytes p = Cat({stsd, Stts(n, delta), Stss({1}), Stsc(1, n), Stsz(std::vector<uint32_t>(n, 100)), Stco({48})});
  for (const auto& e : extra) p.insert(p.end(), e.begin(), e.end());
  return Atom("stbl", p);
}

inline Bytes VideoTrak(uint32_t trackId, uint32_t timeScale, uint32_t duration, const Bytes& stbl,
                       const char* handler = "vide") {
  Bytes vmhd = FullAtom("vmhd", {0, 0}, 1);
  Bytes minf = Atom("minf", Cat({vmhd, Hdlr("alis", "dhlr"), stbl}));
  Bytes mdia = Atom("mdia", Cat({Mdhd(timeScale, duration), Hdlr(handler), minf}));
  return Atom("trak", Cat({Tkhd(trackId, duration), mdia}));
}

inline Bytes SoundTrak(uint32_t trackId, uint32_t timeScale, uint32_t duration, const Bytes& stbl) {
  Bytes smhd = FullAtom("smhd", {0});
  Bytes minf = Atom("minf", Cat({smhd, Hdlr("alis", "dhlr"), stbl}));
  Bytes mdia = Atom("mdia", Cat({Mdhd(timeScale, duration), Hdlr("soun"), minf}));
  return Atom("trak", Cat({Tkhd(trackId, duration), mdia}));
}

}  // namespace qv::test
