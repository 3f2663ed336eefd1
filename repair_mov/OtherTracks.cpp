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

// The sizes of the samples of each of the first chunks, by the chunk's bytes.
std::map<uint64_t, std::vector<uint32_t>> SamplesOfChunks(const CStbl& stbl) {
  std::map<uint64_t, std::vector<uint32_t>> out;
  std::vector<uint32_t> sizes;
  uint64_t bytes = 0;
  size_t current = SIZE_MAX;
  auto close = [&] {
    if (current != SIZE_MAX && bytes > 0) out.try_emplace(bytes, sizes);
    sizes.clear();
    bytes = 0;
  };
  ForEachSample(stbl, kChunksLooked, [&](size_t chunk, uint64_t, uint64_t size) {
    if (chunk != current) {
      close();
      current = chunk;
    }
    sizes.push_back(uint32_t(std::min<uint64_t>(size, UINT32_MAX)));
    bytes += size;
  });
  close();
  return out;
}

// Samples of one constant size that all begin with the same bytes: chunks
// of any number of them can be told apart by that beginning.
bool SampleShape(const CStbl& stbl, const InputFile& file, int track, std::vector<ChunkShape>& out) {
  if (!stbl.stsz || stbl.stsz->sampleSize < 2 || stbl.stsz->sampleSize > (1u << 20)) return false;
  const uint32_t size = stbl.stsz->sampleSize;
  std::vector<uint8_t> prefix;
  bool first = true, readable = true;
  ForEachSample(stbl, kChunksLooked, [&](size_t, uint64_t offset, uint64_t) {
    uint8_t head[kPrefixBytes];
    const size_t want = std::min<size_t>(size, kPrefixBytes);
    if (!readable || file.ReadAt(offset, head, want) != int64_t(want)) {
      readable = false;
      return;
    }
    if (first) {
      prefix.assign(head, head + want);
      first = false;
      return;
    }
    size_t common = 0;
    while (common < prefix.size() && prefix[common] == head[common]) ++common;
    prefix.resize(common);
  });
  if (!readable || first || prefix.size() < 2 ||
      std::all_of(prefix.begin(), prefix.end(), [](uint8_t b) { return b == 0; }))
    return false;
  ChunkShape s;
  s.form = ChunkShape::Form::Samples;
  s.size = size;
  s.prefix = prefix;
  s.track = track;
  out.push_back(std::move(s));
  return true;
}

// Bytes of the chunk of `shape` at `p` (before `end`), 0 when none starts there.
uint64_t ShapeAt(const ScanSource& file, uint64_t p, uint64_t end, const ChunkShape& shape) {
  if (p >= end) return 0;
  const uint64_t left = end - p;
  uint8_t h[kPrefixBytes];
  auto begins = [&](uint64_t at) {
    const size_t n = shape.prefix.size();
    return n >= 2 && n <= kPrefixBytes && file.ReadAt(at, h, n) == int64_t(n) &&
           std::memcmp(h, shape.prefix.data(), n) == 0;
  };
  switch (shape.form) {
    case ChunkShape::Form::Fixed:
      return shape.size > 0 && shape.size <= left && begins(p) ? shape.size : 0;
    case ChunkShape::Form::Samples: {
      uint64_t len = 0;
      while (shape.size > 0 && len + shape.size <= left && begins(p + len)) len += shape.size;
      return len;
    }
    case ChunkShape::Form::Klv: {
      if (shape.prefix.size() != 4) return 0;
      uint64_t len = 0;
      while (len + 8 <= left && len + 8 <= shape.size) {
        if (file.ReadAt(p + len, h, 8) != 8 || std::memcmp(h, shape.prefix.data(), 4) != 0) break;
        const uint64_t body = uint64_t(h[5]) * ((uint64_t(h[6]) << 8) | h[7]);
        const uint64_t item = 8 + ((body + 3) & ~uint64_t(3));
        if (len + item > left || len + item > shape.size) break;
        len += item;
      }
      return len;
    }
  }
  return 0;
}

// The first shape whose chunk starts at `p`: its track and bytes (0 for none).
std::pair<int, uint64_t> AnyShapeAt(const ScanSource& file, uint64_t p, uint64_t end, const RangeNeighbours& n) {
  for (const ChunkShape& s : n.chunks)
    if (const uint64_t len = ShapeAt(file, p, end, s)) return {s.track, len};
  return {-1, 0};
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

std::vector<uint32_t> OtherTracks::SamplesOf(int track, uint64_t bytes) const {
  std::vector<uint32_t> out;
  if (track < 0 || size_t(track) >= tracks.size() || bytes == 0) return out;
  const Track& t = tracks[size_t(track)];
  if (t.constantSampleSize > 0 && bytes % t.constantSampleSize == 0) {
    out.assign(size_t(std::min<uint64_t>(bytes / t.constantSampleSize, 1u << 24)), t.constantSampleSize);
    return out;
  }
  if (auto it = t.samplesOfChunk.find(bytes); it != t.samplesOfChunk.end()) return it->second;
  if (bytes <= UINT32_MAX) out.push_back(uint32_t(bytes));
  return out;
}

uint32_t OtherTracks::DurationOf(int track, uint64_t index) const {
  if (track < 0 || size_t(track) >= tracks.size()) return 0;
  const auto& runs = tracks[size_t(track)].timeRuns;
  for (const auto& [count, delta] : runs) {
    if (index < count) return delta;
    index -= count;
  }
  return runs.empty() ? 0 : runs.back().second;
}

std::vector<FoundChunk> SplitPcmStretch(const ScanSource& file, uint64_t from, uint64_t to,
                                        const RangeNeighbours& neighbours, uint32_t frameBytes,
                                        uint64_t& soundFrom, uint64_t& soundTo) {
  std::vector<FoundChunk> found;
  soundFrom = from;
  soundTo = to;
  if (neighbours.chunks.empty() || to <= from) return found;
  const uint64_t step = std::max<uint32_t>(frameBytes, 1);
  uint64_t p = from;
  while (p < to) {
    const auto [track, len] = AnyShapeAt(file, p, to, neighbours);
    if (len == 0) break;
    found.push_back({track, p, len});
    p += len;
  }
  soundFrom = p;
  // The tail: the first place, on a sample frame, from which chunks lead
  // exactly to the end. Other tracks' chunks are small beside the sound:
  // only the stretch's last bytes are looked at.
  constexpr uint64_t kTailLooked = 1 << 20;
  const uint64_t lookFrom = to - p > kTailLooked ? to - kTailLooked : p;
  uint64_t q = p + (lookFrom - p + step - 1) / step * step;
  std::vector<uint8_t> block;
  uint64_t blockAt = 0;
  for (; q < to; q += step) {
    if (block.empty() || q >= blockAt + block.size()) {
      block.resize(size_t(std::min<uint64_t>(to - q, 64 * 1024)));
      blockAt = q;
      if (file.ReadAt(q, block.data(), block.size()) != int64_t(block.size())) break;
    }
    const size_t at = size_t(q - blockAt);
    bool maybe = false;
    for (const ChunkShape& s : neighbours.chunks) {
      const size_t n = std::min(s.prefix.size(), block.size() - at);
      if (n > 0 && std::memcmp(block.data() + at, s.prefix.data(), n) == 0) maybe = true;
    }
    if (!maybe) continue;
    std::vector<FoundChunk> tail;
    uint64_t r = q;
    while (r < to) {
      const auto [track, len] = AnyShapeAt(file, r, to, neighbours);
      if (len == 0) break;
      tail.push_back({track, r, len});
      r += len;
    }
    if (r == to && !tail.empty()) {
      soundTo = q;
      found.insert(found.end(), tail.begin(), tail.end());
      break;
    }
  }
  return found;
}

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
    OtherTracks::Track facts;
    facts.reference = trak.get();
    if (stbl && stbl->stsz) {
      facts.constantSampleSize = stbl->stsz->sampleSize;
      facts.referenceSamples = stbl->stsz->sampleCount;
    }
    if (stbl && stbl->stts)
      for (const auto& e : stbl->stts->entries)
        if (e) facts.timeRuns.emplace_back(e->sampleCount, e->sampleDelta);
    if (stbl) facts.samplesOfChunk = SamplesOfChunks(*stbl);
    out.tracks.push_back(std::move(facts));
    if (!stsd || !stbl) continue;
    // A further picture track's chunks are chains of NAL units like the
    // main track's, one size and beginning each: shapes learnt from them
    // would take the main track's pictures of that size for its own.
    if (KindIs(trak->kind, VIDEO_TRACK)) continue;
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
      if (SampleShape(*stbl, file, track, out.neighbours.chunks)) {
        told = true;
      } else if (KlvKey(file, chunks, key)) {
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
  // The scan takes the first shape that fits: a longer beginning says more
  // (a header chunk written once begins like the small chunks that follow
  // it, and goes on differently).
  std::stable_sort(out.neighbours.chunks.begin(), out.neighbours.chunks.end(),
                   [](const ChunkShape& a, const ChunkShape& b) { return a.prefix.size() > b.prefix.size(); });
  return out;
}

}  // namespace qv
