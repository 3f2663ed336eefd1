/*
 * Runs ffprobe and ffmpeg as child processes and turns their text output into plain structs,
 * strings and hash lists; it also edits files on disk to damage them. Each ffprobe query goes
 * through RunProbe, which checks that the program exists, runs it and hands back one JSON array,
 * and the probing functions then copy its entries field by field. The damage functions that
 * overwrite bytes share Patch, which never makes a file longer. Box and chunk searches read the
 * whole file into memory and walk its size fields. Nothing is kept between calls, so a probe
 * reflects the file as it is at that moment.
 */
#include "tests/support/Media.h"

#include <fstream>
#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/Process.h"

namespace qv::test {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The independent decoder that judges a test's files. When it is missing the
// test that asked for it fails (an empty answer would otherwise compare equal
// to another empty answer and let the test pass unjudged).
bool HaveJudge(const char* program) {
  if (HaveProgram(program)) return true;
  // ADD_FAILURE marks the test as failed but does not stop it, so callers still have to return an
  // empty answer after a false result.
  ADD_FAILURE() << program << " is needed to judge this test (Debian package ffmpeg)";
  return false;
}

// ffprobe writes some numbers as JSON numbers and others as strings.
int64_t Int(const json& obj, const char* key, int64_t fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_string()) {
    try {
      // std::stoll throws on text such as "N/A", which then counts as a missing value and gives
      // the fallback.
      return std::stoll(it->get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// Unlike Int, this takes whole and fractional JSON numbers alike; Int gives its fallback for a
// fractional one.
double Real(const json& obj, const char* key, double fallback) {
  auto it = obj.find(key);
  if (it == obj.end()) return fallback;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    try {
      return std::stod(it->get<std::string>());
    } catch (...) {
      return fallback;
    }
  }
  return fallback;
}

// A number is not converted: a value that is missing or not a string gives an empty string.
std::string Str(const json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Runs ffprobe and returns the array under `key`, or nothing.
json RunProbe(std::vector<std::string> args, const fs::path& path, const char* key, ProbeOutcome* outcome) {
  ProbeOutcome local;
  ProbeOutcome& out = outcome ? *outcome : local;
  // Clears what an earlier call may have left in an outcome the caller uses again, so a stale `ok`
  // cannot survive an early return below.
  out = {};
  if (!HaveJudge("ffprobe")) {
    out.error = "ffprobe is missing";
    return json::array();
  }
  // The caller's options end up between the program name and the path, so options that act on the
  // input come before it.
  args.insert(args.begin(), {"ffprobe", "-v", "error"});
  args.insert(args.end(), {"-of", "json", path.string()});
  ProcessResult r = RunProcess(args);
  // Kept for a successful run too, so `error` can hold complaints while `ok` is true.
  out.error = r.err;
  if (r.exitCode != 0) return json::array();
  // With exceptions turned off, bad JSON gives a discarded value, which the next check turns into
  // an error text.
  json doc = json::parse(r.out, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    out.error += "unparsable ffprobe output";
    return json::array();
  }
  // Set before the key is looked up: output without that array counts as success with no entries,
  // and only `ok` tells this from a failed run.
  out.ok = true;
  auto it = doc.find(key);
  return it != doc.end() && it->is_array() ? *it : json::array();
}

// Bytes of an ffprobe hex dump ("00000000: 1190 56e5 00    ..V..").
std::vector<uint8_t> HexDump(const std::string& dump) {
  std::vector<uint8_t> bytes;
  size_t start = 0;
  while (start < dump.size()) {
    size_t end = dump.find('\n', start);
    if (end == std::string::npos) end = dump.size();
    std::string line = dump.substr(start, end - start);
    start = end + 1;
    size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::string hex;
    // A full row is 16 bytes: 32 digits plus a space after each group of four, 40 columns in all.
    // Stopping there keeps the readable text at the right of the row out of the digits.
    for (char c : line.substr(colon + 2, 40))
      if (c != ' ') hex += c;
    // An odd digit at the end is ignored. std::stoi throws on a pair it cannot read, and
    // ProbeStreams catches that.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Overwrites bytes in place and refuses a range that does not fit: in a file of 100 bytes, 10
// bytes at 90 are written, 11 are not and the file stays as it was.
bool Patch(const fs::path& path, uint64_t pos, const std::string& bytes) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  // `pos > size` has to be tested first, because `size - pos` is unsigned and would wrap to a huge
  // number.
  if (ec || pos > size || bytes.size() > size - pos) return false;
  // Opening for reading as well as writing keeps the present contents; std::ios::out alone would
  // empty the file.
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!f) return false;
  f.seekp(std::streamoff(pos));
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

// The caller makes sure that four bytes exist at `at`. The uint8_t casts matter where char is
// signed: a byte of 0xFF would otherwise widen to 0xFFFFFFFF and spoil the higher bytes.
uint32_t Be32(const std::string& d, uint64_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint8_t(d[at + 3]);
}
uint32_t Le32(const std::string& d, uint64_t at) {
  return uint32_t(uint8_t(d[at + 3])) << 24 | uint32_t(uint8_t(d[at + 2])) << 16 | uint32_t(uint8_t(d[at + 1])) << 8 |
         uint8_t(d[at]);
}

}  // namespace

std::vector<StreamProbe> ProbeStreams(const fs::path& path, ProbeOutcome* outcome) {
  std::vector<StreamProbe> streams;
  // -show_data adds the extradata dump that HexDump reads, and -show_data_hash adds its MD5.
  for (const json& s : RunProbe({"-show_streams", "-show_data", "-show_data_hash", "MD5"}, path, "streams", outcome)) {
    StreamProbe p;
    p.index = int(Int(s, "index", -1));
    p.codecType = Str(s, "codec_type");
    p.codecName = Str(s, "codec_name");
    p.codecTag = Str(s, "codec_tag_string");
    p.timeBase = Str(s, "time_base");
    p.rFrameRate = Str(s, "r_frame_rate");
    p.avgFrameRate = Str(s, "avg_frame_rate");
    p.width = int(Int(s, "width", 0));
    p.height = int(Int(s, "height", 0));
    p.sampleRate = int(Int(s, "sample_rate", 0));
    p.channels = int(Int(s, "channels", 0));
    p.nbFrames = Int(s, "nb_frames", -1);
    p.duration = Real(s, "duration", -1);
    p.extradataHash = Str(s, "extradata_hash");
    try {
      p.extradata = HexDump(Str(s, "extradata"));
    } catch (...) {
      // An unreadable dump costs only this field; the stream is still reported, with its hash.
      p.extradata.clear();
    }
    streams.push_back(std::move(p));
  }
  return streams;
}

std::vector<PacketProbe> ProbePackets(const fs::path& path, ProbeOutcome* outcome, bool ignoreEdits) {
  std::vector<PacketProbe> packets;
  std::vector<std::string> args = {"-show_packets", "-show_data_hash", "MD5"};
  // Goes to the front because it is an input option; RunProbe then places the program name before
  // it.
  if (ignoreEdits) args.insert(args.begin(), {"-ignore_editlist", "1"});
  for (const json& k : RunProbe(args, path, "packets", outcome)) {
    PacketProbe p;
    p.stream = int(Int(k, "stream_index", -1));
    p.pts = Int(k, "pts", kNoTime);
    p.dts = Int(k, "dts", kNoTime);
    p.duration = Int(k, "duration", 0);
    p.size = Int(k, "size", 0);
    p.pos = Int(k, "pos", -1);
    // The flags are a string of letters and placeholders, so the K is searched for anywhere in it.
    p.key = Str(k, "flags").find('K') != std::string::npos;
    p.hash = Str(k, "data_hash");
    packets.push_back(std::move(p));
  }
  return packets;
}

std::vector<PacketProbe> PacketsOfStream(const std::vector<PacketProbe>& packets, int stream) {
  std::vector<PacketProbe> out;
  for (const auto& p : packets)
    if (p.stream == stream) out.push_back(p);
  return out;
}

std::string DecodeErrors(const fs::path& path, int* exitCode) {
  if (!HaveJudge("ffmpeg")) return "ffmpeg is missing";
  ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-f", "null", "-"});
  // Written only once ffmpeg has been run; when the program is missing the caller's variable keeps
  // its old value.
  if (exitCode) *exitCode = r.exitCode;
  // A failure without any message gets a text of its own, since callers take an empty string to
  // mean that all went well.
  if (r.exitCode != 0 && r.err.empty()) return "ffmpeg exited with " + std::to_string(r.exitCode);
  return r.err;
}

std::vector<DecodedFrame> DecodedVideoFrames(const fs::path& path) {
  std::vector<DecodedFrame> frames;
  for (const json& f : RunProbe({"-select_streams", "v:0", "-show_frames", "-show_entries",
                                 "frame=best_effort_timestamp,key_frame"},
                                path, "frames", nullptr)) {
    DecodedFrame d;
    d.timestamp = Int(f, "best_effort_timestamp", kNoTime);
    d.key = Int(f, "key_frame", 0) != 0;
    frames.push_back(d);
  }
  return frames;
}

std::vector<std::string> DecodedVideoHashes(const fs::path& path) {
  if (!HaveJudge("ffmpeg")) return {};
  // passthrough hands on each decoded picture once; a constant output rate could repeat or drop
  // pictures and change the list.
  ProcessResult r = RunProcess({"ffmpeg", "-nostdin", "-v", "error", "-i", path.string(), "-map", "0:v:0",
                                "-fps_mode", "passthrough", "-f", "framemd5", "-"});
  std::vector<std::string> hashes;
  // A failed run gives no hashes at all, even if some pictures were decoded before it failed.
  if (r.exitCode != 0) return hashes;
  size_t start = 0;
  while (start < r.out.size()) {
    size_t end = r.out.find('\n', start);
    if (end == std::string::npos) end = r.out.size();
    std::string line = r.out.substr(start, end - start);
    start = end + 1;
    // Lines starting with # are the framemd5 header. The others are comma-separated with the hash
    // last, so "0, 0, 0, 1, 4096, abcd" gives "abcd".
    if (line.empty() || line[0] == '#') continue;
    size_t comma = line.rfind(',');
    if (comma == std::string::npos) continue;
    size_t first = line.find_first_not_of(' ', comma + 1);
    if (first != std::string::npos) hashes.push_back(line.substr(first));
  }
  return hashes;
}

namespace {

// QuickTime boxes between `from` and `to` of `f`: (type, payload start, end).
struct Box {
  std::string type;
  uint64_t body = 0, end = 0;
};
// Lists the boxes directly inside a range without entering them; callers pass a box's body and end
// to go one level down. Bytes 00 00 00 10 followed by a type at position 0 make a box with body 8
// and end 16.
std::vector<Box> Boxes(const std::string& f, uint64_t from, uint64_t to) {
  std::vector<Box> out;
  auto be = [&](uint64_t at, int n) {
    uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | uint8_t(f[at + uint64_t(i)]);
    return v;
  };
  uint64_t pos = from;
  while (pos + 8 <= to) {
    uint64_t size = be(pos, 4), header = 8;
    // A size of 1 means that the real size follows the type as 64 bits. If fewer than 16 bytes are
    // left, size stays 1 and the check below ends the walk.
    if (size == 1 && pos + 16 <= to) {
      size = be(pos + 8, 8);
      header = 16;
    } else if (size == 0) {
      size = to - pos;
    }
    // Guarantees that each step moves on by at least 8 bytes and that each listed box lies inside
    // the range. Comparing with `to - pos` avoids a sum that could overflow on a huge size.
    if (size < header || size > to - pos) break;
    out.push_back({f.substr(pos + 4, 4), pos + header, pos + size});
    pos += size;
  }
  return out;
}

}  // namespace

// Goes down moov, trak, mdia, minf, stbl to stss, using the first box of each type inside a track.
std::optional<std::vector<uint32_t>> VideoSyncSamples(const fs::path& path) {
  const std::string f = ReadWholeFile(path);
  auto child = [&](const Box& parent, const std::string& type) -> std::optional<Box> {
    for (const Box& b : Boxes(f, parent.body, parent.end))
      if (b.type == type) return b;
    return std::nullopt;
  };
  for (const Box& moov : Boxes(f, 0, f.size())) {
    if (moov.type != "moov") continue;
    for (const Box& trak : Boxes(f, moov.body, moov.end)) {
      if (trak.type != "trak") continue;
      const auto mdia = child(trak, "mdia");
      const auto hdlr = mdia ? child(*mdia, "hdlr") : std::nullopt;
      // hdlr: version and flags, pre-defined, then the handler type.
      if (!hdlr || hdlr->body + 12 > hdlr->end || f.compare(hdlr->body + 8, 4, "vide") != 0) continue;
      const auto minf = child(*mdia, "minf");
      const auto stbl = minf ? child(*minf, "stbl") : std::nullopt;
      const auto stss = stbl ? child(*stbl, "stss") : std::nullopt;
      // The search ends at the first video track: later tracks are not tried when this one has no
      // table.
      if (!stss) return std::nullopt;
      // Version and flags, the entry count, the sample numbers.
      auto be32 = [&](uint64_t at) {
        return uint32_t(uint8_t(f[at])) << 24 | uint32_t(uint8_t(f[at + 1])) << 16 |
               uint32_t(uint8_t(f[at + 2])) << 8 | uint8_t(f[at + 3]);
      };
      // A table too short for its count gives an empty list, which differs from the nullopt for no
      // table.
      if (stss->body + 8 > stss->end) return std::vector<uint32_t>{};
      std::vector<uint32_t> numbers;
      const uint32_t count = be32(stss->body + 4);
      // The count comes from the file, so the end of the box limits the loop too: a count of 1000
      // in a box with room for 3 numbers gives 3.
      for (uint64_t i = 0, at = stss->body + 8; i < count && at + 4 <= stss->end; ++i, at += 4)
        numbers.push_back(be32(at));
      return numbers;
    }
  }
  return std::nullopt;
}

fs::path CopyInto(const fs::path& source, const fs::path& dir, const std::string& name) {
  fs::path target = dir / name;
  std::error_code ec;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
  // An empty path tells the caller that the copy failed.
  return ec ? fs::path() : target;
}

bool CutAt(const fs::path& path, uint64_t size) {
  std::error_code ec;
  fs::resize_file(path, size, ec);
  return !ec;
}

bool OverwriteRandom(const fs::path& path, uint64_t pos, uint64_t len, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string bytes(len, '\0');
  // Each byte takes the low 8 bits of one generator output. std::mt19937 is fully specified by the
  // standard, so a seed gives the same damage on every platform.
  for (auto& b : bytes) b = char(gen() & 0xFF);
  return Patch(path, pos, bytes);
}

bool ZeroRange(const fs::path& path, uint64_t pos, uint64_t len) { return Patch(path, pos, std::string(len, '\0')); }

bool WriteBytes(const fs::path& path, uint64_t pos, const std::string& bytes) { return Patch(path, pos, bytes); }

// Searches raw bytes without regard to structure, so the four characters may also match inside
// media data; FindAtom looks only at headers.
std::optional<uint64_t> FindFourCC(const fs::path& path, const std::string& fourcc, uint64_t from) {
  std::string data = ReadWholeFile(path);
  if (fourcc.size() != 4 || from >= data.size()) return std::nullopt;
  size_t at = data.find(fourcc, from);
  if (at == std::string::npos) return std::nullopt;
  return at;
}

std::optional<uint64_t> FindAtom(const fs::path& path, const std::string& type) {
  std::string d = ReadWholeFile(path);
  uint64_t pos = 0;
  while (pos + 8 <= d.size()) {
    uint64_t size = Be32(d, pos);
    if (size == 1) {
      if (pos + 16 > d.size()) break;
      size = uint64_t(Be32(d, pos + 8)) << 32 | Be32(d, pos + 12);
    } else if (size == 0) {
      size = d.size() - pos;
    }
    // Compared before the size is checked, so an atom is found even when its own size field is
    // damaged.
    if (d.compare(pos + 4, 4, type) == 0) return pos;
    // A smaller size cannot cover the header, and a step of less than that could land inside it
    // or, at 0, loop forever.
    if (size < 8) break;
    pos += size;
  }
  return std::nullopt;
}

std::optional<uint64_t> FindChunk(const fs::path& path, const std::string& id) {
  std::string d = ReadWholeFile(path);
  if (d.size() < 12 || d.compare(0, 4, "RIFF") != 0) return std::nullopt;
  // Skips "RIFF", the 4-byte size and the form type; the chunks start after these 12 bytes.
  uint64_t pos = 12;
  while (pos + 8 <= d.size()) {
    uint64_t size = Le32(d, pos + 4);
    if (d.compare(pos, 4, id) == 0) return pos;
    if (d.compare(pos, 4, "LIST") == 0 && pos + 12 <= d.size() && d.compare(pos + 8, 4, id) == 0) return pos;
    // Chunks are padded to an even length that the size does not count: a size of 5 advances 8 + 5
    // + 1 = 14 bytes. A LIST is stepped over whole, so chunks inside it are not found.
    pos += 8 + size + (size & 1);
  }
  return std::nullopt;
}

bool RemoveMoov(const fs::path& path) {
  auto at = FindAtom(path, "moov");
  // Everything after the header goes too, so this suits files whose media data comes first.
  return at && CutAt(path, *at);
}

bool HideMoov(const fs::path& path) {
  auto at = FindAtom(path, "moov");
  // The type sits 4 bytes into the header. The size before it is left alone, so walking the atoms
  // still reaches those that follow.
  return at && Patch(path, *at + 4, "free");
}

}  // namespace qv::test
