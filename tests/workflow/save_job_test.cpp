/*
 * Exercises saving a repaired file from the work folder to a chosen destination, on real files.
 * The fixture writes an 8 MiB source and points the shared JobState at it; a test then picks a
 * destination, may alter totalFree or moveOptions, and calls StartSave. A return of Started means
 * the move runs as a job, so WaitForSaveJob has to come before the test looks at the outcome, the
 * folders or the view's messages. A refusal or a lack of space is reported by StartSave itself,
 * with no job to wait for.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "tests/workflow/JobTestSupport.h"
#include "workflow/JobControl.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::JobTest;

class SaveJobTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    JobState& js = GetJobState();
    js.isQuickTime = 1;
    js.outputPath = WorkFolder() / "Repaired.mov";
    // 8 << 20 is 8388608 bytes, which spans eight chunks in the tests that set chunkSize to 1 <<
    // 20.
    content = std::string(8 << 20, '\0');
    // i * 7 alone repeats every 256 bytes. Adding i / 4096 shifts the pattern by one from block to
    // block: byte 0 is 0, while byte 4096 is 28672 + 1, which is 1 modulo 256. Neighbouring blocks
    // therefore differ, and a swap of them shows in the comparison.
    for (size_t i = 0; i < content.size(); ++i) content[i] = char(i * 7 + i / 4096);
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // a test starts its save.
    std::ofstream(js.outputPath, std::ios::binary) << content;
    fs::create_directories(home / "out");
  }
  // directory_iterator gives entries in no fixed order, so compare the result only with an empty
  // or one-name list, or sort it first.
  std::vector<std::string> Names(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
  }
  std::string content;
};

TEST(SaveNames, DefaultNameAndDestinationLabel) {
  std::tm t {};
  // tm_mon counts from 0 and tm_year from 1900, so 2 and 124 mean March 2024. The name puts the
  // day first and pads no number with zeros.
  t.tm_mday = 5; t.tm_mon = 2; t.tm_year = 124; t.tm_hour = 9; t.tm_min = 7; t.tm_sec = 2;
  EXPECT_EQ(DefaultSaveName(t, true), "TarvelVideoRepair_ 5-3-2024-9-7-2.mov");
  t = {};
  t.tm_mday = 1; t.tm_mon = 0; t.tm_year = 125; t.tm_hour = 0; t.tm_min = 5; t.tm_sec = 9;
  EXPECT_EQ(DefaultSaveName(t, false), "TarvelVideoRepair_ 1-1-2025-0-5-9.avi");
}

TEST_F(SaveJobTest, DestinationLabelShortensFrom60Characters) {
  std::string p59 = "/" + std::string(58, 'a');
  // The slash counts too, so this path has 60 characters, the first length that is cut: 30 from
  // the front (the slash and 29 letters) and 25 from the end.
  std::string p60 = "/" + std::string(59, 'a');
  EXPECT_EQ(DestinationLabel(p59), "Destination: " + p59);
  EXPECT_EQ(DestinationLabel(p60), "Destination: /" + std::string(29, 'a') + "..." + std::string(25, 'a'));
}

TEST_F(SaveJobTest, FreeSpaceMustHoldTheRepairedFile) {
  fs::path dest = home / "out" / "a.mov";
  // One byte less than the source is refused before a job begins. The source stays in place, so
  // the same save can be tried again below, where exactly its size is enough.
  totalFree = int64_t(content.size()) - 1;
  EXPECT_EQ(StartSave(dest), SaveStart::NotEnoughSpace);
  EXPECT_TRUE(view.Has("message:5:IDS_ERROR9"));
  EXPECT_EQ(GetJobState().saveRunning.load(), 0);
  EXPECT_TRUE(fs::exists(GetJobState().outputPath));

  totalFree = int64_t(content.size());
  ASSERT_EQ(StartSave(dest), SaveStart::Started);
  WaitForSaveJob();
  EXPECT_EQ(LastSaveOutcome().result, MoveResult::Moved);
  EXPECT_EQ(test::ReadWholeFile(dest), content);
  EXPECT_FALSE(fs::exists(GetJobState().outputPath));
  EXPECT_TRUE(view.Has("saving"));
  EXPECT_EQ(view.Last(), "message:3:IDS_SAVE_COMPLETED");
}

TEST_F(SaveJobTest, CopyAcrossFileSystemsReportsProgress) {
  // Takes the copying path even if both folders share a file system, so the test does not depend
  // on how the disk is mounted.
  Environment().moveOptions.forceCopy = true;
  Environment().moveOptions.chunkSize = 1 << 20;
  fs::path dest = home / "out" / "b.mov";
  ASSERT_EQ(StartSave(dest), SaveStart::Started);
  WaitForSaveJob();
  EXPECT_EQ(LastSaveOutcome().result, MoveResult::Moved);
  EXPECT_EQ(test::ReadWholeFile(dest), content);
  EXPECT_FALSE(fs::exists(GetJobState().outputPath));
  EXPECT_EQ(GetJobState().savePercent.load(), 100);
  // Only the final name may remain in the folder, so a temporary file left by the copy would fail
  // here.
  EXPECT_EQ(Names(home / "out"), std::vector<std::string>{"b.mov"});
}

TEST_F(SaveJobTest, StoppedHalfWayAcrossFileSystemsKeepsTheSource) {
  JobEnvironment& env = Environment();
  env.moveOptions.forceCopy = true;
  env.moveOptions.chunkSize = 1 << 20;
  std::atomic<int> asked{0};
  // The user presses Cancel and confirms when half the file is copied.
  env.saveProgressObserver = [&](uint64_t copied, uint64_t total) {
    // Multiplying avoids a rounded half: 4 MiB of 8 MiB is the lowest count that passes. The
    // condition stays true for later chunks, so exchange lets only the first such call cancel.
    if (copied * 2 >= total && asked.exchange(1) == 0) {
      // The answer has to be ready before CancelJob, which asks for confirmation.
      view.Answer(true);
      EXPECT_TRUE(CancelJob());
    }
  };
  fs::path dest = home / "out" / "c.mov";
  ASSERT_EQ(StartSave(dest), SaveStart::Started);
  // The observer holds asked by reference, so the job must end before this function returns.
  WaitForSaveJob();
  EXPECT_EQ(LastSaveOutcome().result, MoveResult::Stopped);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(Names(home / "out").empty());  // no partial file left behind
  EXPECT_EQ(test::ReadWholeFile(GetJobState().outputPath), content);
  EXPECT_TRUE(view.Has("message:3:IDS_SAVE_ABORTED"));
  EXPECT_FALSE(view.Has("message:3:IDS_SAVE_COMPLETED"));
  EXPECT_EQ(view.Last(), "home");
}

TEST_F(SaveJobTest, ExistingDestinationIsReplacedOnlyWithConsent) {
  fs::path dest = home / "out" / "d.mov";
  std::ofstream(dest) << "precious";
  // Both ways of moving must refuse, since a plain POSIX rename replaces an existing file without
  // asking. StartSave still returns Started here; it is the job that fails, with EEXIST.
  for (bool copy : {false, true}) {
    Environment().moveOptions.forceCopy = copy;
    ASSERT_EQ(StartSave(dest), SaveStart::Started);
    WaitForSaveJob();
    EXPECT_EQ(LastSaveOutcome().result, MoveResult::Failed);
    EXPECT_EQ(LastSaveOutcome().error, EEXIST);
    EXPECT_EQ(test::ReadWholeFile(dest), "precious");
    EXPECT_TRUE(fs::exists(GetJobState().outputPath));
  }
  // The second argument is the consent to replace. forceCopy is still true from the last round of
  // the loop, so this replacement goes through the copy.
  ASSERT_EQ(StartSave(dest, true), SaveStart::Started);
  WaitForSaveJob();
  EXPECT_EQ(LastSaveOutcome().result, MoveResult::Moved);
  EXPECT_EQ(test::ReadWholeFile(dest), content);
}

TEST_F(SaveJobTest, RefusesDestinationsItMustNotWrite) {
  JobState& js = GetJobState();
  js.corruptedPath = home / "clip.mov";
  std::ofstream(js.corruptedPath) << "damaged";
  // Opening a FIFO for writing blocks until a reader comes, so a save that got as far as opening
  // this one could hang the test.
  ASSERT_EQ(::mkfifo((home / "out" / "fifo.mov").c_str(), 0644), 0);
  // The third path reaches the damaged file through "..", so its text differs from corruptedPath
  // although both lead to the same file. The second names a subfolder that this test does not
  // create.
  const struct {
    fs::path destination;
    const char* key;
  } cases[] = {
      {WorkFolder() / "Repaired.mov", "IDS_IN_WORK_FOLDER"},
      {WorkFolder() / "sub" / "x.mov", "IDS_IN_WORK_FOLDER"},
      {home / "out" / ".." / "clip.mov", "IDS_OUTPUT_IS_INPUT"},
      {home / "out" / "fifo.mov", "IDS_NOT_REGULAR_FILE"},
  };
  // Consent to replace is given each time and must not lift the refusal.
  for (const auto& c : cases) {
    EXPECT_EQ(StartSave(c.destination, true), SaveStart::Refused) << c.destination;
    EXPECT_EQ(view.Last(), std::string("message:4:") + c.key);
    JobOutcome o = LastSaveJobOutcome();
    EXPECT_EQ(o.result, JobResult::FileError);
    EXPECT_EQ(o.messageKey, c.key);
    EXPECT_EQ(view.Outcomes().back().result, JobResult::FileError);
  }
  EXPECT_EQ(test::ReadWholeFile(js.outputPath), content);
  EXPECT_EQ(test::ReadWholeFile(js.corruptedPath), "damaged");
  EXPECT_TRUE(fs::is_fifo(home / "out" / "fifo.mov"));
}

TEST_F(SaveJobTest, ADestinationThatFillsUpIsNoSpace) {
  // A file-size limit fails the copy's writes the way a full disk does.
  Environment().moveOptions.forceCopy = true;
  struct rlimit old {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // A write beyond the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write returns an error the copy can handle.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old;
  // 1 MiB is an eighth of the source, so the copy fails part-way. Only the soft limit is lowered,
  // which lets the old value be set again.
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  fs::path dest = home / "out" / "e.mov";
  ASSERT_EQ(StartSave(dest), SaveStart::Started);
  WaitForSaveJob();
  // The limit holds for the whole process, so it is restored once the job has ended and before
  // other tests write their 8 MiB sources.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_TRUE(view.Has("message:5:IDS_ERROR9"));
  EXPECT_EQ(LastSaveJobOutcome().result, JobResult::NoSpace);
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(Names(home / "out").empty());
  EXPECT_EQ(test::ReadWholeFile(GetJobState().outputPath), content);
}

TEST_F(SaveJobTest, TheOutcomeOfASave) {
  fs::path dest = home / "out" / "f.mov";
  // No repair ran in this test, so the size is set by hand; the bytes in the outcome are checked
  // against the same number.
  GetJobState().outputSize = content.size();
  ASSERT_EQ(StartSave(dest), SaveStart::Started);
  WaitForSaveJob();
  JobOutcome o = LastSaveJobOutcome();
  // A successful save ends with the result Repaired; the path in the outcome is the destination,
  // not the work file.
  EXPECT_EQ(o.result, JobResult::Repaired);
  EXPECT_EQ(o.path, dest);
  EXPECT_EQ(o.facts.bytes, content.size());
  ASSERT_FALSE(view.Outcomes().empty());
  EXPECT_EQ(view.Outcomes().back().result, JobResult::Repaired);
}

}  // namespace
}  // namespace qv
