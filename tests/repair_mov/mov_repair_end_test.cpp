// How a MOV repair says it ended: each end with the file it leaves.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "container/GFile.h"
#include "platform/JobContext.h"
#include "repair_mov/CRepairMOV.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Runs one repair per table row and checks the reported end, the system error and whether an
// output file remains. Each row builds a fresh reference model and engine; a row with stop set
// passes this job, which answers every poll with a stop request, and the others pass QuietJob().
class StoppedJob : public JobContext {
 public:
  bool Stopped() override { return true; }
};

TEST(MovRepairEnd, EachEndWithWhatItLeaves) {
  test::TempDir dir;
  const fs::path damaged = test::Fixture("h264_aac_no_moov.mp4");
  struct Case {
    const char* name;
    // Every row has its own output name in the shared folder, so a file left by one cannot satisfy
    // or break another's existence check.
    fs::path input, output;
    bool stop;
    RepairEnd end;
    // Only the missing output folder expects an errno value, ENOENT; a missing input ends as
    // NothingFound with 0.
    int error;
    bool fileLeft;
  };
  const Case cases[] = {
      {"written", damaged, dir.path() / "ok.mov", false, RepairEnd::Written, 0, true},
      {"stopped", damaged, dir.path() / "stopped.mov", true, RepairEnd::Stopped, 0, false},
      {"input missing", dir.path() / "missing.mp4", dir.path() / "none.mov", false, RepairEnd::NothingFound, 0, false},
      {"output folder missing", damaged, dir.path() / "no" / "out.mov", false, RepairEnd::FileError, ENOENT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GFile reference;  // a reference model serves one repair
    ASSERT_EQ(reference.ParseFile(test::Fixture("h264_aac.mp4")).end, ParseEnd::Scanned);
    CRepairMOV engine(&reference);
    StoppedJob stopped;
    const RepairResult r = engine.Repair(c.input, c.output, c.stop ? stopped : QuietJob());
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.systemError, c.error);
    // With an error code, exists() returns false on failure instead of throwing, so the remaining
    // rows still run.
    std::error_code ec;
    EXPECT_EQ(fs::exists(c.output, ec), c.fileLeft);
    if (r.Written()) {
      // The facts describe the file as written and the damaged file as scanned.
      EXPECT_EQ(r.facts.outputBytes, fs::file_size(c.output));
      EXPECT_EQ(r.facts.fileBytes, fs::file_size(damaged));
      EXPECT_EQ(r.facts.tracks, 2);
      EXPECT_GT(r.facts.pictures, 0u);
      EXPECT_GT(r.facts.soundSamples, 0u);
      EXPECT_GT(r.facts.mediaBytes, 0u);
    } else {
      EXPECT_EQ(r.facts.outputBytes, 0u);
    }
  }
}

}  // namespace
}  // namespace qv
