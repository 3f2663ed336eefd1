// The window and the terminal program on one work folder, both as the real
// programs: a terminal run beside a living window leaves the window's folder
// alone, and what a killed window or terminal run left goes at the next
// start of either program.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

class SharedWorkFolder : public ::testing::Test {
 protected:
  std::vector<std::string> Env() const {
    return {"QV_REPAIR_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=offscreen",
            "LANG=C.UTF-8", "LC_ALL="};
  }
  std::vector<fs::path> RunFolders() const {
    std::vector<fs::path> runs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "$tp", ec)) runs.push_back(e.path());
    return runs;
  }
  // Starts the window and waits until it has taken its work folder.
  fs::path StartWindow(std::unique_ptr<test::BackgroundProcess>& window, const std::vector<fs::path>& others) {
    window = std::make_unique<test::BackgroundProcess>(std::vector<std::string>{QV_WINDOW}, Env(), dir / "window.log");
    fs::path own;
    const bool started = test::WaitUntil(
        [&] {
          for (const fs::path& run : RunFolders())
            if (std::find(others.begin(), others.end(), run) == others.end() && fs::exists(run / ".lock")) own = run;
          return !own.empty();
        },
        60);
    EXPECT_TRUE(started) << test::ReadWholeFile(dir / "window.log");
    return own;
  }
  test::ProcessResult Repair() {
    const fs::path damaged = test::CopyInto(test::Fixture("h264_aac_no_moov.mp4"), dir.path(), "clip.mp4");
    fs::remove(dir / "clip_repaired.mov");
    return test::RunProcess({"timeout", "120", QV_CLI, "repair", damaged.string(), "--reference",
                             test::Fixture("h264_aac.mp4").string()},
                            Env());
  }

  test::TempDir dir;
  fs::path home = dir / "home", runtime = dir / "runtime";
  void SetUp() override {
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
  }
};

TEST_F(SharedWorkFolder, KilledRunsGoAtTheNextStartOfEitherProgramAndLivingOnesStay) {
  // A window killed while its folder held a half-written work file.
  std::unique_ptr<test::BackgroundProcess> window;
  fs::path killedWindow = StartWindow(window, {});
  ASSERT_FALSE(killedWindow.empty());
  std::ofstream(killedWindow / "Repaired.mov") << "half-written";
  window->Signal(SIGKILL);
  EXPECT_EQ(window->Wait(), 128 + SIGKILL);

  // The terminal program's next run removes it, saves its own result whole,
  // and leaves nothing.
  auto r = Repair();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::DecodeErrors(dir / "clip_repaired.mov"), "");
  EXPECT_TRUE(RunFolders().empty()) << RunFolders().front();

  // A terminal run killed with its work file there; a window that starts
  // removes it.
  const fs::path deadRun = home / "$tp" / "run-dead00";
  fs::create_directories(deadRun);
  std::ofstream(deadRun / ".lock");
  std::ofstream(deadRun / "Repaired.mov") << "half-written";
  fs::path living = StartWindow(window, {deadRun});
  ASSERT_FALSE(living.empty());
  EXPECT_TRUE(test::WaitUntil([&] { return !fs::exists(deadRun); }, 60));

  // A terminal run beside the living window leaves the window's work alone.
  std::ofstream(living / "Repaired.mov") << "the window's repair";
  r = Repair();
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test::ReadWholeFile(living / "Repaired.mov"), "the window's repair");
  EXPECT_EQ(RunFolders(), std::vector<fs::path>{living});
  window->Signal(SIGKILL);
  window->Wait();
}

}  // namespace
}  // namespace qv
