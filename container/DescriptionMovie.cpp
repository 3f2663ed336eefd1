/*
 * Writes a QuickTime header movie byte by byte from a MovieDescription and can have GFile parse it
 * into a model. Each atom's payload is collected in its own vector and wrapped once complete, so
 * the tree grows from the leaves up. BuildDescriptionMovie derives the picture timing, lets Shape
 * choose a sample count and passes both with a sample entry to Track, a second time when the sound
 * is known. DescriptionModel also clears the process-wide audio format before it parses.
 */
#include "container/DescriptionMovie.h"

#include <algorithm>
#include <cmath>

#include "container/GFile.h"
#include "container/Kinds.h"
#include "platform/ByteOrder.h"

namespace qv {

namespace {

// The NAL unit type sits in bits 1 to 6 of the first header byte: 0x42 gives 33, a sequence
// parameter set.
int HevcType(const uint8_t* header) { return (header[0] >> 1) & 0x3F; }

// The size counts its own 8 header bytes, so a 4-byte payload is written with size 12. The payload
// must be final, as nothing patches the size later.
void Box(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& payload) {
  AppendBE32(out, uint32_t(payload.size() + 8));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), payload.begin(), payload.end());
}
std::vector<uint8_t> BoxBytes(const char* type, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out;
  Box(out, type, payload);
  return out;
}
void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }
void Zeros(std::vector<uint8_t>& out, size_t n) { out.insert(out.end(), n, 0); }
// The identity matrix: 1.0 is 0x00010000 in 16.16, but the last entry is 2.30, where 1.0 is
// 0x40000000.
void Matrix(std::vector<uint8_t>& out) {
  for (uint32_t v : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) AppendBE32(out, v);
}

std::vector<uint8_t> AvcConfig(const MovieDescription& s) {
  // Bytes 1 to 3 of the SPS, after its NAL header, are profile, compatibility flags and level; a
  // shorter set gives zeros instead of a read past its end. A 4-byte length field is stored as 3,
  // giving 0xFF, and 0xE1 is a count of one SPS under three reserved bits.
  std::vector<uint8_t> c = {1, s.sps.size() > 1 ? s.sps[1] : uint8_t(0), s.sps.size() > 2 ? s.sps[2] : uint8_t(0),
                            s.sps.size() > 3 ? s.sps[3] : uint8_t(0), uint8_t(0xFC | (s.lengthSize - 1)), 0xE1};
  AppendBE16(c, uint16_t(s.sps.size()));
  Append(c, s.sps);
  c.push_back(1);
  AppendBE16(c, uint16_t(s.pps.size()));
  Append(c, s.pps);
  return BoxBytes("avcC", c);
}

std::vector<uint8_t> HevcConfig(const MovieDescription& s) {
  const SequenceInfo& q = s.sequence;
  std::vector<uint8_t> c = {1};
  c.insert(c.end(), q.generalProfile, q.generalProfile + 12);
  AppendBE16(c, 0xF000);
  c.push_back(0xFC);
  c.push_back(uint8_t(0xFC | (q.chromaFormat & 3)));
  // Depths are stored less 8 under five reserved one bits, so 10-bit luma becomes 0xFA.
  c.push_back(uint8_t(0xF8 | ((q.bitDepthLuma - 8) & 7)));
  c.push_back(uint8_t(0xF8 | ((q.bitDepthChroma - 8) & 7)));
  AppendBE16(c, 0);
  c.push_back(uint8_t(((q.subLayers & 7) << 3) | (q.temporalIdNesting ? 4 : 0) | ((s.lengthSize - 1) & 3)));
  c.push_back(3);
  for (const auto* nal : {&s.vps, &s.sps, &s.pps}) {
    // HevcType reads the first byte, so none of the three sets may be empty. The top bit marks the
    // array as complete: a VPS, type 32, gives 0xA0.
    c.push_back(uint8_t(0x80 | HevcType(nal->data())));
    AppendBE16(c, 1);
    AppendBE16(c, uint16_t(nal->size()));
    Append(c, *nal);
  }
  return BoxBytes("hvcC", c);
}

std::vector<uint8_t> VideoEntry(const MovieDescription& s) {
  std::vector<uint8_t> e;
  Zeros(e, 6);
  AppendBE16(e, 1);  // data reference
  Zeros(e, 16);      // version, revision, vendor, qualities
  AppendBE16(e, uint16_t(s.sequence.width));
  AppendBE16(e, uint16_t(s.sequence.height));
  AppendBE32(e, 0x00480000);
  AppendBE32(e, 0x00480000);
  AppendBE32(e, 0);
  AppendBE16(e, 1);
  Zeros(e, 32);
  AppendBE16(e, 0x0018);
  AppendBE16(e, 0xFFFF);
  Append(e, s.hevc ? HevcConfig(s) : AvcConfig(s));
  return BoxBytes(s.hevc ? "hvc1" : "avc1", e);
}

std::vector<uint8_t> Descriptor(uint8_t tag, const std::vector<uint8_t>& body) {
  // The length is a single byte, of which MPEG-4 uses seven bits for the value, so a body must
  // stay below 128 bytes.
  std::vector<uint8_t> d = {tag, uint8_t(body.size())};
  Append(d, body);
  return d;
}

std::vector<uint8_t> SoundEntry(const MovieDescription& s) {
  std::vector<uint8_t> e;
  Zeros(e, 6);
  AppendBE16(e, 1);
  Zeros(e, 8);  // version 0, revision, vendor
  AppendBE16(e, uint16_t(s.channels));
  AppendBE16(e, 16);
  AppendBE32(e, 0);  // compression id, packet size
  // The field is 16.16: 48000 fits, 96000 does not and is written as 0. The track's time scale
  // still carries the full rate.
  AppendBE32(e, s.sampleRate <= 0xFFFF ? s.sampleRate << 16 : 0);
  const char* type = s.sound == MovieDescription::Sound::Aac    ? "mp4a"
                     : s.sound == MovieDescription::Sound::Sowt ? "sowt"
                                                                 : "twos";
  if (s.sound == MovieDescription::Sound::Aac) {
    std::vector<uint8_t> config = {0x40, 0x15, 0, 0, 0};
    Zeros(config, 8);  // bit rates
    Append(config, Descriptor(5, s.aacConfig));
    std::vector<uint8_t> es = {0, 0, 0};  // ES id, flags
    Append(es, Descriptor(4, config));
    Append(es, Descriptor(6, {2}));
    std::vector<uint8_t> esds = {0, 0, 0, 0};
    Append(esds, Descriptor(3, es));
    Append(e, BoxBytes("esds", esds));
  }
  return BoxBytes(type, e);
}

// A time scale and a sample duration for the pictures whose quotient a
// model reads back exactly as the frame rate.
void VideoTiming(const MovieDescription& s, uint32_t& timeScale, uint32_t& delta) {
  uint64_t num = s.rateNum, den = s.rateDen;
  if (num == 0 || den == 0 || num > 1000000 || den > 1000000) num = 30, den = 1;
  // 30000/1001 divides evenly: 90000 * 1001 / 30000 gives a delta of 3003.
  if ((90000 * den) % num == 0) {
    timeScale = 90000;
    delta = uint32_t(90000 * den / num);
  } else {
    // Scaling both parts by k keeps the quotient and lifts the time scale to at least 10000. A
    // rate of 7/1 gives k = 1429, so 10003 over 1429.
    const uint64_t k = std::max<uint64_t>(1, (10000 + num - 1) / num);
    timeScale = uint32_t(num * k);
    delta = uint32_t(den * k);
  }
}

struct TableShape {
  uint32_t timeScale = 0, delta = 0, samples = 1;
};

// Sample count and duration such that time scale / duration x count reads
// back as a rate whose quotient time scale / rate is the delta exactly.
TableShape Shape(uint32_t timeScale, uint32_t delta) {
  TableShape t{timeScale, delta, 1};
  for (uint32_t m = 1; m <= 16; ++m) {
    // This repeats the reader's floating-point steps. If the quotient lands just under 3003,
    // truncation yields 3002 and the next count is tried; with no match in 16 the count stays 1. A
    // time scale of 0 leads to 0/0, which equals nothing, so it also ends with 1.
    const double rate = double(timeScale) / double(uint64_t(delta) * m) * double(m);
    if (std::trunc(double(timeScale) / rate) == double(delta)) {
      t.samples = m;
      break;
    }
  }
  return t;
}

std::vector<uint8_t> Track(uint32_t id, bool video, const std::vector<uint8_t>& entry, TableShape shape,
                           const MovieDescription& s) {
  std::vector<uint8_t> tkhd = {0, 0, 0, 0x0F};
  Zeros(tkhd, 8);
  AppendBE32(tkhd, id);
  Zeros(tkhd, 4);
  AppendBE32(tkhd, 0);  // duration: the builder sets it
  Zeros(tkhd, 8);
  AppendBE16(tkhd, 0);                      // layer
  AppendBE16(tkhd, 0);                      // alternate group
  AppendBE16(tkhd, video ? 0 : 0x0100);     // volume
  AppendBE16(tkhd, 0);
  Matrix(tkhd);
  AppendBE32(tkhd, video ? s.sequence.width << 16 : 0);
  AppendBE32(tkhd, video ? s.sequence.height << 16 : 0);

  const uint32_t duration = shape.delta * shape.samples;
  std::vector<uint8_t> mdhd = {0, 0, 0, 0};
  Zeros(mdhd, 8);
  AppendBE32(mdhd, shape.timeScale);
  AppendBE32(mdhd, duration);
  AppendBE16(mdhd, 0x55C4);  // "und"
  AppendBE16(mdhd, 0);

  std::vector<uint8_t> hdlr = {0, 0, 0, 0};
  hdlr.insert(hdlr.end(), {'m', 'h', 'l', 'r'});
  const char* sub = video ? "vide" : "soun";
  hdlr.insert(hdlr.end(), sub, sub + 4);
  Zeros(hdlr, 13);

  std::vector<uint8_t> mediaHeader = {0, 0, 0, 1};
  Zeros(mediaHeader, video ? 8 : 4);
  // Flag 1 says the media data is in this same file, so no location string follows.
  std::vector<uint8_t> url = {0, 0, 0, 1};
  std::vector<uint8_t> dref = {0, 0, 0, 0, 0, 0, 0, 1};
  Box(dref, "url ", url);

  std::vector<uint8_t> stsd = {0, 0, 0, 0, 0, 0, 0, 1};
  Append(stsd, entry);
  std::vector<uint8_t> stts = {0, 0, 0, 0, 0, 0, 0, 1};
  AppendBE32(stts, shape.samples);
  AppendBE32(stts, shape.delta);
  std::vector<uint8_t> stsc = {0, 0, 0, 0, 0, 0, 0, 1};
  AppendBE32(stsc, 1);
  AppendBE32(stsc, shape.samples);
  AppendBE32(stsc, 1);
  std::vector<uint8_t> stsz = {0, 0, 0, 0};
  AppendBE32(stsz, 1);
  AppendBE32(stsz, shape.samples);
  std::vector<uint8_t> stco = {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};

  std::vector<uint8_t> stbl;
  Box(stbl, "stsd", stsd);
  Box(stbl, "stts", stts);
  if (video) Box(stbl, "stss", {0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1});
  // PCM chunks are found by the scan: a reference's sample-to-chunk table
  // would bound them by its largest chunk, and this one knows none.
  const bool pcm = s.sound == MovieDescription::Sound::Twos || s.sound == MovieDescription::Sound::Sowt;
  // The PCM test looks at the description's sound even while the video track is built. Without the
  // video test, a recording with PCM sound would lose its video chunk table.
  if (video || !pcm) Box(stbl, "stsc", stsc);
  else Box(stbl, "stsc", {0, 0, 0, 0, 0, 0, 0, 0});
  Box(stbl, "stsz", stsz);
  Box(stbl, "stco", stco);

  std::vector<uint8_t> minf;
  Box(minf, video ? "vmhd" : "smhd", mediaHeader);
  Box(minf, "dinf", BoxBytes("dref", dref));
  Box(minf, "stbl", stbl);

  std::vector<uint8_t> mdia;
  Box(mdia, "mdhd", mdhd);
  Box(mdia, "hdlr", hdlr);
  Box(mdia, "minf", minf);

  std::vector<uint8_t> trak;
  Box(trak, "tkhd", tkhd);
  Box(trak, "mdia", mdia);
  return BoxBytes("trak", trak);
}

}  // namespace

// ParseBuffer returns no result, so the caller has to test GetMovie(), which is null when no movie
// with a track was found.
std::unique_ptr<GFile> DescriptionModel(const MovieDescription& s) {
  const std::vector<uint8_t> bytes = BuildDescriptionMovie(s);
  // A description without sound must not leave the sound format of a file
  // read before it in place.
  SetCurrentAudioCoderFormat("");
  auto model = std::make_unique<GFile>();
  model->ParseBuffer(bytes.data(), bytes.size());
  return model;
}

std::vector<uint8_t> BuildDescriptionMovie(const MovieDescription& s) {
  std::vector<uint8_t> out;
  Box(out, "ftyp", {'q', 't', ' ', ' ', 0, 0, 0, 0, 'q', 't', ' ', ' '});

  std::vector<uint8_t> mvhd = {0, 0, 0, 0};
  Zeros(mvhd, 8);
  AppendBE32(mvhd, 1000);
  AppendBE32(mvhd, 0);
  AppendBE32(mvhd, 0x00010000);
  AppendBE16(mvhd, 0x0100);
  Zeros(mvhd, 10);
  Matrix(mvhd);
  Zeros(mvhd, 24);
  const bool sound = s.sound == MovieDescription::Sound::Aac || s.sound == MovieDescription::Sound::Sowt ||
                     s.sound == MovieDescription::Sound::Twos;
  // The next free track ID, one above the highest in use.
  AppendBE32(mvhd, sound ? 3 : 2);

  std::vector<uint8_t> moov;
  Box(moov, "mvhd", mvhd);
  uint32_t timeScale = 0, delta = 0;
  VideoTiming(s, timeScale, delta);
  Append(moov, Track(1, true, VideoEntry(s), Shape(timeScale, delta), s));
  if (sound) {
    const bool aac = s.sound == MovieDescription::Sound::Aac;
    // An AAC frame spans 1024 ticks of the sample rate; for PCM each sample frame is one tick.
    Append(moov, Track(2, false, SoundEntry(s), Shape(s.sampleRate, aac ? 1024 : 1), s));
  }
  Box(out, "moov", moov);
  return out;
}

}  // namespace qv
