#include "repair_mov/OtherTracks.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "container/CMdia.h"
#include "container/CMinf.h"
#include "container/CMoov.h"
#include "container/CStbl.h"
#include "container/CStsd.h"
#include "container/CTrak.h"
#include "container/GFile.h"
#include "container/Kinds.h"
#include "container/SampleTables.h"
#include "platform/File.h"

namespace qv {
namespace {

// Chunks of one track looked at: enough to see its forms, few enough to read
// at once from a long reference.
constexpr size_t kChunksLooked = 1024;
// Bytes of a chunk's beginning compared between chunks of one size.
constexpr size_t kPrefixBytes = 8;

struct ChunkSpan {
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Calls `fn(chunk, offset, size)` for the samples of the first `limit`
// chunks of a sample table, in order.
template <typename Fn>
void ForEachSample(const CStbl& stbl, size_t limit, Fn fn) {
  if (!stbl.stco || !stbl.stsc || !stbl.stsz) return;
  const CStsz& stsz = *stbl.stsz;
  const CStsc& stsc = *stbl.stsc;
  const auto& offsets = stbl.stco->chunkOffsets;
  uint64_t sample = 0;
  size_t entry = 0;
  for (size_t c = 0; c < offsets.size() && c < limit; ++c) {
    while (entry + 1 < stsc.EntryListSize() && stsc.EntryAt(entry + 1)->firstChunk <= c + 1) ++entry;
    const uint32_t per = entry < stsc.EntryListSize() ? stsc.EntryAt(entry)->samplesPerChunk : 0;
    uint64_t at = offsets[c];
    for (uint32_t k = 0; k < per && sample < stsz.sampleCount; ++k, ++sample) {
      const uint64_t size = stsz.sampleSize != 0 ? stsz.sampleSize
                                                 : (sample < stsz.sampleSizes.size() ? stsz.sampleSizes[sample] : 0);
      fn(c, at, size);
      at += size;
    }
  }
}

std::vector<ChunkSpan> ChunksOf(const CStbl& stbl) {
  std::vector<ChunkSpan> out;
  ForEachSample(stbl, kChunksLooked, [&out](size_t chunk, uint64_t offset, uint64_t size) {
    if (chunk == out.size()) out.push_back({offset, 0});
    out.back().size += size;
  });
  // A chunk of no bytes ends what can be read of the table.
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i].size == 0) out.resize(i);
  return out;
}

// The syntax elements the sound's frames begin with: bit e for element id e
// (the first three bits of a raw frame); 0 when none could be read.
uint8_t FirstElements(const CStbl& stbl, const InputFile& file) {
  uint8_t mask = 0;
  ForEachSample(stbl, kChunksLooked, [&](size_t, uint64_t offset, uint64_t size) {
    uint8_t b = 0;
    if (size > 0 && file.ReadAt(offset, &b, 1) == 1) mask = uint8_t(mask | (1u << (b >> 5)));
  });
  return mask;
}

std::string FormatOf(const CStsd& stsd) {
  const auto& s = stsd.serialised;
  if (stsd.entryCount == 0 || s.size() < 24) return {};
  return std::string(reinterpret_cast<const char*>(s.data()) + 20, 4);
}

// The 4-byte key of key-length-value chunks when every chunk read is a run
// of such items with one key, walked exactly to its end.
bool KlvKey(const InputFile& file, const std::vector<ChunkSpan>& chunks, std::vector<uint8_t>& key) {
  for (const ChunkSpan& c : chunks) {
    uint64_t at = 0;
    uint8_t h[8];
    while (at < c.size) {
      if (c.size - at < 8 || file.ReadAt(c.offset + at, h, 8) != 8) return false;
      if (key.empty()) {
        for (int i = 0; i < 4; ++i)
          if (h[i] < 0x20 || h[i] > 0x7e) return false;
        key.assign(h, h + 4);
      }
      if (std::memcmp(h, key.data(), 4) != 0) return false;
      const uint64_t body = uint64_t(h[5]) * ((uint64_t(h[6]) << 8) | h[7]);
      at += 8 + ((body + 3) & ~uint64_t(3));
    }
    if (at != c.size) return false;
  }
  return !chunks.empty();
}

// Fixed-size forms: for each chunk size, the bytes every chunk of that size
// begins with (all of its first bytes for a chunk written once, such as a
// header at the start of the recording). A size whose chunks share fewer than
// two bytes, or only zeros, cannot be told apart: it is left out of the
// shapes, and the track is then not told apart as a whole.
bool FixedShapes(const InputFile& file, const std::vector<ChunkSpan>& chunks, int track,
                 std::vector<ChunkShape>& out) {
  std::map<uint64_t, std::pair<std::vector<uint8_t>, size_t>> bySize;
  for (const ChunkSpan& c : chunks) {
    if (c.size > UINT32_MAX) return false;
    uint8_t head[kPrefixBytes];
    const size_t want = size_t(std::min<uint64_t>(c.size, kPrefixBytes));
    if (file.ReadAt(c.offset, head, want) != int64_t(want)) return false;
    auto [it, fresh] = bySize.try_emplace(c.size, std::vector<uint8_t>(head, head + want), 0);
    auto& [prefix, seen] = it->second;
    ++seen;
    if (!fresh) {
      size_t common = 0;
      while (common < prefix.size() && prefix[common] == head[common]) ++common;
      prefix.resize(common);
    }
  }
  std::vector<ChunkShape> shapes;
  bool all = true;
  for (const auto& [size, form] : bySize) {
    const std::vector<uint8_t>& prefix = form.first;
    // A beginning of zeros is what any stretch of zeros begins with.
    if (prefix.size() < 2 || std::all_of(prefix.begin(), prefix.end(), [](uint8_t b) { return b == 0; })) {
      all = false;
      continue;
    }
    ChunkShape s;
    s.form = ChunkShape::Form::Fixed;
    s.size = uint32_t(size);
    s.prefix = prefix;
    s.track = track;
    shapes.push_back(std::move(s));
  }
  // The commonest size first: it is what the scan meets most.
  std::stable_sort(shapes.begin(), shapes.end(), [&](const ChunkShape& a, const ChunkShape& b) {
    return bySize[a.size].second > bySize[b.size].second;
  });
  out.insert(out.end(), shapes.begin(), shapes.end());
  return all;
}

}  // namespace

OtherTracks ReadOtherTracks(const GFile& reference, const std::filesystem::path& referencePath) {
  OtherTracks out;
  const CMoov* movie = reference.GetMovie();
  if (!movie) return out;
  const CTrak* video = movie->FindTrack(VIDEO_TRACK);
  const CTrak* sound = movie->FindTrack(AUDIO_TRACK);
  InputFile file;
  const bool readable = !referencePath.empty() && file.Open(referencePath);
  const CStbl* soundTable = sound && sound->mdia && sound->mdia->minf ? sound->mdia->minf->stbl.get() : nullptr;
  if (readable && soundTable && KindIs(sound->coderFormat, MP4A_AUDIO_CODER_FORMAT)) {
    const uint8_t mask = FirstElements(*soundTable, file);
    if (mask != 0) out.neighbours.soundStarts = mask;
  }
  for (const auto& trak : movie->tracks) {
    if (!trak || trak.get() == video || trak.get() == sound) continue;
    const CStsd* stsd = trak->Stsd();
    const CStbl* stbl = trak->mdia && trak->mdia->minf ? trak->mdia->minf->stbl.get() : nullptr;
    const int track = int(out.formats.size());
    out.formats.push_back(stsd ? FormatOf(*stsd) : std::string());
    out.told.push_back(false);
    if (!stsd || !stbl) continue;
    const std::string& format = out.formats.back();
    const std::vector<ChunkSpan> chunks = ChunksOf(*stbl);
    bool told = false;
    if (format == "mp4a") {
      // A further sound track: its frames, by its own decoder configuration.
      auto holder = stsd->AudioDecoderSpecificInfo();
      if (holder && holder->info && holder->info->size() >= 2) {
        out.neighbours.sound.push_back({*holder->info, readable ? FirstElements(*stbl, file) : uint8_t(0xff), track});
        told = true;
      }
    } else if (readable && !chunks.empty()) {
      std::vector<uint8_t> key;
      if (KlvKey(file, chunks, key)) {
        uint64_t largest = 0;
        for (const ChunkSpan& c : chunks) largest = std::max(largest, c.size);
        ChunkShape s;
        s.form = ChunkShape::Form::Klv;
        // A chunk of the damaged file may be somewhat larger than any of the
        // reference's.
        s.size = uint32_t(std::min<uint64_t>(largest * 4, UINT32_MAX));
        s.prefix = key;
        s.track = track;
        out.neighbours.chunks.push_back(s);
        told = true;
      } else {
        told = FixedShapes(file, chunks, track, out.neighbours.chunks);
      }
    }
    out.told.back() = told;
  }
  return out;
}

}  // namespace qv
