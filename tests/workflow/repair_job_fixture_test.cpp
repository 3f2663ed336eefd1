// The repair job with the real container parser on the committed fixtures.
#include <gtest/gtest.h>

#include "platform/Folders.h"
#include "tests/workflow/JobTestSupport.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::JobTest;

class RepairJobFixtureTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    JobEnvironment& env = Environment();
    // Copied by value before the reset: env refers to the shared environment, so its hooks would
    // be lost once ResetEnvironment has run.
    JobEnvironment testHooks = env;
    ResetEnvironment();
    // The real parser, with this test's clock and free space.
    env.now = testHooks.now;
    env.sleep = testHooks.sleep;
    env.availableBytes = testHooks.availableBytes;
    env.totalFreeBytes = testHooks.totalFreeBytes;
  }
  fs::path Copy(const std::string& fixture) {
    fs::path p = home / fixture;
    // copy_file throws when the target exists, so a test can copy each fixture only once.
    fs::copy_file(test::Fixture(fixture), p);
    return p;
  }
  void Repair() {
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(StartRepair());
    WaitForRepairJob();
  }
};

// Two runs over one job state: the first finds no movie and asks for a reference, the second finds
// the movie in the reference.
TEST_F(RepairJobFixtureTest, LostMovieHeaderLeadsToReferenceThenToTheEngine) {
  fs::path damaged = Copy("h264_aac_no_moov.mp4");
  fs::path good = Copy("h264_aac.mp4");
  SelectCorruptedFile(damaged);
  Repair();
  EXPECT_EQ(view.Last(), "reference");
  EXPECT_EQ(GetJobState().parsedFile, nullptr);

  SelectReferenceFile(good);
  Repair();
  EXPECT_FALSE(view.Events().back() == "reference");
  // The reference's movie was found and the engine was asked to write.
  EXPECT_EQ(GetJobState().outputPath, WorkFolder() / "Repaired.mov");
  ASSERT_NE(GetJobState().parsedFile, nullptr);
  MovieFacts facts = Environment().movieFacts();
  EXPECT_EQ(facts.trackCount, 2);
  EXPECT_EQ(facts.videoCoderFormat.substr(0, 4), "AVC1");
  EXPECT_NEAR(facts.frameRate, 25.0, 0.01);
  // Guards the division below, which is in whole numbers: a clip slightly longer than three
  // seconds still gives 3.
  ASSERT_GT(facts.movieTimeScale, 0u);
  EXPECT_EQ(facts.movieDuration / facts.movieTimeScale, 3u);
  // The repair must leave the damaged input unchanged, byte for byte.
  EXPECT_EQ(test::ReadWholeFile(damaged), test::ReadWholeFile(test::Fixture("h264_aac_no_moov.mp4")));
}

TEST_F(RepairJobFixtureTest, HealthyFileWithItselfNeedsNoReference) {
  fs::path clip = Copy("h264_aac.mp4");
  SelectCorruptedFile(clip);
  Repair();
  EXPECT_FALSE(view.Has("reference"));
  // With no reference picked, the healthy file itself becomes the reference.
  EXPECT_EQ(GetJobState().referencePath, clip);
  EXPECT_EQ(GetJobState().outputPath, WorkFolder() / "Repaired.mov");
}

}  // namespace
}  // namespace qv
