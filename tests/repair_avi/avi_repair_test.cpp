// The AVI engine on small synthetic files: header corrections, chunk
// verification, the new index, the failure exits, cancel and pause.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/JobContext.h"
#include "tests/repair_avi/AviTestUtil.h"
#include "workflow/JobView.h"

namespace qv::test::avi {
namespace {

// Small AVI files are built in memory, written to a temporary folder and run through the engine,
// and the output is then parsed again and compared with the chunks put in. Each test gets a fresh
// fixture, but the job state and the current view are reached through free functions and outlive
// it. Tests that set a view therefore detach it before their local view goes away.
class AviRepair : public ::testing::Test {
 protected:
  RepairHome home;
  TempDir dir;

  // Calls with the same name overwrite the same file, so the table-driven tests run each case on
  // one path.
  fs::path Input(const std::string& bytes, const std::string& name = "in.avi") {
    fs::path p = dir / name;
    WriteFile(p, bytes);
    return p;
  }
  std::string Repaired() const { return ReadWholeFile(home.Repaired()); }
  // For failed and stopped runs only: a successful run leaves the repaired file and $tmp$.bmp
  // behind and removes just the index file.
  bool NoWorkFiles() const {
    return !fs::exists(home.Repaired()) && !fs::exists(home.Work() / "index") &&
           !fs::exists(home.Work() / "$tmp$.bmp");
  }
};

// Offset of the main header (avih chunk data) in a file the engine wrote.
constexpr uint64_t kAvih = 12 + 12 + 8;

TEST_F(AviRepair, HealthyFileKeepsEveryChunkAndGetsANewIndex) {
  SynthAvi s;
  s.movi = SomeChunks(6);
  const std::string in = s.Build();
  ASSERT_TRUE(RunRepair(Input(in)));
  const std::string out = Repaired();
  ASSERT_EQ(out.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(uint64_t(Le32(out, 4)) + 8, out.size());
  EXPECT_FALSE(fs::exists(home.Work() / "index"));
  EXPECT_TRUE(fs::exists(home.Work() / "$tmp$.bmp"));

  // Comparing parsed chunks rather than whole files leaves the engine free to correct headers and
  // write a new index while the stream data must stay identical.
  std::vector<Chunk> want = MoviChunks(in), got = MoviChunks(out);
  ASSERT_EQ(got.size(), want.size());  // the old idx1 yields no extra chunks
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].code, want[i].code);
    EXPECT_EQ(got[i].data, want[i].data);
  }
  Headers h = ReadHeaders(out);
  EXPECT_EQ(h.totalFrames, 6u);
  EXPECT_EQ(h.streams, 2u);
  ASSERT_EQ(h.streamLengths.size(), 2u);
  EXPECT_EQ(h.streamLengths[0], 6u);
  EXPECT_EQ(h.streamLengths[1], 6u);
  // Six video and six audio chunks give twelve entries, one for each chunk of either kind.
  ASSERT_EQ(h.idx1.size(), 12u);
  EXPECT_EQ(Le32(h.idx1[0], 8), 4u);  // offsets count from the "movi" code
  for (const std::string& e : h.idx1) EXPECT_EQ(Le32(e, 4), 0x10u);

  JobState& js = GetJobState();
  EXPECT_EQ(js.ullRiffSize.load(), uint64_t(Le32(out, 4)));
  EXPECT_EQ(js.nVideoChunks.load(), 6u);
  EXPECT_EQ(js.nAudioChunks.load(), 6u);
  EXPECT_STREQ(js.aviCodec, "XVID");
  EXPECT_EQ(js.aviMicroSecPerFrame.load(), 40000u);
}

// The frame time has its boundary between 3000, which is replaced by 41666 (about 24 frames a
// second), and 3001, which stays. The flags lose bits 0x20 and 0x01 where set: 0x930 becomes 0x910
// and 0x10011 becomes 0x10010, with the other bits untouched.
TEST_F(AviRepair, MainHeaderCorrections) {
  struct {
    uint32_t usec, flags, wantUsec, wantFlags;
  } cases[] = {
      {3000, 0x910, 41666, 0x910},
      {3001, 0x930, 3001, 0x910},
      {40000, 0x00010011, 40000, 0x00010010},
  };
  for (const auto& c : cases) {
    SynthAvi s;
    s.usecPerFrame = c.usec;
    s.flags = c.flags;
    s.movi = SomeChunks(2);
    ASSERT_TRUE(RunRepair(Input(s.Build())));
    const std::string out = Repaired();
    EXPECT_EQ(Le32(out, kAvih + 0), c.wantUsec) << c.usec;
    EXPECT_EQ(Le32(out, kAvih + 12), c.wantFlags) << std::hex << c.flags;
    // The job state must be filled before the correction: for the first case it holds 3000 while
    // the file written holds 41666.
    EXPECT_EQ(GetJobState().aviMicroSecPerFrame.load(), c.usec) << "the value shown is the one found";
  }
}

// A declared format size of 44 is believed only if a chunk code stands where the format would end.
// With "strn" there it stays 44; with four zero bytes there it falls back to 40.
TEST_F(AviRepair, VideoFormatSizeKeptOnlyWhenAChunkFollows) {
  struct {
    std::string after;
    uint32_t wantSize;
  } cases[] = {
      {ChunkBytes("strn", "camera"), 44},
      {std::string(4, '\0'), 40},
  };
  for (const auto& c : cases) {
    SynthAvi s;
    s.videoStrfSize = 44;
    s.afterVideoStrf = c.after;
    s.movi = SomeChunks(2);
    ASSERT_TRUE(RunRepair(Input(s.Build())));
    Headers h = ReadHeaders(Repaired());
    ASSERT_FALSE(h.strfSizes.empty());
    EXPECT_EQ(h.strfSizes[0], c.wantSize);
  }
}

TEST_F(AviRepair, OddSizedChunkIsCopiedWithItsPadByte) {
  SynthAvi s;
  s.movi = {{"00dc", Payload(201, 1)}, {"01wb", Payload(64, 2)}, {"00dc", Payload(300, 3)}, {"01wb", Payload(64, 4)}};
  ASSERT_TRUE(RunRepair(Input(s.Build())));
  const std::string out = Repaired();
  Headers h = ReadHeaders(out);
  ASSERT_EQ(h.idx1.size(), 4u);
  EXPECT_EQ(Le32(h.idx1[0], 12), 201u);                // the odd size as found
  // The first chunk starts at 4, has an 8-byte head and takes 202 bytes with its pad, so the
  // second starts at 214. Using the odd size here would put every later entry one byte off.
  EXPECT_EQ(Le32(h.idx1[1], 8), 4u + 8 + 202);         // the next offset counts the pad byte
  std::vector<Chunk> got = MoviChunks(out);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].data, Payload(201, 1));
  EXPECT_EQ(got[1].data, Payload(64, 2));
}

TEST_F(AviRepair, ZerosBetweenChunksArePassed) {
  SynthAvi s;
  s.audio = false;
  s.movi = {{"00dc", Payload(400, 1)}, {"00dc", Payload(500, 2)}, {"", std::string(10000, '\0')},
            {"00dc", Payload(600, 3)}, {"00dc", Payload(700, 4)}};
  ASSERT_TRUE(RunRepair(Input(s.Build())));
  const std::string out = Repaired();
  // The search covers the whole output, headers included, so it relies on the headers holding no
  // run of 64 zeros themselves.
  EXPECT_EQ(out.find(std::string(64, '\0')), std::string::npos) << "the zeros must not be copied";
  std::vector<Chunk> got = MoviChunks(out);
  // The chunk just before the zeros is dropped: what follows it is no chunk code.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data, Payload(400, 1));
  EXPECT_EQ(got[1].data, Payload(600, 3));
  EXPECT_EQ(got[2].data, Payload(700, 4));
  EXPECT_EQ(ReadHeaders(out).idx1.size(), 3u);
}

// Without an index the file may end with its last chunk: a chunk that is whole
// in the file is kept, a cut one is not. `cut` bytes are taken off the end.
TEST_F(AviRepair, ChunkEndingTheFileIsKeptWhenWhole) {
  // The two cases with a cut of 1 differ in what is lost: a 65-byte chunk loses only its pad byte
  // and is kept, while a 66-byte chunk loses a data byte and is dropped.
  struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> movi;
    size_t cut;
    size_t wantChunks;
  } cases[] = {
      {"even size", SomeChunks(3), 0, 6},
      {"odd size with its pad byte", {{"00dc", Payload(300, 1)}, {"01wb", Payload(65, 2)}}, 0, 2},
      {"odd size, pad byte missing", {{"00dc", Payload(300, 1)}, {"01wb", Payload(65, 2)}}, 1, 2},
      {"last chunk cut short", {{"00dc", Payload(300, 1)}, {"01wb", Payload(66, 2)}}, 1, 1},
      {"the only chunk", {{"00dc", Payload(300, 1)}}, 0, 1},
  };
  for (const auto& c : cases) {
    SynthAvi s;
    s.idx1 = false;
    s.movi = c.movi;
    std::string in = s.Build();
    // With no index after the movi list, the cut comes off the last chunk. The size fields in the
    // headers are not adjusted, so they promise more than the file holds.
    in.resize(in.size() - c.cut);
    ASSERT_TRUE(RunRepair(Input(in))) << c.name;
    const std::string out = Repaired();
    EXPECT_EQ(uint64_t(Le32(out, 4)) + 8, out.size()) << c.name;
    std::vector<Chunk> got = MoviChunks(out);
    ASSERT_EQ(got.size(), c.wantChunks) << c.name;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].data, c.movi[i].second) << c.name << " chunk " << i;
    EXPECT_EQ(ReadHeaders(out).idx1.size(), c.wantChunks) << c.name;
  }
}

// The hook runs inside SetProgress, on the thread doing the repair, so a test can cancel or pause
// at a known point of the run instead of relying on timing.
struct RecordingView : IJobView {
  std::vector<int> progress;
  std::function<void(int)> onProgress;
  void SetProgress(int percent) override {
    progress.push_back(percent);
    if (onProgress) onProgress(percent);
  }
};

TEST_F(AviRepair, TinyInputs) {
  RecordingView view;
  SetCurrentJobView(&view);
  EXPECT_FALSE(RunRepair(Input(std::string(100, 'x'))));
  // This has to be checked before the 101-byte run, because the view collects progress across runs
  // and is not cleared in between.
  EXPECT_TRUE(view.progress.empty()) << "100 bytes are not scanned";
  EXPECT_TRUE(NoWorkFiles());
  // 101 bytes are scanned (the progress moves), but hold nothing to keep.
  EXPECT_FALSE(RunRepair(Input(std::string(101, 'x'))));
  EXPECT_FALSE(view.progress.empty());
  EXPECT_TRUE(NoWorkFiles());
  EXPECT_FALSE(RunRepair(dir / "missing.avi"));
  EXPECT_TRUE(NoWorkFiles());
  SetCurrentJobView(nullptr);
}

TEST_F(AviRepair, RepairedFileChosenAsInputIsLeftAlone) {
  SynthAvi s;
  s.movi = SomeChunks(3);
  ASSERT_TRUE(RunRepair(Input(s.Build())));
  const std::string before = Repaired();
  // Input and output are the same path here, so opening the output for writing first would destroy
  // the input. The run must fail with the earlier result intact, which is why NoWorkFiles is not
  // used.
  EXPECT_FALSE(RunRepair(home.Repaired()));
  EXPECT_EQ(Repaired(), before);
}

TEST_F(AviRepair, AudioChunkWithoutAudioStreamFails) {
  SynthAvi s;
  s.audio = false;
  s.movi = {{"00dc", Payload(100, 1)}, {"00dc", Payload(100, 2)}, {"01wb", Payload(64, 3)}, {"00dc", Payload(100, 4)}};
  EXPECT_FALSE(RunRepair(Input(s.Build())));
  // The percentage ends at 100 on this failure too, so it cannot be taken as a sign of success.
  EXPECT_EQ(GetJobState().aviPercent.load(), 100);
  EXPECT_TRUE(NoWorkFiles());
}

TEST_F(AviRepair, AudioStreamListBeforeVideoFails) {
  SynthAvi s;
  s.movi = SomeChunks(2);
  std::string in = s.Build();
  // The first "vids" is the type in the first stream's header. The replacement has the same
  // length, so chunk sizes and offsets stay valid and only the stream order is wrong.
  in.replace(in.find("vids"), 4, "auds");
  EXPECT_FALSE(RunRepair(Input(in)));
  EXPECT_TRUE(NoWorkFiles());
}

TEST_F(AviRepair, MissingMainHeaderGetsTheDefaultOne) {
  SynthAvi s;
  s.movi = SomeChunks(3);
  std::string in = s.Build();
  // 76 bytes are the 12-byte list head plus the main header chunk, 8 + 56. The stream lists start
  // at 88 and survive.
  in.replace(12, 76, std::string(76, '\0'));  // "LIST size hdrl" and the main header
  ASSERT_TRUE(RunRepair(Input(in)));
  const std::string out = Repaired();
  EXPECT_EQ(Le32(out, kAvih + 0), 41666u);
  EXPECT_EQ(Le32(out, kAvih + 24), 2u);  // dwStreams: the stream lists found
  EXPECT_EQ(Le32(out, kAvih + 32), 1280u);
  EXPECT_EQ(Le32(out, kAvih + 36), 720u);
  // From the first stream list at 88, its head (12), the stream header chunk (8 + 56) and the
  // format chunk's head (8) make 84, and the width lies 4 bytes into the format. It stays 64
  // although the default main header says 1280.
  EXPECT_EQ(Le32(out, 88 + 84 + 4), 64u) << "the format is not widened";
  EXPECT_EQ(MoviChunks(out).size(), 6u);
}

TEST_F(AviRepair, StreamDataIsNeverRewrittenByTheFinish) {
  SynthAvi s;
  s.audio = false;
  std::string data = Payload(400, 9);
  // Both codes also occur in real headers, so a finishing step that searched beyond the header
  // area would patch this chunk's data.
  data.replace(100, 4, "indx");
  data.replace(200, 4, "auds");
  s.movi = {{"00dc", data}, {"00dc", Payload(300, 1)}, {"00dc", Payload(300, 2)}};
  ASSERT_TRUE(RunRepair(Input(s.Build())));
  std::vector<Chunk> got = MoviChunks(Repaired());
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].data, data);
}

TEST_F(AviRepair, ThumbnailOnlyForAviNames) {
  SynthAvi s;
  s.audio = false;
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4) + Payload(50, 5) + std::string("\xFF\xD9", 2);
  s.movi = {{"00dc", jpeg + Payload(20, 6)}, {"00dc", Payload(300, 1)}};
  const std::string in = s.Build();
  ASSERT_TRUE(RunRepair(Input(in, "clip.AVI")));
  // The thumbnail runs from the JPEG start marker through its end marker; the 20 bytes that follow
  // in the chunk are left out. The upper-case extension counts as AVI.
  EXPECT_EQ(ReadWholeFile(home.Work() / "$tmp$.bmp"), jpeg);
  ASSERT_TRUE(RunRepair(Input(in, "clip.divx")));
  EXPECT_TRUE(fs::exists(home.Work() / "$tmp$.bmp"));
  // The previous run left a picture here, so an empty file also shows that an old thumbnail does
  // not linger.
  EXPECT_EQ(ReadWholeFile(home.Work() / "$tmp$.bmp"), "");
}

TEST_F(AviRepair, BytesInMemoryRepairLikeTheFile) {
  SynthAvi s;
  s.movi = SomeChunks(5);
  std::string in = s.Build();
  in.replace(12, 76, std::string(76, '\0'));  // the default header is written too
  ASSERT_TRUE(RunRepair(Input(in)));
  // Must be read before the second repair, which writes to the same path.
  const std::string fromFile = Repaired();
  CRepairAVI engine;
  const MemorySource memory(reinterpret_cast<const uint8_t*>(in.data()), in.size());
  ASSERT_TRUE(engine.Repair(memory, CRepairAVI::RepairedPath(), QuietJob(), true).Written());
  EXPECT_EQ(Repaired(), fromFile);
  EXPECT_EQ(engine.BytesRead(), in.size());
}

TEST(AviRiffLimit, FinishedSizeMayNotPassTheLimit) {
  const uint64_t L = CRepairAVI::kMaxRiffSize;
  EXPECT_EQ(L, 4294963296ull);
  EXPECT_TRUE(CRepairAVI::PassesRiffLimit(L, 0, 0));        // reached already
  // 976 data bytes plus 24 bytes of overhead, 16 of them the chunk's index entry, fill the
  // remaining 1000 exactly. One more byte passes the limit.
  EXPECT_FALSE(CRepairAVI::PassesRiffLimit(L - 1000, 976, 1));  // ends exactly at the limit
  EXPECT_TRUE(CRepairAVI::PassesRiffLimit(L - 1000, 977, 1));
  // 70000 entries of 16 bytes take 1120000 bytes, more than the 1000000 left, although the data is
  // only 100 bytes.
  EXPECT_TRUE(CRepairAVI::PassesRiffLimit(L - 1000000, 100, 70000));  // the index alone passes it
}

// A chunk whose size would carry the RIFF past the limit fails the repair
// before anything of it is copied. The input is sparse: this writes kilobytes.
TEST_F(AviRepair, ChunkPassingTheRiffLimitFails) {
  SynthAvi s;
  s.audio = false;
  s.idx1 = false;
  s.movi = {{"00dc", Payload(300, 1)}, {"00dc", Payload(300, 2)}};
  std::string head = s.Build();
  // This is 4294963200, only 96 below the limit, so the headers and two chunks already copied push
  // the total past it. It is even, so no pad byte follows.
  const uint32_t huge = 0xFFFFF000u;
  head += "00dc" + Le32Bytes(huge);
  fs::path in = Input(head);
  int fd = ::open(in.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // A chunk code right after the huge chunk makes that chunk look genuine, so the size limit is
  // what rejects it and not a missing successor. Writing at the far offset leaves a hole in the
  // file.
  const std::string tail = "00dc" + Le32Bytes(16) + std::string(16, '\x80');
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(head.size() + huge)), ssize_t(tail.size()));
  ::close(fd);
  CRepairAVI engine;
  EXPECT_FALSE(RunRepair(in, &engine));
  EXPECT_TRUE(NoWorkFiles());
  EXPECT_LT(engine.BytesRead(), uint64_t(64) << 20) << "the scan stops at the failing chunk";
}

TEST_F(AviRepair, CancelRemovesWorkFilesAndReportsNoFailure) {
  SynthAvi s;
  // About 2 MB in 400 chunks, enough for the progress to move in small steps so that the stop can
  // be placed near 30 percent.
  for (int i = 0; i < 400; ++i) s.movi.emplace_back("00dc", Payload(5000, uint32_t(i)));
  s.audio = false;
  const fs::path in = Input(s.Build());
  JobState& js = GetJobState();
  RecordingView view;
  view.onProgress = [&js](int percent) {
    if (percent >= 30) js.aviRunning = 0;  // Cancel confirmed while it runs
  };
  SetCurrentJobView(&view);
  js.selectedPath = in;
  // Must be set before the run, since 0 is the signal to stop.
  js.aviRunning = 1;
  CRepairAVI engine;
  EXPECT_EQ(RunAviEngine(engine).end, RepairEnd::Stopped);
  SetCurrentJobView(nullptr);
  // The flag drops at 30 percent or just above, so a last value under 40 shows that the engine
  // noticed it promptly instead of finishing the scan.
  EXPECT_LT(view.progress.back(), 40);
  EXPECT_TRUE(NoWorkFiles());
}

TEST_F(AviRepair, PauseHoldsTheRunAndCancelEndsItWhilePaused) {
  SynthAvi s;
  for (int i = 0; i < 400; ++i) s.movi.emplace_back("00dc", Payload(5000, uint32_t(i)));
  s.audio = false;
  const fs::path in = Input(s.Build());
  JobState& js = GetJobState();
  // Atomic because the worker counts while the test thread reads. The result needs no such care,
  // as it is read only after the join.
  std::atomic<int> calls{0};
  RecordingView view;
  view.onProgress = [&](int /*percent*/) {
    if (calls++ == 0) js.paused = 1;  // Pause pressed
  };
  SetCurrentJobView(&view);
  js.selectedPath = in;
  js.aviRunning = 1;
  js.paused = 0;
  RepairEnd result = RepairEnd::NothingFound;
  std::thread worker([&] {
    CRepairAVI engine;
    result = RunAviEngine(engine).end;
  });
  while (js.paused.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Gives a run that ignored the pause time to report again; a held one stays at the single call
  // that set it.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(calls.load(), 1) << "no progress while paused";
  // The pause flag is still set, so the waiting engine must watch for cancel as well, or the join
  // below would never return.
  js.aviRunning = 0;  // Cancel while paused
  worker.join();
  // The flag belongs to the shared job state and would hold up the next test's run if left set.
  js.paused = 0;
  SetCurrentJobView(nullptr);
  EXPECT_EQ(result, RepairEnd::Stopped);
  EXPECT_TRUE(NoWorkFiles());
}

}  // namespace
}  // namespace qv::test::avi
