// Each run's own work folder: what a run takes, what it removes of runs that
// are gone (and never of a run that lives, of another user or behind a
// link), and the work folders it refuses.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/RunFolder.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kOtherUser = 4321;

// A home folder for settings and work folder, for one test.
class RunFolderTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("QV_REPAIR_HOME", home.path().c_str(), 1); }
  void TearDown() override {
    CloseRunFolder();
    unsetenv("QV_REPAIR_HOME");
  }
  // A run folder as a run makes it: a lock file and a work file.
  fs::path MakeRun(const std::string& name) {
    const fs::path run = root / name;
    fs::create_directories(run);
    std::ofstream(run / ".lock");
    std::ofstream(run / "Repaired.mov") << "half-written";
    return run;
  }

  test::TempDir home;
  fs::path root = home / "$tp";
};

TEST_F(RunFolderTest, TakesAFolderOfItsOwnAndRemovesOnlyRunsThatAreGone) {
  fs::create_directory(root);
  const fs::path gone = MakeRun("run-gone");
  const fs::path live = MakeRun("run-live");
  const int liveLock = ::open((live / ".lock").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(liveLock, LOCK_EX | LOCK_NB), 0);
  const fs::path other = MakeRun("run-other");
  for (const fs::path& p : {other, other / ".lock", other / "Repaired.mov"}) ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
  // A link named like a run folder, to a folder of the user's files.
  const fs::path outside = home / "outside";
  fs::create_directory(outside);
  std::ofstream(outside / ".lock");
  std::ofstream(outside / "keep") << "mine";
  fs::create_directory_symlink(outside, root / "run-link");
  // A run folder whose lock file is not there yet: a run making it now.
  fs::create_directory(root / "run-young");

  const WorkFolderStatus status = OpenRunFolder();
  ASSERT_TRUE(status.Ready()) << status.Describe();
  const fs::path own = RunFolder();
  EXPECT_EQ(own, status.folder);
  EXPECT_EQ(own.parent_path(), root);
  EXPECT_EQ(own.filename().string().rfind("run-", 0), 0u) << own;
  struct stat st {};
  ASSERT_EQ(::lstat(own.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(own / ".lock"));
  EXPECT_EQ(WorkFolder(), own);

  EXPECT_FALSE(fs::exists(gone));
  EXPECT_TRUE(fs::exists(live / "Repaired.mov"));
  EXPECT_TRUE(fs::exists(other / "Repaired.mov"));
  EXPECT_TRUE(fs::is_symlink(root / "run-link"));
  EXPECT_EQ(test::ReadWholeFile(outside / "keep"), "mine");
  EXPECT_TRUE(fs::exists(root / "run-young"));

  // Every run's files are the runs' own, the gone ones' included.
  EXPECT_TRUE(IsInWorkArea(own / "Repaired.mov"));
  EXPECT_TRUE(IsInWorkArea(live / "Repaired.mov"));
  EXPECT_TRUE(IsInWorkArea(root / "Repaired.mov"));
  EXPECT_FALSE(IsInWorkArea(home / "clip.mp4"));

  // A work file is always made anew: a link planted at its name is
  // replaced, its target never written.
  fs::create_symlink(outside / "keep", own / "Repaired.mov");
  OutputFile out;
  ASSERT_TRUE(out.Create(own / "Repaired.mov"));
  ASSERT_TRUE(out.Write("new", 3));
  out.Close();
  EXPECT_FALSE(fs::is_symlink(own / "Repaired.mov"));
  EXPECT_EQ(test::ReadWholeFile(outside / "keep"), "mine");

  // The end of the run removes its folder; the live run's lock goes with
  // its process, and the next run removes what it left.
  CloseRunFolder();
  EXPECT_FALSE(fs::exists(own));
  ::close(liveLock);
  ASSERT_TRUE(OpenRunFolder().Ready());
  EXPECT_FALSE(fs::exists(live));
}

TEST_F(RunFolderTest, RefusesAWorkFolderAnotherUserOwnsOrCanWrite) {
  struct Case {
    const char* name;
    WorkFolderProblem problem;
    std::function<void(const fs::path&, const fs::path&)> prepare;  // (work folder, a folder of the victim)
  } cases[] = {
      {"a link", WorkFolderProblem::NotAFolder,
       [](const fs::path& work, const fs::path& victim) { fs::create_directory_symlink(victim, work); }},
      {"another user's folder", WorkFolderProblem::OtherOwner,
       [](const fs::path& work, const fs::path&) {
         fs::create_directory(work);
         ASSERT_EQ(::chown(work.c_str(), kOtherUser, kOtherUser), 0);
       }},
      {"a folder anyone can write", WorkFolderProblem::OthersCanWrite,
       [](const fs::path& work, const fs::path&) {
         fs::create_directory(work);
         fs::permissions(work, fs::perms::all);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir caseHome;
    setenv("QV_REPAIR_HOME", caseHome.path().c_str(), 1);
    const fs::path work = caseHome / "$tp", victim = caseHome / "victim";
    fs::create_directory(victim);
    c.prepare(work, victim);
    const WorkFolderStatus status = OpenRunFolder();
    EXPECT_EQ(status.problem, c.problem);
    EXPECT_NE(status.Describe().find("refused"), std::string::npos) << status.Describe();
    EXPECT_NE(status.Describe().find(work.string()), std::string::npos) << status.Describe();
    // Nothing is ever made in it, nor through it.
    OutputFile out;
    EXPECT_FALSE(out.Create(WorkFolder() / "Repaired.mov"));
    EXPECT_TRUE(fs::is_empty(victim));
    if (!fs::is_symlink(work)) {
      EXPECT_TRUE(fs::is_empty(work));
    }
  }
}

}  // namespace
}  // namespace qv
