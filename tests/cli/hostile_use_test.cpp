// The terminal front end under hostile use, run as the real program: inputs
// that must never be harmed, outputs that must never land on them, the work
// folder's own files, FIFOs, signals and full disks. After every run each
// input is byte-identical and nothing of the run is left behind.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/DiskSpace.h"
#include "tests/support/Media.h"
#include "tests/support/Process.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

// What a file is now, to be compared with what it was: the contents of a
// small file; size and change time of a large sparse one (any write would
// move its change time).
std::string Fingerprint(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return "missing";
  if (!S_ISREG(st.st_mode)) return "mode " + std::to_string(st.st_mode);
  if (st.st_size > (64 << 20))
    return std::to_string(st.st_size) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
           std::to_string(st.st_ctim.tv_nsec);
  return test::ReadWholeFile(p);
}

void MakeSparse(const fs::path& p, uint64_t size, const std::string& head = {}) {
  std::ofstream(p, std::ios::binary) << head;
  fs::resize_file(p, size);
}

// The media data of a movie file (the payload of its first mdat atom).
std::string MediaData(const fs::path& movie) {
  const std::string d = test::ReadWholeFile(movie);
  for (uint64_t pos = 0; pos + 8 <= d.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(d.data() + pos);
    const uint64_t size = uint64_t(b[0]) << 24 | uint64_t(b[1]) << 16 | uint64_t(b[2]) << 8 | b[3];
    if (size < 8 || pos + size > d.size()) break;
    if (d.compare(pos + 4, 4, "mdat") == 0) return d.substr(pos + 8, size - 8);
    pos += size;
  }
  return {};
}

// A folder on another file system than the temporary folder's (the tmpfs at
// /dev/shm), so that a save from one to the other copies instead of
// renaming; removed with its contents. Empty path when there is none.
class OtherFileSystemDir {
 public:
  OtherFileSystemDir() {
    struct stat tmp {}, shm {};
    if (::stat(fs::temp_directory_path().c_str(), &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 ||
        tmp.st_dev == shm.st_dev)
      return;
    std::string name = "/dev/shm/qv-test-XXXXXX";
    if (::mkdtemp(name.data())) path_ = name;
  }
  ~OtherFileSystemDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class HostileUse : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(out);
    damaged = test::CopyInto(test::Fixture("h264_aac_no_moov.mp4"), dir.path(), "clip.mp4");
    reference = test::CopyInto(test::Fixture("h264_aac.mp4"), dir.path(), "good.mp4");
    avi = test::CopyInto(test::Fixture("xvid_pcm.avi"), dir.path(), "old.avi");
  }
  std::vector<std::string> Env() const {
    return {"QV_REPAIR_HOME=" + home.string(), "LANG=C.UTF-8", "LC_ALL="};
  }
  // The program under a watchdog (124 when it had to end it), or alone for
  // the runs that get signals (the watchdog passes them to the whole group).
  std::vector<std::string> Args(std::vector<std::string> args, bool watched = true) const {
    args.insert(args.begin(), {QV_CLI, "repair"});
    if (watched) args.insert(args.begin(), {"timeout", "120"});
    return args;
  }
  test::ProcessResult Run(std::vector<std::string> args) { return test::RunProcess(Args(std::move(args)), Env()); }
  // Remembers the inputs as they are now.
  void Remember(std::initializer_list<fs::path> inputs) {
    for (const fs::path& p : inputs) before[p] = Fingerprint(p);
  }
  // Every remembered input is as it was; the work folder holds nothing (each
  // run removes its own folder), and no hidden partial file is left beside
  // the outputs.
  void ExpectNothingHarmedOrLeft() {
    for (const auto& [p, fp] : before) EXPECT_TRUE(Fingerprint(p) == fp) << p << " was changed";
    fs::path work = home / "$tp";
    if (fs::exists(work)) {
      for (const auto& e : fs::recursive_directory_iterator(work))
        ADD_FAILURE() << "left in the work folder: " << e.path();
    }
    for (const fs::path& folder : {dir.path(), out})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
  }
  // The run folders in the work folder now.
  std::vector<fs::path> RunFolders() const {
    std::vector<fs::path> runs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home / "$tp", ec))
      if (e.path().filename().string().rfind("run-", 0) == 0) runs.push_back(e.path());
    return runs;
  }
  // A recording whose repair lasts (its media data repeated to `size`
  // bytes), repaired with the camera's own file as reference.
  fs::path LongRecording(const std::string& name, uint64_t size) const {
    const std::string payload = MediaData(test::Fixture("h264_aac_long.mp4"));
    const fs::path path = dir / name;
    std::ofstream o(path, std::ios::binary);
    o.write("\0\0\0\x08" "free", 8);
    for (uint64_t n = 8; n < size; n += payload.size()) o << payload;
    return path;
  }
  std::vector<nlohmann::json> Json(const std::string& out) {
    std::vector<nlohmann::json> lines;
    for (size_t start = 0; start < out.size();) {
      size_t end = out.find('\n', start);
      lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
      start = end + 1;
    }
    return lines;
  }

  test::TempDir dir;
  fs::path home = dir / "home";
  fs::path out = dir / "out";
  fs::path damaged, reference, avi;
  std::map<fs::path, std::string> before;
};

TEST_F(HostileUse, RepairsAndSavesAFileThatDecodesWithTheOriginalsPackets) {
  Remember({damaged, reference});
  auto r = Run({damaged.string(), "--reference", reference.string(), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const fs::path saved = dir / "clip_repaired.mov";
  auto j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["status"], "repaired");
  EXPECT_EQ(j["output"], saved.string());
  EXPECT_EQ(j["info"]["codec"], "AVC1");
  EXPECT_EQ(test::DecodeErrors(saved), "");
  auto hashes = [](const fs::path& p) {
    std::vector<std::string> h;
    for (const auto& pk : test::PacketsOfStream(test::ProbePackets(p), 0)) h.push_back(pk.hash);
    return h;
  };
  const auto original = hashes(test::Fixture("h264_aac.mp4"));
  ASSERT_FALSE(original.empty()) << "ffprobe is needed to judge the repair";
  EXPECT_EQ(hashes(saved), original);
  ExpectNothingHarmedOrLeft();
}

TEST_F(HostileUse, NoOutputLandsOnAnInputOrOnAnotherOutput) {
  // The first file's output is the second input: refused before any repair.
  const fs::path second = test::CopyInto(test::Fixture("h264_aac_no_moov.mp4"), dir.path(), "clip_repaired.mov");
  Remember({damaged, second, reference});
  auto r = Run({damaged.string(), second.string(), "--reference", reference.string(), "--force", "--json"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  auto lines = Json(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["status"], "error");
  EXPECT_EQ(lines[1]["status"], "repaired") << r.err;
  ExpectNothingHarmedOrLeft();

  // Two inputs of one name from different folders into one --output-dir.
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  const fs::path a = test::CopyInto(test::Fixture("h264_aac_no_moov.mp4"), dir / "a", "x.mp4");
  const fs::path b = test::CopyInto(test::Fixture("h264_aac_no_moov.mp4"), dir / "b", "x.mp4");
  r = Run({a.string(), b.string(), "--reference", reference.string(), "--output-dir", out.string(), "--json"});
  lines = Json(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(lines[0]["status"], "repaired") << r.err;
  EXPECT_EQ(lines[1]["status"], "error");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(fs::exists(out / "x_repaired.mov"));
}

TEST_F(HostileUse, WorkFolderFilesAreNeitherInputsNorOutputs) {
  // Where a killed run leaves its partial file: a user may well try it.
  const fs::path work = home / "$tp";
  fs::create_directories(work);
  for (const auto& [fixture, name] : {std::pair{"h264_aac_no_moov.mp4", "Repaired.mov"}, {"xvid_pcm.avi", "Repaired.avi"}}) {
    const fs::path inWork = test::CopyInto(test::Fixture(fixture), work, name);
    auto r = Run({inWork.string(), "--reference", reference.string(), "--output-dir", out.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("work folder"), std::string::npos) << r.err;
    EXPECT_TRUE(test::ReadWholeFile(inWork) == test::ReadWholeFile(test::Fixture(fixture))) << name;
    // As the reference too.
    r = Run({damaged.string(), "--reference", inWork.string(), "--output-dir", out.string()});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_TRUE(test::ReadWholeFile(inWork) == test::ReadWholeFile(test::Fixture(fixture))) << name;
    fs::remove(inWork);
  }

  Remember({damaged, reference});
  auto r = Run({damaged.string(), "--reference", reference.string(), "--output", (work / "Repaired.mov").string(),
                "--force"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(r.err.find("Saved to"), std::string::npos) << r.err;
  ExpectNothingHarmedOrLeft();
}

TEST_F(HostileUse, FifosAreRefusedWithoutBlockingAndNeverReplaced) {
  const fs::path fifo = dir / "f.mp4", fifoAvi = dir / "f.avi", fifoOut = dir / "f_out.mov";
  for (const fs::path& p : {fifo, fifoAvi, fifoOut}) ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
  Remember({damaged, reference});
  const std::vector<std::vector<std::string>> runs = {
      {fifo.string()},
      {fifoAvi.string()},
      {damaged.string(), "--reference", fifo.string()},
      {damaged.string(), "--reference", reference.string(), "--output", fifoOut.string(), "--force"},
  };
  for (const auto& args : runs) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 2) << args[0] << " " << r.err;  // 124 from the watchdog when it blocked
  }
  // The reference's refusal says which file it is.
  auto r = Run({damaged.string(), "--reference", fifo.string()});
  EXPECT_NE(r.err.find(fifo.string()), std::string::npos) << r.err;
  for (const fs::path& p : {fifo, fifoAvi, fifoOut}) EXPECT_TRUE(fs::is_fifo(p)) << p;
  ExpectNothingHarmedOrLeft();
}

TEST_F(HostileUse, SignalsStopCleanlyAndLeaveNothing) {
  // Long inputs: sparse files that take the scan far longer than a signal
  // takes to arrive, small enough for the free-space check.
  const uint64_t longSize = 4ull << 30;
  const fs::path longMov = dir / "long.mp4", longAvi = dir / "long.avi";
  MakeSparse(longMov, longSize);
  MakeSparse(longAvi, longSize, test::ReadWholeFile(test::Fixture("xvid_pcm.avi")).substr(0, 4096));
  Remember({longMov, longAvi, reference});
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<test::SignalStep> steps;
    int exit;
  } cases[] = {
      {"Ctrl-C at the scan", {longAvi.string()}, {{"%", SIGINT}}, 130},
      {"Ctrl-C twice", {longAvi.string()}, {{"%", SIGINT}, {"Do you really want to stop?", SIGINT}}, 130},
      {"SIGTERM at the MOV scan", {longMov.string(), "--reference", reference.string()}, {{"%", SIGTERM}}, 143},
      {"SIGHUP while the AVI is written", {longAvi.string()}, {{"%", SIGHUP}}, 129},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = test::RunProcessWithSignals(Args(c.args, false), Env(), c.steps);
    EXPECT_EQ(r.signalsSent, int(c.steps.size())) << c.name << "\n" << r.err;
    EXPECT_EQ(r.exitCode, c.exit) << c.name << "\n" << r.err;
    if (c.steps[0].signal != SIGINT) {
      EXPECT_EQ(r.err.find("Do you really want to stop?"), std::string::npos) << c.name << ": nobody to answer";
    }
    ExpectNothingHarmedOrLeft();
  }
}

// Each stopping signal at each stage of a run: the scan, the MOV engine
// finding the media data and copying it into its work file as it goes, and
// the save's copy to the destination. The program
// is frozen (SIGSTOP) as soon as it says it reached the stage, gets the
// signal and goes on (SIGCONT), so that the signal comes as early in the
// stage as it can. Afterwards every input is as it was, the work folder
// holds only its lock, the output folder is empty, and the exit status says
// which signal stopped the run.
TEST_F(HostileUse, EverySignalAtEveryStageStopsCleanly) {
  // The scan: a long sparse file of zeros. The engine's work and the save:
  // the media data of a real recording repeated (to 128 MB and to 32 MB),
  // repaired with the recording as reference. The engine's stage must last
  // long after it says it began, however slow the test is to answer: the
  // media data goes into the work file during the scan, and what follows
  // it (the movie header) takes a few milliseconds.
  const fs::path sparse = dir / "sparse.mp4", media = dir / "media.mp4", longMedia = dir / "long-media.mp4";
  MakeSparse(sparse, 4ull << 30);
  const fs::path camera = test::Fixture("h264_aac_long.mp4");
  const std::string payload = MediaData(camera);
  ASSERT_FALSE(payload.empty());
  for (const auto& [path, size] : {std::pair{media, 32u << 20}, std::pair{longMedia, 128u << 20}}) {
    std::ofstream o(path, std::ios::binary);
    o.write("\0\0\0\x08" "free", 8);
    for (uint64_t n = 8; n < size; n += payload.size()) o << payload;
  }
  // The save copies only between file systems (a rename has no stage to stop
  // in): its work folder is on another one, and the copy ends by waiting for
  // the disk.
  const OtherFileSystemDir other;
  ASSERT_FALSE(other.path().empty())
      << "the save's copy needs /dev/shm on a file system of its own, with 140 MB free for the work folder";
  const fs::path diskHome = home;
  Remember({sparse, media, longMedia, camera});

  using Steps = std::vector<test::SignalStep>;
  // Freezes the program at `marker`, sends `signal` and lets it go on.
  auto at = [](const std::string& marker, int signal) {
    return Steps{{marker, SIGSTOP}, {"", signal}, {"", SIGCONT}};
  };
  auto twice = [&](const std::string& marker) {
    Steps steps = at(marker, SIGINT);
    for (const auto& s : at("Do you really want to stop?", SIGINT)) steps.push_back(s);
    return steps;
  };
  struct Stage {
    const char* name;
    fs::path input;
    const char* marker;
    fs::path workHome;
  };
  const Stage stages[] = {
      {"scan", sparse, "%", diskHome},
      {"MOV engine's work", longMedia, "Please wait while the video is repaired", diskHome},
      {"save", media, "Destination", other.path() / "home"},
  };
  for (const Stage& stage : stages) {
    home = stage.workHome;
    const struct {
      const char* name;
      Steps steps;
      int exit;
    } signals[] = {
        {"Ctrl-C", at(stage.marker, SIGINT), 130},
        {"Ctrl-C twice", twice(stage.marker), 130},
        {"SIGTERM", at(stage.marker, SIGTERM), 143},
    };
    for (const auto& s : signals) {
      SCOPED_TRACE(std::string(s.name) + " during the " + stage.name);
      const auto r = test::RunProcessWithSignals(
          Args({stage.input.string(), "--reference", camera.string(), "--output-dir", out.string()}, false), Env(),
          s.steps);
      EXPECT_EQ(r.signalsSent, int(s.steps.size())) << r.err;
      EXPECT_EQ(r.exitCode, s.exit) << r.err;
      EXPECT_EQ(r.err.find("Saved to"), std::string::npos) << r.err;
      EXPECT_TRUE(fs::is_empty(out)) << "left in the output folder";
      ExpectNothingHarmedOrLeft();
    }
  }
}

TEST_F(HostileUse, AFullDiskIsReportedAsNoSpace) {
  // An input larger than the free space of the work folder.
  const fs::path huge = dir / "huge.avi";
  MakeSparse(huge, uint64_t(AvailableBytes(dir.path())) + (1ull << 30));
  Remember({huge});
  auto r = Run({huge.string(), "--json"});
  EXPECT_EQ(r.exitCode, 4) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["status"], "no_disk_space");

  // Work files that cannot grow (a file-size limit fails the writes the way
  // a full disk does): the MOV and AVI engines report no space, not a bad
  // reference or file.
  Remember({damaged, reference, avi});
  struct rlimit old {};
  getrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_IGN);  // inherited: writes fail with EFBIG instead of killing
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{damaged.string(), "--reference", reference.string()}, {avi.string()}}) {
    std::vector<std::string> limited = {"prlimit", "--fsize=40000"};
    for (const auto& a : Args(args)) limited.push_back(a);
    auto lr = test::RunProcess(limited, Env());
    EXPECT_EQ(lr.exitCode, 4) << args[0] << "\n" << lr.err;
    EXPECT_NE(lr.err.find("not enough free disk space"), std::string::npos) << lr.err;
  }
  signal(SIGXFSZ, SIG_DFL);
  ExpectNothingHarmedOrLeft();
}

TEST_F(HostileUse, EarlyRefusalsStillGiveJsonAndNeverARawKey) {
  const std::vector<std::vector<std::string>> runs = {
      {damaged.string(), "--lang", "Klingon", "--json"},
      {damaged.string(), avi.string(), "--output", (out / "x.mov").string(), "--json"},
      {damaged.string(), "--reference", damaged.string(), "--json"},
  };
  for (const auto& args : runs) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    auto lines = Json(r.out);
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(lines[0]["status"], "error");
  }
  // Said as it is, not as a reference still needed, nor as a full disk
  // after the whole repair.
  EXPECT_NE(Run({damaged.string(), "--reference", damaged.string()}).err.find("cannot be its own reference"),
            std::string::npos);
  auto proc = Run({damaged.string(), "--reference", reference.string(), "--output", "/proc/x.mov"});
  EXPECT_EQ(proc.exitCode, 2) << proc.err;
  EXPECT_NE(proc.err.find("The output folder cannot be written: /proc"), std::string::npos) << proc.err;
  EXPECT_EQ(proc.err.find("Repairing"), std::string::npos) << proc.err;
  // A work folder that cannot be made: what failed and where, no raw key.
  std::ofstream(dir / "blocker") << "a file where the home folder should be";
  auto r = test::RunProcess(Args({damaged.string(), "--json"}),
                            {"QV_REPAIR_HOME=" + (dir / "blocker").string(), "LANG=C.UTF-8", "LC_ALL="});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.find("IDS_"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("work folder could not be created"), std::string::npos) << r.err;
  EXPECT_EQ(Json(r.out).size(), 1u) << r.out;
}

// Two runs on one work folder at once: the first is frozen while its work
// file is being written, the second runs whole meanwhile. Neither touches
// the other's work files; each saves its own result whole.
TEST_F(HostileUse, TwoRunsAtOnceEachSaveTheirOwnResult) {
  const fs::path camera = test::Fixture("h264_aac_long.mp4");
  const fs::path media = LongRecording("media.mp4", 64u << 20);
  Remember({media, camera, damaged, reference, avi});
  fs::create_directories(out / "first");
  fs::create_directories(out / "second");
  test::BackgroundProcess first(
      Args({media.string(), "--reference", camera.string(), "--output-dir", (out / "first").string()}, false), Env(),
      dir / "first.log");
  ASSERT_TRUE(first.Started());
  fs::path firstWork;
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        for (const fs::path& run : RunFolders())
          if (fs::exists(run / "Repaired.mov")) firstWork = run;
        return !firstWork.empty();
      },
      60))
      << test::ReadWholeFile(dir / "first.log");
  first.Signal(SIGSTOP);
  const uint64_t frozenSize = fs::file_size(firstWork / "Repaired.mov");

  auto r = Run({damaged.string(), avi.string(), "--reference", reference.string(), "--output-dir",
                (out / "second").string(), "--json"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(firstWork / ".lock"));
  EXPECT_EQ(fs::file_size(firstWork / "Repaired.mov"), frozenSize) << "the second run touched the first's work file";
  first.Signal(SIGCONT);
  EXPECT_EQ(first.Wait(), 0) << test::ReadWholeFile(dir / "first.log");

  // Each saved its own result: the same bytes as a run alone.
  const fs::path firstSaved = out / "first" / "media_repaired.mov";
  const fs::path secondMov = out / "second" / "clip_repaired.mov", secondAvi = out / "second" / "old_repaired.avi";
  const std::string firstBytes = test::ReadWholeFile(firstSaved), movBytes = test::ReadWholeFile(secondMov),
                    aviBytes = test::ReadWholeFile(secondAvi);
  for (const fs::path& p : {firstSaved, secondMov, secondAvi}) fs::remove(p);
  ASSERT_EQ(Run({media.string(), "--reference", camera.string(), "--output-dir", (out / "first").string()}).exitCode, 0);
  ASSERT_EQ(Run({damaged.string(), avi.string(), "--reference", reference.string(), "--output-dir",
                 (out / "second").string()}).exitCode, 0);
  EXPECT_TRUE(firstBytes == test::ReadWholeFile(firstSaved)) << "the frozen run's result differs from a run alone";
  EXPECT_TRUE(movBytes == test::ReadWholeFile(secondMov));
  EXPECT_TRUE(aviBytes == test::ReadWholeFile(secondAvi));
  EXPECT_EQ(test::DecodeErrors(secondMov), "");
  ExpectNothingHarmedOrLeft();
}

// A run killed (SIGKILL) in the middle of its work leaves its folder; the
// next run removes it, and only it.
TEST_F(HostileUse, WhatAKilledRunLeftGoesAtTheNextStart) {
  const fs::path camera = test::Fixture("h264_aac_long.mp4");
  const fs::path media = LongRecording("media.mp4", 64u << 20);
  Remember({media, camera});
  test::BackgroundProcess killed(
      Args({media.string(), "--reference", camera.string(), "--output-dir", out.string()}, false), Env(),
      dir / "killed.log");
  ASSERT_TRUE(killed.Started());
  ASSERT_TRUE(test::WaitUntil(
      [&] {
        const auto runs = RunFolders();
        return runs.size() == 1 && fs::exists(runs[0] / "Repaired.mov");
      },
      60))
      << test::ReadWholeFile(dir / "killed.log");
  killed.Signal(SIGKILL);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  ASSERT_EQ(RunFolders().size(), 1u) << "what the killed run left";

  // Any start of a repair removes it, a refused one included.
  auto r = Run({(dir / "missing.mp4").string()});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_TRUE(fs::is_empty(out));
  ExpectNothingHarmedOrLeft();
}

// Names are bytes: names that are not UTF-8, hold a line end, begin with a
// dash, are long or hold blanks go through every command and every output.
TEST_F(HostileUse, EveryNamePrintsAndNoneStopsTheJsonOutput) {
  const std::vector<std::string> names = {"bad\xff\xfe name.mp4", "two\nlines.mp4", "-dash.mp4", std::string(240, 'n') + ".mp4",
                                          "  spaced  out .mp4"};
  std::vector<std::string> inputs;
  for (const std::string& name : names) {
    inputs.push_back(test::CopyInto(test::Fixture("h264_aac_no_moov.mp4"), dir.path(), name).string());
    Remember({inputs.back()});
  }
  auto hex = [](const std::string& s) {
    std::string h;
    char b[3];
    for (unsigned char c : s) std::snprintf(b, sizeof b, "%02x", c), h += b;
    return h;
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input);
    const bool text = input.find('\xff') == std::string::npos;
    auto info = test::RunProcess({"timeout", "120", QV_CLI, "info", input, "--json"}, Env());
    EXPECT_EQ(info.exitCode, 1) << info.err;
    auto j = nlohmann::json::parse(info.out);
    EXPECT_EQ(j.contains("file_bytes"), !text);
    if (text) {
      EXPECT_EQ(j["file"], input);
    } else {
      EXPECT_EQ(j["file_bytes"], hex(input));
    }
    info = test::RunProcess({"timeout", "120", QV_CLI, "info", input}, Env());
    EXPECT_EQ(info.exitCode, 1) << info.err;
    EXPECT_NE(info.out.find(input), std::string::npos) << "the text names the file as it is";
    // One file, with the output beside it (the long name's output name is
    // too long for the file system: a clean refusal).
    auto r = Run({input, "--reference", reference.string(), "--json"});
    auto line = nlohmann::json::parse(r.out);
    if (input.size() - dir.path().string().size() > 250) {
      EXPECT_EQ(r.exitCode, 2) << r.err;
      EXPECT_EQ(line["status"], "error");
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(line["status"], "repaired");
    }
    // A missing file of that name.
    r = Run({input + ".missing", "--json"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_EQ(Json(r.out).size(), 1u) << r.out;
  }
  // All of them in one run into an output folder.
  std::vector<std::string> batch = inputs;
  batch.insert(batch.end(), {"--reference", reference.string(), "--output-dir", out.string(), "--json"});
  auto r = Run(batch);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto lines = Json(r.out);
  ASSERT_EQ(lines.size(), inputs.size()) << r.out;
  for (size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_EQ(lines[i]["status"], "repaired") << inputs[i];
    const bool text = inputs[i].find('\xff') == std::string::npos;
    const std::string output = (out / (fs::path(inputs[i]).stem().string() + "_repaired.mov")).string();
    if (text) {
      EXPECT_EQ(lines[i]["output"], output);
    } else {
      EXPECT_EQ(lines[i]["output_bytes"], hex(output));
    }
    EXPECT_EQ(test::DecodeErrors(output), "") << output;
  }
  ExpectNothingHarmedOrLeft();
}

// A work folder another user prepared is refused, with a message, and
// nothing is written through it.
TEST_F(HostileUse, AWorkFolderAnotherUserPreparedIsRefused) {
  const fs::path work = home / "$tp", victim = dir / "victim.txt";
  struct Case {
    const char* name;
    std::function<void()> prepare;
    const char* says;
  } cases[] = {
      {"a link at the work folder's name",
       [&] { fs::create_directory_symlink(dir / "elsewhere", work); }, "link"},
      {"another user's folder with a link at the work file's name",
       [&] {
         fs::create_directory(work);
         fs::create_symlink(victim, work / "Repaired.mov");
         ASSERT_EQ(::lchown((work / "Repaired.mov").c_str(), 4321, 4321), 0);
         ASSERT_EQ(::chown(work.c_str(), 4321, 4321), 0);
       },
       "another user"},
      {"a folder anyone can write",
       [&] {
         fs::create_directory(work);
         fs::permissions(work, fs::perms::all | fs::perms::sticky_bit);
       },
       "other users can write"},
  };
  std::ofstream(victim) << "the victim's own file";
  fs::create_directories(dir / "elsewhere");
  Remember({damaged, reference, victim});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(home);
    c.prepare();
    auto r = Run({damaged.string(), "--reference", reference.string(), "--output-dir", out.string(), "--json"});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(work.string()), std::string::npos) << r.err;
    EXPECT_EQ(Json(r.out).at(0)["status"], "error");
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    EXPECT_EQ(test::ReadWholeFile(victim), "the victim's own file");
    fs::remove_all(home);
  }
  ExpectNothingHarmedOrLeft();
}

// Settings and language files that would block the start, reach a file
// outside the language folder or cost a whole read of a huge file are
// reported and replaced by the defaults; the repair goes on.
TEST_F(HostileUse, DistrustedSettingsFilesNeitherBlockNorStopTheRun) {
  const fs::path trap = dir / "trap.ini";
  ASSERT_EQ(::mkfifo(trap.c_str(), 0644), 0);
  std::string up;
  for (int i = 0; i < 40; ++i) up += "../";
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> prepare;
    bool reported;
  } cases[] = {
      {"a FIFO", [](const fs::path& settings) { ASSERT_EQ(::mkfifo(settings.c_str(), 0644), 0); }, true},
      {"a language that is a path to a FIFO",
       [&](const fs::path& settings) {
         std::ofstream(settings) << "[Tarvel Video Repair Tool Windows]\nIDS_LANGUAGE=" << up
                                 << (dir / "trap").relative_path().string() << "\n";
       },
       false},
      {"a huge sparse file", [](const fs::path& settings) { MakeSparse(settings, 3ull << 30, "[x]\n"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home);
    fs::create_directories(home);
    c.prepare(home / "settings.ini");
    auto r = Run({damaged.string(), "--reference", reference.string(), "--output-dir", out.string(), "--force"});
    EXPECT_EQ(r.exitCode, 0) << r.err;  // 124 from the watchdog when it blocked
    EXPECT_NE(r.err.find("Your video has been repaired"), std::string::npos) << "English texts: " << r.err;
    if (c.reported) {
      EXPECT_NE(r.err.find("settings.ini is ignored"), std::string::npos) << r.err;
    }
  }
  EXPECT_TRUE(fs::is_fifo(trap));
}

}  // namespace
}  // namespace qv
