/*
 * Drives the repair job through its stages with a fake parser, and checks the events the view
 * recorded together with the shared JobState. StartRepair either refuses at once or starts a job
 * on another thread, so tests wait for that job before they read results. SlowParserTest instead
 * holds the job inside the parser, which lets its tests cancel or pause a job that is surely
 * running. Times and free space come from the settable values in JobTest, so the exact limits can
 * be tested without waiting or filling a disk.
 */
#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "tests/workflow/JobTestSupport.h"
#include "workflow/JobControl.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::JobTest;

class RepairJobTest : public JobTest {
 protected:
  // Files the fake parser finds a movie in; every analysed path is recorded.
  void ParserFindsMovieIn(std::vector<fs::path> healthy) {
    // healthy is captured by value because the hook is called after this function has returned.
    // The hook runs on the job's thread, hence the lock around analysed.
    Environment().analyseFile = [this, healthy] {
      JobState& js = GetJobState();
      js.running = 1;
      std::lock_guard lock(mutex);
      analysed.push_back(js.analysisPath);
      for (const auto& h : healthy)
        if (h == js.analysisPath) return true;
      return false;
    };
  }
  // Returns whether the job was accepted, not whether the repair worked. Waiting after a refusal
  // does no harm.
  bool Repair() {
    bool started = StartRepair();
    WaitForRepairJob();
    return started;
  }
  std::vector<fs::path> Analysed() {
    std::lock_guard lock(mutex);
    return analysed;
  }
  std::mutex mutex;
  std::vector<fs::path> analysed;
};

// The first run finds no movie and has no reference, so it ends by asking for one. The second run
// uses the reference picked in between.
TEST_F(RepairJobTest, NoMovieAndNoReferenceEndsInReferenceStage) {
  fs::path clip = MakeFile("clip.mov", 1000);
  fs::path good = MakeFile("good.MP4", 10);
  ParserFindsMovieIn({good});
  SelectCorruptedFile(clip);
  ASSERT_TRUE(Repair());
  JobState& js = GetJobState();
  EXPECT_EQ(view.Last(), "reference");
  EXPECT_TRUE(view.Has("status:Analyzing video file..."));
  EXPECT_TRUE(js.referencePath.empty());
  EXPECT_EQ(js.busy.load(), 0);
  EXPECT_EQ(js.homePicture.load(), 1);
  EXPECT_EQ(js.corruptedLabel, "Corrupted File: " + ShortPathLabel("", clip.string(), 60));

  // The reference is picked and Repair runs again: the reference is measured
  // (the damaged file alone would not fit) and analysed.
  available = kRepairSpaceMargin + 10;
  EXPECT_TRUE(SelectReferenceFile(good));
  EXPECT_TRUE(StartRepair());
  WaitForRepairJob();
  // One analysis per run: the clip in the first, the reference in the second. The damaged clip is
  // not analysed again.
  ASSERT_EQ(Analysed().size(), 2u);
  EXPECT_EQ(Analysed()[0], clip);
  EXPECT_EQ(Analysed()[1], good);
  EXPECT_FALSE(view.Has("message:5:IDS_ERROR9"));
}

TEST_F(RepairJobTest, ReferenceWithoutMovieGivesUnhealthyAndHome) {
  fs::path clip = MakeFile("clip.MOV", 1000);
  fs::path bad = MakeFile("bad.mov", 100);
  ParserFindsMovieIn({});
  SelectCorruptedFile(clip);
  SelectReferenceFile(bad);
  ASSERT_TRUE(Repair());
  auto events = view.Events();
  // Guards the index size() - 2 below.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], "message:4:IDS_UNHEALTHY_1");
  EXPECT_EQ(events.back(), "home");
  EXPECT_FALSE(view.Has("reference"));
  EXPECT_EQ(GetJobState().referencePath, bad);  // kept for another try
  EXPECT_EQ(GetJobState().busy.load(), 0);
}

TEST_F(RepairJobTest, HealthyFileRepairedWithItselfGoesStraightToTheEngine) {
  fs::path clip = MakeFile("clip.mp4", 1000);
  ParserFindsMovieIn({clip});
  fs::path old = WorkFolder() / "Repaired.mov";
  // Left over from an earlier repair, so that its removal can be seen below.
  std::ofstream(old) << "old";
  SelectCorruptedFile(clip);
  ASSERT_TRUE(Repair());
  EXPECT_FALSE(view.Has("reference"));
  // A single analysis is enough when the file serves as its own reference.
  EXPECT_EQ(Analysed(), std::vector<fs::path>{clip});
  EXPECT_EQ(GetJobState().outputPath, old);
  // A new repair deletes the old repaired file first (the engine may then
  // create a new one, empty when it finds nothing).
  EXPECT_TRUE(!fs::exists(old) || fs::file_size(old) == 0);
  EXPECT_EQ(GetJobState().busy.load(), 0);
}

TEST_F(RepairJobTest, FreeSpaceRuleHasA100MiBMargin) {
  fs::path clip = MakeFile("clip.avi", 4096);
  ParserFindsMovieIn({});
  SelectCorruptedFile(clip);
  // Exactly the file size plus the margin is still enough; the second half of the test takes one
  // byte away and is refused.
  available = 4096 + kRepairSpaceMargin;
  EXPECT_TRUE(Repair());
  EXPECT_FALSE(view.Has("message:5:IDS_ERROR9"));

  available = 4096 + kRepairSpaceMargin - 1;
  EXPECT_FALSE(Repair());
  EXPECT_EQ(view.Events().back(), "home");
  EXPECT_TRUE(view.Has("message:5:IDS_ERROR9"));
  EXPECT_EQ(GetJobState().busy.load(), 0);

  // Less than the margin refuses even an empty file; a failed query counts as 0.
  fs::path empty = MakeFile("empty.avi", 0);
  SelectCorruptedFile(empty);
  available = kRepairSpaceMargin - 1;
  EXPECT_FALSE(Repair());
  available = 0;
  EXPECT_FALSE(Repair());
}

// The file type picks the message: a missing .mov and a missing .avi each have their own text, and
// no selection at all has a third.
TEST_F(RepairJobTest, RefusalsBeforeTheJobStarts) {
  struct Case { const char* name; bool create; bool selectNothing; const char* message; };
  for (const Case& c : {Case{"gone.mov", false, false, "message:4:IDS_MOVERROR4"},
                        Case{"gone.avi", false, false, "message:4:IDS_AVIERROR7"},
                        Case{"", false, true, "message:4:IDS_WORD5"}}) {
    // Clears the job between the cases. The view keeps its events, so only the last two are
    // compared.
    test::ClearJobState();
    if (c.selectNothing) {
      // Only the file type is set here; the path stays empty, as when nothing has been picked.
      GetJobState().isQuickTime = 0;
    } else {
      SelectCorruptedFile(home / c.name);
    }
    EXPECT_FALSE(Repair()) << c.name;
    auto events = view.Events();
    EXPECT_EQ(events[events.size() - 2], c.message) << c.name;
    EXPECT_EQ(events.back(), "home");
    EXPECT_EQ(GetJobState().busy.load(), 0);
  }
}

// No fake parser is installed, and the file holds nothing but filler. Finding nothing to repair is
// reported as unhealthy, yet jobFailed stays 0.
TEST_F(RepairJobTest, AviEngineThatRepairsNothingGivesUnhealthy) {
  fs::path clip = MakeFile("clip.divx", 500);
  SelectCorruptedFile(clip);
  ASSERT_TRUE(Repair());
  auto events = view.Events();
  EXPECT_EQ(events[events.size() - 2], "message:4:IDS_UNHEALTHY_1");
  EXPECT_EQ(events.back(), "home");
  EXPECT_EQ(GetJobState().jobFailed.load(), 0);
  EXPECT_EQ(GetJobState().busy.load(), 0);
}

// A parser that takes its time: it polls the stop flags and passes the pause
// gate like the real scan, until it is cancelled or released.
class SlowParserTest : public RepairJobTest {
 protected:
  void SetUp() override {
    RepairJobTest::SetUp();
    Environment().analyseFile = [this] {
      JobState& js = GetJobState();
      js.running = 1;
      inParser = 1;
      while (js.running.load() == 1 && js.cancelRequested.load() == 0 && release.load() == 0) {
        PauseGate([&] { return js.running.load() == 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      // No movie found. With no reference selected, a released job therefore ends in the reference
      // stage.
      return false;
    };
    SelectCorruptedFile(MakeFile("clip.mov", 100));
    ASSERT_TRUE(StartRepair());
    while (inParser.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    GetJobState().busy = 1;
  }
  std::atomic<int> inParser{0};
  std::atomic<int> release{0};
};

// The clock moves 3 s before the question and 7 s while it is open, so 10 s pass in all and 3 are
// counted. Answering no must leave the job running as before.
TEST_F(SlowParserTest, CancelThenNoResumes) {
  JobState& js = GetJobState();
  js.startTime = clock.load();
  view.Answer(false);
  view.WhileShown([this] { clock += 7; });  // the question stays open 7 s
  clock += 3;
  EXPECT_FALSE(CancelJob());
  EXPECT_EQ(js.paused.load(), 0);
  EXPECT_EQ(js.running.load(), 1);
  EXPECT_EQ(js.cancelRequested.load(), 0);
  EXPECT_EQ(ElapsedSeconds(), 3);  // the time of the question is left out
  EXPECT_TRUE(view.Has("message:2:IDS_CANCEL_DLG_MSG "));
  // Without this the parser would loop on, since the cancel was withdrawn, and the wait below
  // would not end.
  release = 1;
  WaitForRepairJob();
  EXPECT_EQ(view.Last(), "reference");
}

TEST_F(SlowParserTest, CancelAt99PercentIsRefused) {
  JobState& js = GetJobState();
  js.movPercent = 99;
  // Yes is queued on purpose: even a confirmed cancel has no effect this close to the end.
  view.Answer(true);
  EXPECT_FALSE(CancelJob());
  EXPECT_EQ(js.running.load(), 1);
  EXPECT_EQ(js.cancelRequested.load(), 0);
  EXPECT_EQ(js.paused.load(), 0);
  EXPECT_FALSE(view.Has("message:3:IDS_REPAIR_ABORTED"));
  // TearDown waits for the job, so the parser has to be let go here or the test would hang.
  release = 1;
}

TEST_F(SlowParserTest, CancelWhilePausedStopsTheJob) {
  JobState& js = GetJobState();
  TogglePause();
  EXPECT_EQ(js.paused.load(), 1);
  EXPECT_TRUE(view.Has("caption:IDS_RESUME"));
  // Has to be queued first, because the view takes the answer the moment the question is shown.
  view.Answer(true);
  EXPECT_TRUE(CancelJob());
  WaitForRepairJob();  // ends at its next check point
  EXPECT_EQ(js.running.load(), 0);
  EXPECT_EQ(js.cancelRequested.load(), 1);
  EXPECT_TRUE(view.Has("message:3:IDS_REPAIR_ABORTED"));
  EXPECT_FALSE(view.Has("reference"));  // a cancelled parse decides nothing
  EXPECT_EQ(view.Last(), "home");
  EXPECT_EQ(js.busy.load(), 0);
  EXPECT_EQ(js.homePicture.load(), 1);
  EXPECT_EQ(js.dialogAnswerYes.load(), 0);
}

TEST_F(RepairJobTest, CancelDoesNothingWhenIdle) {
  EXPECT_FALSE(CancelJob());
  EXPECT_TRUE(view.Events().empty());
}

// Runs for 20, 30 and 12 s with pauses of 10 and 5 s between them: 77 s pass and 62 are counted,
// shown as 00:01:02.
TEST_F(RepairJobTest, ElapsedTimeLeavesOutPauses) {
  JobState& js = GetJobState();
  js.busy = 1;
  js.startTime = clock.load();
  const int64_t start = clock.load();
  clock += 20;
  TogglePause();
  clock += 4;
  EXPECT_FALSE(JobTick().update);  // labels stand still while paused
  // 24 s have passed by now, but the 4 s of the pause still open are already left out.
  EXPECT_EQ(ElapsedSeconds(), 20);
  clock += 6;
  TogglePause();  // 10 s pause
  clock += 30;
  TogglePause();
  clock += 5;
  TogglePause();  // 5 s pause, no tick in between
  clock += 12;
  EXPECT_EQ(ElapsedSeconds(), clock.load() - start - 15);
  TickTexts t = JobTick();
  EXPECT_TRUE(t.update);
  EXPECT_EQ(t.elapsed, " 00:01:02");
  js.messageKind = 2;
  EXPECT_FALSE(JobTick().update);  // not while a message is open
  js.messageKind = 0;
  // 90061 s are one day, one hour, one minute and one second; the day is dropped.
  EXPECT_EQ(FormatElapsed(25 * 3600 + 61), " 01:01:01");  // days are not shown
}

// OnAviProgress returns the percentage to show, or -1 when there is nothing to update: an
// unchanged value, or a job that is not an AVI one.
TEST_F(RepairJobTest, AviProgressShowsOnlyChanges) {
  JobState& js = GetJobState();
  js.isQuickTime = 0;
  js.running = 1;
  js.barReset = 1;
  EXPECT_EQ(OnAviProgress(), 0);
  // The reset request is used up by the call that reported 0.
  EXPECT_EQ(js.barReset.load(), 0);
  js.aviPercent = 40;
  EXPECT_EQ(OnAviProgress(), 40);
  EXPECT_EQ(OnAviProgress(), -1);
  js.running = 0;
  // Once the job has stopped the bar goes to 100, although aviPercent still says 40.
  EXPECT_EQ(OnAviProgress(), 100);
  js.isQuickTime = 1;
  EXPECT_EQ(OnAviProgress(), -1);
}

}  // namespace
}  // namespace qv
