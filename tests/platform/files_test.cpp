// What the platform layer promises about the user's files: inputs open
// without blocking and only when regular, a move replaces only a regular
// file, partial files of ended runs are cleaned, paths compare by place.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "platform/File.h"
#include "platform/MoveFile.h"
#include "platform/PartialFiles.h"
#include "platform/Paths.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(PlatformFiles, InputsOpenOnlyAsRegularFilesAndNeverWaitForAWriter) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "file") << "bytes";
  InputFile f;
  EXPECT_FALSE(f.Open(dir / "fifo"));  // without O_NONBLOCK this waits for a writer forever
  EXPECT_FALSE(f.Open(dir / "folder"));
  EXPECT_FALSE(f.Open("/dev/null"));
  ASSERT_TRUE(f.Open(dir / "file"));
  char buf[8] = {};
  EXPECT_EQ(f.ReadAt(0, buf, sizeof buf), 5);
}

TEST(PlatformFiles, AMoveReplacesOnlyARegularFile) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "target") << "target";
  fs::create_symlink(dir / "target", dir / "link");
  for (const char* name : {"fifo", "folder", "link"}) {
    for (bool copy : {false, true}) {
      std::ofstream(dir / "source") << "repaired";
      MoveOptions o;
      o.replaceExisting = true;
      o.forceCopy = copy;
      MoveOutcome m = MoveFileWithProgress(dir / "source", dir / name, nullptr, o);
      EXPECT_EQ(m.result, MoveResult::Failed) << name;
      EXPECT_TRUE(fs::exists(dir / "source")) << name;
    }
  }
  EXPECT_TRUE(fs::is_fifo(dir / "fifo"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
  EXPECT_TRUE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(test::ReadWholeFile(dir / "target"), "target");
}

TEST(PlatformFiles, StalePartialCopiesGoHeldOnesStay) {
  test::TempDir dir;
  const fs::path stale = dir / ".a.mov.partial-AAAAAA", held = dir / ".a.mov.partial-BBBBBB",
                 other = dir / ".b.mov.partial-CCCCCC";
  for (const fs::path& p : {stale, held, other}) std::ofstream(p) << "partial";
  int fd = ::open(held.c_str(), O_RDONLY);  // a running save holds its partial file
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::ofstream(dir / "source") << "repaired";
  MoveOptions o;
  o.forceCopy = true;
  EXPECT_EQ(MoveFileWithProgress(dir / "source", dir / "a.mov", nullptr, o).result, MoveResult::Moved);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(held));
  EXPECT_FALSE(fs::exists(other));  // another name's, as stale: any save into the folder removes it
  EXPECT_EQ(test::ReadWholeFile(dir / "a.mov"), "repaired");
  ::close(fd);
}

// A stop that comes after the last byte was copied, while the copy goes to
// the disk, still stops the move: no file appears under the new name and the
// source stays.
TEST(PlatformFiles, AStopWhileTheCopyGoesToDiskKeepsTheSource) {
  test::TempDir dir;
  std::ofstream(dir / "source") << "repaired";
  MoveOptions o;
  o.forceCopy = true;
  int wholeReports = 0;
  auto stopAfterTheLastByte = [&](uint64_t total, uint64_t copied) { return copied < total || ++wholeReports < 2; };
  EXPECT_EQ(MoveFileWithProgress(dir / "source", dir / "a.mov", stopAfterTheLastByte, o).result, MoveResult::Stopped);
  EXPECT_FALSE(fs::exists(dir / "a.mov"));
  EXPECT_EQ(test::ReadWholeFile(dir / "source"), "repaired");
  for (const auto& e : fs::directory_iterator(dir.path())) EXPECT_EQ(e.path().filename(), "source");
}

TEST(PlatformFiles, RegisteredPartialFilesAreRemovedAtOnce) {
  test::TempDir dir;
  std::ofstream(dir / "kept") << "x";
  std::ofstream(dir / "partial") << "x";
  int kept = RegisterPartialFile(dir / "kept");
  int partial = RegisterPartialFile(dir / "partial");
  ASSERT_GE(kept, 0);
  ASSERT_GE(partial, 0);
  ForgetPartialFile(kept);
  // The removal comes just before the process ends, and no file is created
  // after it: done in a child process, as it is done for real.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    RemovePartialFilesNow();
    OutputFile late;
    _exit(late.Create(dir / "late") ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a file was created after the removal";
  ForgetPartialFile(partial);
  EXPECT_TRUE(fs::exists(dir / "kept"));
  EXPECT_FALSE(fs::exists(dir / "partial"));
  EXPECT_FALSE(fs::exists(dir / "late"));
}

TEST(PlatformFiles, PathsCompareByPlace) {
  test::TempDir dir;
  fs::create_directory(dir / "work");
  std::ofstream(dir / "work" / "Repaired.mov") << "x";
  fs::create_symlink(dir / "work", dir / "alias");
  fs::create_hard_link(dir / "work" / "Repaired.mov", dir / "hard.mov");
  EXPECT_TRUE(SameFile(dir / "hard.mov", dir / "work" / "Repaired.mov"));
  EXPECT_TRUE(SameFile(dir / "work" / ".." / "x.mov", dir / "x.mov"));
  EXPECT_FALSE(SameFile(dir / "x.mov", dir / "y.mov"));
  EXPECT_TRUE(IsInside(dir / "alias" / "Repaired.mov", dir / "work"));
  EXPECT_TRUE(IsInside(dir / "work" / "new" / "a.mov", dir / "work"));
  EXPECT_FALSE(IsInside(dir / "work", dir / "work"));
  EXPECT_FALSE(IsInside(dir / "workshop" / "a.mov", dir / "work"));
  EXPECT_FALSE(IsInside(dir / "hard.mov", dir / "work"));
}

}  // namespace
}  // namespace qv
