// Movie, track and sample-table atoms read from byte arrays.
#include <gtest/gtest.h>

#include "container/AtomModel.h"
#include "tests/container/AtomBytes.h"

namespace qv {
namespace {

using test::Atom;
using test::Bytes;
using test::Cat;

Bytes AvcStsd() { return test::Stsd({test::VideoEntry("avc1", 320, 240)}); }
Bytes AacStsd() { return test::Stsd({test::AudioEntry("mp4a", 2, 16, 48000)}); }

CMoov ParseMoov(const Bytes& b) { return CMoov(b.data(), b.size()); }

TEST(MovieAtoms, VideoAndAudioTracksWithTheirRates) {
  Bytes moov = Atom("moov", Cat({test::Mvhd(600, 6006), test::VideoTrak(1, 30000, 300300, test::SimpleStbl(AvcStsd(), 300, 1001)),
                                 test::SoundTrak(2, 48000, 48000 * 10, test::SimpleStbl(AacStsd(), 469, 1024))}));
  CMoov m = ParseMoov(moov);
  ASSERT_EQ(m.TrackCount(), 2u);
  ASSERT_NE(m.mvhd, nullptr);
  EXPECT_EQ(m.mvhd->timeScale, 600u);
  const CTrak& v = *m.tracks[0];
  EXPECT_EQ(v.kind, "VIDEO_TRACK");
  EXPECT_EQ(v.coderFormat, "AVC1_VIDEO_CODER_FORMAT");
  EXPECT_EQ(v.mediaTimeScale, 30000u);
  EXPECT_EQ(v.mediaDuration, 300300u);
  EXPECT_EQ(v.sampleCount, 300u);
  EXPECT_EQ(v.firstSampleDuration, 1001u);
  EXPECT_NEAR(v.rate, 29.97003, 1e-5);
  EXPECT_EQ(m.tracks[1]->kind, "AUDIO_TRACK");
  EXPECT_EQ(m.tracks[1]->coderFormat, "MP4A_AUDIO_CODER_FORMAT");
  EXPECT_NEAR(m.GetAudioRate(), 48000.0 / 480000 * 469, 1e-9);
  EXPECT_EQ(m.GetVideoTimeScale(), 30000u);
  EXPECT_EQ(m.GetAudioTimeScale(), 48000u);
  EXPECT_EQ(m.FindTrack("video_track"), &v);  // tags compare without regard to case
}

TEST(MovieAtoms, TrackWithoutSampleTableEndsTheMovie) {
  // A timecode track without a sample table as second track: the movie keeps
  // only the first track and ignores everything after the second.
  Bytes tmcd = Atom("trak", Cat({test::Tkhd(2, 100), Atom("mdia", Cat({test::Mdhd(600, 100), test::Hdlr("tmcd"),
                                                                        Atom("minf", test::FullAtom("gmhd", {}))}))}));
  Bytes third = test::SoundTrak(3, 48000, 48000, test::SimpleStbl(AacStsd(), 47, 1024));
  CMoov m = ParseMoov(Atom("moov", Cat({test::Mvhd(600, 600), test::VideoTrak(1, 30000, 30030, test::SimpleStbl(AvcStsd(), 30, 1001)),
                                        tmcd, third})));
  ASSERT_EQ(m.TrackCount(), 1u);
  EXPECT_EQ(m.GetAudioRate(), 0.0);
}

TEST(MovieAtoms, TrackKindsAndHeaderQuirks) {
  // A handler subtype other than vide/soun gives UNKNOWN_TRACK.
  CMoov m = ParseMoov(Atom("moov", test::VideoTrak(1, 600, 600, test::SimpleStbl(AvcStsd(), 10, 60), "tmcd")));
  ASSERT_EQ(m.TrackCount(), 1u);
  EXPECT_EQ(m.tracks[0]->kind, "UNKNOWN_TRACK");
  EXPECT_EQ(m.FindTrack(VIDEO_TRACK), nullptr);

  // The first child of a trak is read as the track header whatever its type.
  Bytes stbl = test::SimpleStbl(AvcStsd(), 10, 60);
  Bytes minf = Atom("minf", Cat({test::FullAtom("vmhd", {0, 0}, 1), stbl}));
  Bytes mdia = Atom("mdia", Cat({test::Mdhd(600, 600), test::Hdlr("vide"), minf}));
  CMoov m2 = ParseMoov(Atom("moov", Atom("trak", Cat({test::Tkhd(7, 1234, "xxxx"), mdia}))));
  ASSERT_EQ(m2.TrackCount(), 1u);
  EXPECT_EQ(m2.tracks[0]->tkhd->trackId, 7u);
  EXPECT_EQ(m2.tracks[0]->trackDuration, 1234u);

  // A track header that claims more than its track holds makes the track unusable.
  Bytes bad = Atom("trak", Cat({test::Tkhd(1, 10), mdia}));
  bad[8 + 3] = 0xFF;  // tkhd size far beyond the trak
  EXPECT_EQ(ParseMoov(Atom("moov", bad)).TrackCount(), 0u);
}

TEST(MovieAtoms, PcmRateIsTruncated) {
  // time scale / duration x samples: 47 999.99 samples per second is 47 999;
  // 16 000 / 29 x 29 comes out a little above 16 000 in double arithmetic,
  // which would make a sample delta of 16 000 / rate truncate to 0.
  struct Case {
    const char* format;
    uint32_t timeScale, duration, samples;
    double rate;
  } cases[] = {{"sowt", 4799999, 100, 1, 47999.0}, {"twos", 16000, 29, 29, 16000.0}};
  for (const Case& c : cases) {
    Bytes stsd = test::Stsd({test::AudioEntry(c.format, 2, 16, 48000)});
    CMoov m = ParseMoov(Atom("moov", test::SoundTrak(1, c.timeScale, c.duration, test::SimpleStbl(stsd, c.samples, 1))));
    ASSERT_EQ(m.TrackCount(), 1u);
    EXPECT_EQ(m.tracks[0]->rate, c.rate) << c.format;
  }
}

TEST(MovieAtoms, VersionOneMovieHeaderIsReadWithVersionZeroLayout) {
  Bytes mvhd = test::Mvhd(600, 1000);
  mvhd[8] = 1;  // version 1
  CMvhd h(mvhd.data(), mvhd.size());
  EXPECT_EQ(h.timeScale, 600u);  // the version-0 offsets, whatever the version says
  EXPECT_EQ(h.versionFlags, 0x01000000u);
}

// ---- sample tables

struct StblCase {
  const char* name;
  std::vector<Bytes> extra;
  bool accepted;
};

TEST(SampleTable, AcceptanceTest) {
  Bytes overlong = test::FullAtom("sgpd", {0, 0});
  overlong[3] = 0x40;  // declares more than the stbl holds
  const StblCase cases[] = {
      {"the six usual tables", {}, true},
      {"with an stps child", {test::FullAtom("stps", {1, 1})}, false},
      {"with sgpd and sbgp", {test::FullAtom("sgpd", {0, 0}), test::FullAtom("sbgp", {0, 0})}, true},
      {"with ctts and sdtp", {test::FullAtom("ctts", {1, 10, 512}), Atom("sdtp", Bytes(14, 0))}, true},
      {"with an overlong child", {overlong}, false},
  };
  for (const auto& c : cases) {
    Bytes body = Cat({AvcStsd(), test::Stts(10, 1), test::Stss({1}), test::Stsc(1, 10), test::StszConst(100, 10), test::Stco({48})});
    for (const auto& e : c.extra) body.insert(body.end(), e.begin(), e.end());
    Bytes stbl = Atom("stbl", body);
    CStbl t(stbl.data(), stbl.size());
    EXPECT_EQ(t.Accepted(), c.accepted) << c.name;
    EXPECT_NE(t.stsd, nullptr) << c.name;
    EXPECT_NE(t.stco, nullptr) << c.name;
  }
  // A refused table makes the whole track unusable.
  Bytes stps = test::SimpleStbl(AvcStsd(), 10, 1, {test::FullAtom("stps", {1, 1})});
  EXPECT_EQ(ParseMoov(Atom("moov", test::VideoTrak(1, 600, 600, stps))).TrackCount(), 0u);
}

TEST(SampleTable, TablesAreBoundedByTheirBytes) {
  // co64 with offsets above 4 GiB.
  Bytes co64 = test::Co64({0x100000010ull, 0x2FFFFFFF0ull});
  CStco c(co64.data(), co64.size(), true);
  ASSERT_EQ(c.chunkOffsets.size(), 2u);
  EXPECT_EQ(c.chunkOffsets[1], 0x2FFFFFFF0ull);

  // PCM: sample size 1, 48 000 samples, no sizes read.
  Bytes pcm = test::StszConst(1, 48000);
  CStsz z(pcm.data(), pcm.size());
  EXPECT_EQ(z.SampleCount(), 48000u);
  EXPECT_TRUE(z.sampleSizes.empty());

  // Counts that promise more than the atom holds keep their value; only the
  // entries within the bytes are read.
  Bytes stts = test::FullAtom("stts", {0xFFFFFFFF, 5, 1001, 7});
  CStts t(stts.data(), stts.size());
  EXPECT_EQ(t.entryCount, 0xFFFFFFFFu);
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.FirstSampleDelta(), 1001u);
  Bytes sizes = test::FullAtom("stsz", {0, 0xFFFFFFF0, 10, 20});
  CStsz s2(sizes.data(), sizes.size());
  EXPECT_EQ(s2.sampleCount, 0xFFFFFFF0u);
  EXPECT_EQ(s2.sampleSizes, (std::vector<uint32_t>{10, 20}));
  Bytes stsc = test::FullAtom("stsc", {3, 1, 5, 1, 4, 2});
  CStsc sc(stsc.data(), stsc.size());
  EXPECT_EQ(sc.entries.size(), 1u);

  // Entries that repeat the delta before them are kept as one run (a
  // hostile table of millions costs one entry); the times stay the same.
  Bytes payload;
  test::Put32(payload, 0);  // version and flags
  test::Put32(payload, 100000);
  for (int i = 0; i < 100000; ++i) {
    test::Put32(payload, 1);
    test::Put32(payload, i < 60000 ? 512 : 1024);
  }
  Bytes many = test::Atom("stts", payload);
  CStts runs(many.data(), many.size());
  ASSERT_EQ(runs.entries.size(), 2u);
  EXPECT_EQ(runs.entries[0]->sampleCount, 60000u);
  EXPECT_EQ(runs.entries[1]->sampleCount, 40000u);
  EXPECT_EQ(runs.TotalDuration(), 60000u * 512 + 40000u * 1024);
  runs.Serialise();
  EXPECT_EQ(runs.serialised, test::FullAtom("stts", {2, 60000, 512, 40000, 1024}));

  // A ctts is written back as it was read.
  Bytes ctts = test::FullAtom("ctts", {2, 1, 1024, 2, 0});
  CCtts ct(ctts.data(), ctts.size());
  EXPECT_EQ(ct.serialised, ctts);
}

TEST(SampleTable, Builders) {
  struct SyncCase {
    uint32_t s, v;
    std::vector<uint32_t> expected;
  };
  const SyncCase syncCases[] = {
      {300, 31, {1, 31, 61, 91, 121, 151, 181, 211}},
      // Numbers beyond the sample count are left out.
      {10, 31, {1}},
      {100, 31, {1, 31}},
      {62, 31, {1}},
      // No usable interval: only the first sample.
      {50, 0, {1}},
      {50, 1, {1}},
      {0, 0, {}},
  };
  for (const auto& c : syncCases) {
    auto t = CStss::Build(c.s, c.v);
    EXPECT_EQ(t->syncSamples, c.expected) << "s=" << c.s << " v=" << c.v;
    EXPECT_EQ(t->size, 16 + 4 * c.expected.size());
    EXPECT_EQ(t->serialised.size(), t->size);
  }

  auto empty = CStsz::Build({});
  EXPECT_EQ(empty->sampleCount, 0u);
  EXPECT_EQ(empty->size, 20u);
  EXPECT_EQ(empty->serialised, test::FullAtom("stsz", {0, 0}));

  auto co = CStco::Build({16, 0x123456789ull});
  EXPECT_EQ(co->serialised, test::Co64({16, 0x123456789ull}));

  auto stts = CStts::Build(300, 1001);
  EXPECT_EQ(stts->serialised, test::Stts(300, 1001));

  CSampleToChunkEntery e1(1, 30, 1), e2(5, 12, 1);
  std::vector<CSampleToChunkEntery*> list{&e1, &e2};
  auto sc = CStsc::Build(&list);
  EXPECT_EQ(sc->serialised, test::FullAtom("stsc", {2, 1, 30, 1, 5, 12, 1}));
  e2.samplesPerChunk = 13;  // the table refers to the caller's list
  sc->Reserialise();
  EXPECT_EQ(sc->serialised, test::FullAtom("stsc", {2, 1, 30, 1, 5, 13, 1}));
}

}  // namespace
}  // namespace qv
