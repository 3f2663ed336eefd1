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
  // Every remembered input is as it was; the work folder holds nothing but
  // its lock, and no hidden partial file is left beside the outputs.
  void ExpectNothingHarmedOrLeft() {
    for (const auto& [p, fp] : before) EXPECT_TRUE(Fingerprint(p) == fp) << p << " was changed";
    fs::path work = home / "$tp";
    if (fs::exists(work)) {
      for (const auto& e : fs::directory_iterator(work))
        EXPECT_EQ(e.path().filename(), ".lock") << "left in the work folder: " << e.path();
    }
    for (const fs::path& folder : {dir.path(), out})
      for (const auto& e : fs::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".partial-"), std::string::npos) << e.path();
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
  };
  for (const auto& args : runs) {
    auto r = Run(args);
    EXPECT_EQ(r.exitCode, 2);
    auto lines = Json(r.out);
    ASSERT_FALSE(lines.empty()) << r.err;
    EXPECT_EQ(lines[0]["status"], "error");
  }
  // A work folder that cannot be made: what failed and where, no raw key.
  std::ofstream(dir / "blocker") << "a file where the home folder should be";
  auto r = test::RunProcess(Args({damaged.string(), "--json"}),
                            {"QV_REPAIR_HOME=" + (dir / "blocker").string(), "LANG=C.UTF-8", "LC_ALL="});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.find("IDS_"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("work folder could not be created"), std::string::npos) << r.err;
  EXPECT_EQ(Json(r.out).size(), 1u) << r.out;
}

}  // namespace
}  // namespace qv
