// Building the repaired file's movie from a reference and the engine's requests.
#include <gtest/gtest.h>

#include "container/AtomModel.h"
#include "platform/File.h"
#include "tests/container/AtomBytes.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"
#include "workflow/JobState.h"

namespace qv {
namespace {

using test::Atom;
using test::Bytes;
using test::Cat;

// Checks that every container atom's size equals the sum of its children's
// and that the atom fills exactly [begin, end). Returns the atom types seen,
// in order, as a path list ("moov/trak/edts", ...).
void CheckSizes(const uint8_t* d, size_t n, const std::string& parent, std::vector<std::string>& seen) {
  static const char* containers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf"};
  size_t off = 0;
  while (off < n) {
    ASSERT_GE(n - off, 8u) << parent;
    uint32_t size = ReadBE32(d + off);
    std::string type(reinterpret_cast<const char*>(d + off + 4), 4);
    ASSERT_GE(size, 8u) << parent << "/" << type;
    ASSERT_LE(size, n - off) << parent << "/" << type;
    std::string path = parent.empty() ? type : parent + "/" + type;
    seen.push_back(path);
    for (const char* c : containers)
      if (type == c) CheckSizes(d + off + 8, size - 8, path, seen);
    off += size;
  }
}

bool Has(const std::vector<std::string>& seen, const std::string& path) {
  return std::find(seen.begin(), seen.end(), path) != seen.end();
}

std::vector<uint8_t> MovieBytes(const CMoov& m) {
  std::vector<uint8_t> b;
  AppendBE32(b, m.size);
  AppendBE32(b, FourCC("moov"));
  b.insert(b.end(), m.mvhd->serialised.begin(), m.mvhd->serialised.end());
  for (const auto& t : m.tracks) b.insert(b.end(), t->serialised.begin(), t->serialised.end());
  return b;
}

Bytes AvcStsd() { return test::Stsd({test::VideoEntry("avc1", 320, 240)}); }

struct Reference {
  Bytes bytes;
  std::unique_ptr<GFile> file;
};

// Reference: video 30 000 / 300 300 / 300 samples with stss and a two-entry
// ctts; audio mp4a 48 000 Hz, 469 frames of 1024 (rate 46.875).
Reference MakeReference(const Bytes& videoExtra = Cat({test::Stss({1, 31, 61}), test::FullAtom("ctts", {2, 1, 1001, 299, 2002})}),
                        const Bytes& audioStsd = test::Stsd({test::AudioEntry("mp4a", 2, 16, 48000)}),
                        uint32_t audioTimeScale = 48000, uint32_t audioDuration = 469 * 1024, uint32_t audioSamples = 469) {
  Bytes vstbl = Atom("stbl", Cat({AvcStsd(), test::Stts(300, 1001), test::Stsc(1, 300),
                                  test::Stsz(std::vector<uint32_t>(300, 10)), test::Stco({48}), videoExtra}));
  Bytes astbl = Atom("stbl", Cat({audioStsd, test::Stts(audioSamples, 1024), test::Stsc(1, 10),
                                  test::StszConst(1, audioSamples), test::Stco({48})}));
  Reference r;
  r.bytes = Cat({Atom("ftyp", Bytes(12, 0)), Atom("mdat", Bytes(100, 0)),
                 Atom("moov", Cat({test::Mvhd(600, 6006), test::VideoTrak(1, 30000, 300300, vstbl),
                                   test::SoundTrak(2, audioTimeScale, audioDuration, astbl)}))});
  r.file = std::make_unique<GFile>();
  r.file->ParseBuffer(r.bytes.data(), r.bytes.size());
  return r;
}

struct Requests {
  std::vector<std::unique_ptr<CSampleToChunkEntery>> owned;
  std::vector<CSampleToChunkEntery*> videoList, audioList;
  CAtomCreationRequest video, audio;
};

void FillRequests(Requests& q, const GFile& ref, uint32_t videoSamples, uint32_t audioSamples) {
  q.owned.push_back(std::make_unique<CSampleToChunkEntery>(1, 1, 1));
  q.videoList.push_back(q.owned.back().get());
  q.owned.push_back(std::make_unique<CSampleToChunkEntery>(1, 1, 1));
  q.audioList.push_back(q.owned.back().get());
  q.video.kind = std::string(VIDEO_REQUEST);
  q.video.sampleSizes.assign(videoSamples, 1000);
  for (uint32_t i = 0; i < videoSamples; ++i) q.video.chunkOffsets.push_back(16 + 1000ull * i);
  q.video.sampleToChunk = &q.videoList;
  q.video.timeScale = ref.GetVideoTimeScale();
  q.video.rate = ref.GetVideoRate();
  q.audio.kind = std::string(AUDIO_REQUEST);
  q.audio.sampleSizes.assign(audioSamples, 300);
  for (uint32_t i = 0; i < audioSamples; ++i) q.audio.chunkOffsets.push_back(0x100000000ull + 300ull * i);
  q.audio.sampleToChunk = &q.audioList;
  q.audio.timeScale = ref.GetAudioTimeScale();
  q.audio.rate = ref.GetAudioRate();
}

TEST(MovieBuilder, VideoAndAudioReference) {
  Reference ref = MakeReference();
  ASSERT_EQ(ref.file->GetTrackCount(), 2u);
  Requests q;
  FillRequests(q, *ref.file, 9000, 1500);
  auto m = ref.file->BuildRepairedMovie(q.video, q.audio);
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->TrackCount(), 2u);
  EXPECT_EQ(m->tracks[0]->kind, "VIDEO_TRACK");
  EXPECT_EQ(m->tracks[1]->kind, "AUDIO_TRACK");

  Bytes bytes = MovieBytes(*m);
  ASSERT_EQ(bytes.size(), m->size);
  std::vector<std::string> seen;
  CheckSizes(bytes.data(), bytes.size(), "", seen);
  EXPECT_TRUE(Has(seen, "moov/trak/edts/elst"));
  EXPECT_TRUE(Has(seen, "moov/trak/mdia/minf/stbl/co64"));
  EXPECT_FALSE(Has(seen, "moov/trak/mdia/minf/stbl/stco"));  // always 64-bit offsets
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "moov/trak/edts"), 1);  // video only
  EXPECT_TRUE(Has(seen, "moov/trak/mdia/minf/vmhd"));
  EXPECT_TRUE(Has(seen, "moov/trak/mdia/minf/smhd"));
  EXPECT_TRUE(Has(seen, "moov/trak/mdia/minf/stbl/ctts"));  // shared: two entries

  // Movie duration: 9 000 samples at 30 000 / 1001 in a 600 time scale.
  EXPECT_EQ(m->mvhd->duration, 180180u);
  EXPECT_EQ(m->tracks[0]->tkhd->duration, m->mvhd->duration);
  // The audio header's duration comes from its own samples and rate.
  EXPECT_EQ(m->tracks[1]->tkhd->duration, uint32_t(1500 / 46.875 * 600));
  // Media durations and sample deltas.
  EXPECT_EQ(m->tracks[0]->mediaDuration, 9009000u);
  EXPECT_EQ(m->tracks[0]->firstSampleDuration, 1001u);
  EXPECT_EQ(m->tracks[1]->firstSampleDuration, 1024u);
  EXPECT_EQ(m->tracks[1]->mediaDuration, 1500u * 1024);
  // The edit starts one sample duration into the media by default.
  EXPECT_EQ(m->tracks[0]->edts->elst->entries[0]->mediaTime, 1001);
  // The key-frame pattern of the reference (second sync sample 31).
  const CStss* stss = m->tracks[0]->mdia->minf->stbl->stss;
  ASSERT_NE(stss, nullptr);
  EXPECT_EQ(stss->syncSamples.size(), 9000u / 31 - 1);
  EXPECT_EQ(stss->syncSamples[1], 31u);
  // Audio chunk offsets above 4 GiB survive.
  EXPECT_EQ(m->tracks[1]->mdia->minf->stbl->stco->chunkOffsets[0], 0x100000000ull);

  // The built movie reads back as the same tracks.
  CMoov back(bytes.data(), bytes.size());
  ASSERT_EQ(back.TrackCount(), 2u);
  EXPECT_EQ(back.tracks[0]->sampleCount, 9000u);
  EXPECT_EQ(back.tracks[1]->sampleCount, 1500u);
  EXPECT_EQ(back.tracks[1]->coderFormat, "MP4A_AUDIO_CODER_FORMAT");
}

TEST(MovieBuilder, ReferenceTablesThatAreLeftOut) {
  // One-entry ctts and no stss: neither appears in the new video table.
  Reference ref = MakeReference(test::FullAtom("ctts", {1, 300, 0}));
  Requests q;
  FillRequests(q, *ref.file, 100, 100);
  auto m = ref.file->BuildRepairedMovie(q.video, q.audio);
  ASSERT_NE(m, nullptr);
  const CStbl* v = m->tracks[0]->mdia->minf->stbl.get();
  EXPECT_EQ(v->ctts, nullptr);
  EXPECT_EQ(v->stss, nullptr);
  std::vector<std::string> seen;
  Bytes bytes = MovieBytes(*m);
  CheckSizes(bytes.data(), bytes.size(), "", seen);
}

TEST(MovieBuilder, EngineSuppliedKeyFramesOffsetsAndEdit) {
  Reference ref = MakeReference();
  Requests q;
  FillRequests(q, *ref.file, 6, 10);
  q.video.syncSamples = {1, 4};
  q.video.compositionOffsets = {1001, 3003, 0, 0, 1001, 1001};
  q.video.editMediaTime = 1001;
  auto m = ref.file->BuildRepairedMovie(q.video, q.audio);
  ASSERT_NE(m, nullptr);
  const CStbl* v = m->tracks[0]->mdia->minf->stbl.get();
  ASSERT_NE(v->stss, nullptr);
  EXPECT_EQ(v->stss->syncSamples, (std::vector<uint32_t>{1, 4}));
  ASSERT_NE(v->ctts, nullptr);
  EXPECT_EQ(v->ctts->serialised, test::FullAtom("ctts", {4, 1, 1001, 1, 3003, 2, 0, 2, 1001}));
  EXPECT_EQ(m->tracks[0]->edts->elst->entries[0]->mediaTime, 1001);
  q.video.compositionOffsets = {0, -1001};
  Reference ref2 = MakeReference();  // the new movie shares the reference's headers: keep it alive
  auto m2 = ref2.file->BuildRepairedMovie(q.video, q.audio);
  EXPECT_EQ(m2->tracks[0]->mdia->minf->stbl->ctts->versionFlags, 0x01000000u);  // signed offsets
}

TEST(MovieBuilder, PcmAudio) {
  // twos as sowt: the chunks are the repaired file's (each gap between
  // pictures holds what it holds), one "sample" per sample frame, as many
  // as the chunks hold together.
  Reference twos = MakeReference(Bytes(), test::Stsd({test::AudioEntry("twos", 2, 16, 16000)}), 16000, 48000, 48000);
  Requests q;
  FillRequests(q, *twos.file, 10, 3);
  q.audioList[0]->samplesPerChunk = 1600;
  q.owned.push_back(std::make_unique<CSampleToChunkEntery>(3, 800, 1));
  q.audioList.push_back(q.owned.back().get());
  auto m = twos.file->BuildRepairedMovie(q.video, q.audio);
  ASSERT_NE(m, nullptr);
  const CStbl* a = m->tracks[1]->mdia->minf->stbl.get();
  EXPECT_EQ(a->stsc->entryCount, 2u);
  EXPECT_EQ(a->stsz->sampleSize, 1u);
  EXPECT_EQ(a->stsz->sampleCount, 2u * 1600 + 800);
  EXPECT_EQ(a->stts->entries[0]->sampleDelta, 1u);  // 16 000 / 16 000

  // sowt: built from the request's runs; an empty list gives an empty
  // constant-size table of 20 bytes, and the sizes still add up.
  Reference sowt = MakeReference(Bytes(), test::Stsd({test::AudioEntry("sowt", 2, 16, 16000)}), 16000, 48000, 48000);
  Requests q2;
  FillRequests(q2, *sowt.file, 10, 3);
  q2.audioList[0]->samplesPerChunk = 1600;
  auto m2 = sowt.file->BuildRepairedMovie(q2.video, q2.audio);
  EXPECT_EQ(m2->tracks[1]->mdia->minf->stbl->stsz->sampleCount, 3u * 1600);
  q2.audioList.clear();
  Reference sowt2 = MakeReference(Bytes(), test::Stsd({test::AudioEntry("sowt", 2, 16, 16000)}), 16000, 48000, 48000);
  auto m3 = sowt2.file->BuildRepairedMovie(q2.video, q2.audio);
  const CStbl* e = m3->tracks[1]->mdia->minf->stbl.get();
  EXPECT_EQ(e->stsz->sampleCount, 0u);
  EXPECT_EQ(e->stsz->serialised.size(), 20u);
  std::vector<std::string> seen;
  Bytes bytes = MovieBytes(*m3);
  CheckSizes(bytes.data(), bytes.size(), "", seen);
}

TEST(MovieBuilder, EngineSuppliedDurations) {
  // Time left behind where samples were lost: the stts holds runs of the
  // given durations and the track lasts their sum.
  Reference ref = MakeReference();
  Requests q;
  FillRequests(q, *ref.file, 6, 4);
  const uint32_t d = uint32_t(q.video.timeScale / q.video.rate);
  q.video.sampleDurations = {d, d, 5 * d, d, d, d};
  q.audio.sampleDurations = {1024, 3000, 1024, 1024};
  auto m = ref.file->BuildRepairedMovie(q.video, q.audio);
  ASSERT_NE(m, nullptr);
  const CStbl* v = m->tracks[0]->mdia->minf->stbl.get();
  ASSERT_EQ(v->stts->entryCount, 3u);
  EXPECT_EQ(v->stts->TotalDuration(), 10u * d);
  EXPECT_EQ(m->tracks[0]->mdia->mdhd->duration, 10u * d);
  EXPECT_EQ(m->tracks[1]->mdia->minf->stbl->stts->entryCount, 3u);
  EXPECT_EQ(m->tracks[1]->mdia->mdhd->duration, 3u * 1024 + 3000);
  // A list that does not fit the samples is not used.
  q.video.sampleDurations.pop_back();
  Reference ref2 = MakeReference();
  auto m2 = ref2.file->BuildRepairedMovie(q.video, q.audio);
  EXPECT_EQ(m2->tracks[0]->mdia->minf->stbl->stts->entryCount, 1u);
  std::vector<std::string> seen;
  Bytes bytes = MovieBytes(*m);
  CheckSizes(bytes.data(), bytes.size(), "", seen);
}

TEST(MovieBuilder, DeltasAndLongDurations) {
  Reference ref = MakeReference();
  Requests q;
  FillRequests(q, *ref.file, 216000, 10);
  // 216 000 samples at 30 000 and 30 000 / 1001: 216 216 000, past 32-bit products.
  auto m = ref.file->BuildRepairedMovie(q.video, q.audio);
  EXPECT_EQ(m->tracks[0]->mediaDuration, 216216000u);
  // A rate so large that time scale / rate is below 1: delta 1 for video, 1024 for audio.
  Reference ref2 = MakeReference();
  Requests q2;
  FillRequests(q2, *ref2.file, 5, 5);
  q2.video.rate = 1e9;
  q2.audio.rate = 1e9;
  auto m2 = ref2.file->BuildRepairedMovie(q2.video, q2.audio);
  EXPECT_EQ(m2->tracks[0]->firstSampleDuration, 1u);
  EXPECT_EQ(m2->tracks[1]->firstSampleDuration, 1024u);
  // No movie, no build.
  GFile empty;
  EXPECT_EQ(empty.BuildRepairedMovie(q2.video, q2.audio), nullptr);
}

// End to end: the media data of a fixture moved behind a 64-bit mdat header,
// and a movie built from the fixture's own tables: ffmpeg must decode it all.
TEST(MovieBuilder, WrittenMovieDecodes) {
  ASSERT_TRUE(test::HaveProgram("ffmpeg")) << "ffmpeg is needed to judge this test";
  test::TempDir dir;
  auto source = test::Fixture("h264_aac.mp4");
  GFile ref;
  ref.ParseFile(source);
  ASSERT_EQ(ref.GetTrackCount(), 2u);
  const CMdat* mdat = ref.GetMdat();
  ASSERT_NE(mdat, nullptr);
  std::string bytes = test::ReadWholeFile(source);
  size_t mdatAt = bytes.find("mdat") - 4;
  const int64_t shift = 16 - int64_t(mdatAt + 8);

  Requests q;
  CAtomCreationRequest* reqs[2] = {&q.video, &q.audio};
  std::vector<CSampleToChunkEntery*>* lists[2] = {&q.videoList, &q.audioList};
  for (int i = 0; i < 2; ++i) {
    const CTrak& t = *ref.GetMovie()->tracks[size_t(i)];
    const CStbl& s = *t.mdia->minf->stbl;
    CAtomCreationRequest& r = *reqs[i];
    r.kind = std::string(i == 0 ? VIDEO_REQUEST : AUDIO_REQUEST);
    for (uint64_t o : s.stco->chunkOffsets) r.chunkOffsets.push_back(uint64_t(int64_t(o) + shift));
    r.sampleSizes = s.stsz->sampleSizes;
    for (size_t k = 0; k < s.stsc->EntryListSize(); ++k) {
      const auto* e = s.stsc->EntryAt(k);
      q.owned.push_back(std::make_unique<CSampleToChunkEntery>(e->firstChunk, e->samplesPerChunk, e->sampleDescriptionIndex));
      lists[i]->push_back(q.owned.back().get());
    }
    r.sampleToChunk = lists[i];
    r.timeScale = t.mediaTimeScale;
    r.rate = t.rate;
  }
  q.video.editMediaTime = 0;  // no B-frames: the first picture is at time 0
  auto movie = ref.BuildRepairedMovie(q.video, q.audio);
  ASSERT_NE(movie, nullptr);

  auto out = dir / "Repaired.mov";
  OutputFile f;
  ASSERT_TRUE(f.Create(out));
  std::vector<uint8_t> head;
  AppendBE32(head, 1);
  AppendBE32(head, FourCC("mdat"));
  AppendBE64(head, 16 + (mdat->size - 8));
  ASSERT_TRUE(f.Write(head.data(), head.size()));
  ASSERT_TRUE(f.Write(bytes.data() + mdatAt + 8, mdat->size - 8));
  uint64_t written = 0;
  EXPECT_TRUE(movie->WriteTo(f, &written));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(written, std::filesystem::file_size(out));
  EXPECT_EQ(written, 16 + (mdat->size - 8) + movie->size);

  int rc = -1;
  EXPECT_EQ(test::DecodeErrors(out, &rc), "");
  EXPECT_EQ(rc, 0);
  auto streams = test::ProbeStreams(out);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].nbFrames, 75);
  EXPECT_EQ(streams[1].nbFrames, 142);
  EXPECT_EQ(streams[0].avgFrameRate, "25/1");
  EXPECT_EQ(test::DecodedVideoHashes(out), test::DecodedVideoHashes(source));
}

}  // namespace
}  // namespace qv
