// The top-level scan of GFile over byte arrays, sparse sources and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <fstream>

#include "container/AtomModel.h"
#include "tests/container/AtomBytes.h"
#include "tests/container/SparseSource.h"
#include "tests/support/Process.h"
#include "workflow/JobState.h"
#include "workflow/JobStateContext.h"
#include "workflow/JobView.h"
#include "workflow/RepairJob.h"

namespace qv {
namespace {

using test::Atom;
using test::Bytes;
using test::Cat;

Bytes SmallMoov() {
  Bytes stsd = test::Stsd({test::VideoEntry("avc1", 320, 240)});
  return Atom("moov", Cat({test::Mvhd(600, 600), test::VideoTrak(1, 30000, 300300, test::SimpleStbl(stsd, 300, 1001))}));
}

Bytes Ftyp() { return test::FullAtom("ftyp", {0x200, 0x69736F6D}, 0x69736F6D); }

std::unique_ptr<GFile> Scan(const Bytes& b) {
  auto f = std::make_unique<GFile>();
  f->ParseBuffer(b.data(), b.size());
  return f;
}

TEST(TopLevelScan, HealthyAndFastStartLayouts) {
  // Media data longer than a block: the scan counts blocks, so a file of one
  // block ends its scan with the block that held the movie.
  Bytes mdat = Atom("mdat", Bytes(70000, 0xAB));
  for (bool fastStart : {false, true}) {
    Bytes file = fastStart ? Cat({Ftyp(), SmallMoov(), mdat}) : Cat({Ftyp(), mdat, SmallMoov()});
    auto f = Scan(file);
    ASSERT_NE(f->GetMovie(), nullptr) << fastStart;
    EXPECT_EQ(f->GetTrackCount(), 1u);
    ASSERT_NE(f->GetMdat(), nullptr);
    EXPECT_EQ(f->GetMdat()->size, 70008u);
    ASSERT_NE(f->GetFileType(), nullptr);
    EXPECT_EQ(f->GetFileType()->majorBrand, 0x69736F6Du);
    EXPECT_NEAR(f->GetVideoRate(), 29.97003, 1e-5);
    EXPECT_EQ(f->GetVideoTimeScale(), 30000u);
  }
}

TEST(TopLevelScan, MovieHeaderTest) {
  Bytes body = SmallMoov();
  Bytes inner(body.begin() + 8, body.end());  // mvhd + trak
  struct Case {
    const char* name;
    Bytes moov;
    bool found;
  };
  const Case cases[] = {
      {"mvhd first (8-byte header)", body, true},
      {"mvhd after an 8-byte child (16-byte header)", Atom("moov", Cat({Atom("wide", {}), inner})), true},
      {"udta first", Atom("moov", Cat({Atom("udta", Bytes(8, 0)), inner})), true},
      {"unknown first child", Atom("moov", Cat({Atom("prfl", Bytes(16, 0)), inner})), false},
  };
  for (const auto& c : cases) {
    auto f = Scan(Cat({Ftyp(), Atom("mdat", Bytes(100, 1)), c.moov}));
    EXPECT_EQ(f->GetMovie() != nullptr, c.found) << c.name;
  }
  // A movie that runs past the end of the file is not accepted.
  Bytes cut = Cat({Ftyp(), Atom("mdat", Bytes(100, 1)), body});
  cut.resize(cut.size() - 1);
  EXPECT_EQ(Scan(cut)->GetMovie(), nullptr);
  // A movie whose size field claims gigabytes is refused without allocating them.
  Bytes huge = Cat({Ftyp(), body, Bytes(64, 0)});
  uint32_t at = uint32_t(Ftyp().size());
  huge[at] = 0x7F;
  EXPECT_EQ(Scan(huge)->GetMovie(), nullptr);
}

TEST(TopLevelScan, SkipsOnlyWhatItRecognises) {
  // A movie hidden inside an ftyp/free atom is skipped with it when the atom
  // ends within the first 30 % of the file, and found otherwise.
  Bytes padding(20000, 0);
  for (const char* type : {"ftyp", "free", "wide"}) {
    Bytes holder = Atom(type, Cat({Bytes(8, 0), SmallMoov()}));
    EXPECT_EQ(Scan(Cat({holder, padding}))->GetMovie(), nullptr) << type;
    EXPECT_NE(Scan(Cat({holder, Bytes(100, 0)}))->GetMovie(), nullptr) << type << " beyond 30 %";
  }
  // mdat with size 0 is not accepted; the scan walks through its bytes.
  Bytes mdat0 = Atom("mdat", Bytes(3000, 0));
  mdat0[0] = mdat0[1] = mdat0[2] = mdat0[3] = 0;
  auto f = Scan(Cat({Ftyp(), mdat0, SmallMoov()}));
  EXPECT_EQ(f->GetMdat(), nullptr);
  EXPECT_NE(f->GetMovie(), nullptr);
  // 64-bit mdat size: skipped by it.
  Bytes mdat64;
  test::Put32(mdat64, 1);
  test::PutType(mdat64, "mdat");
  test::Put64(mdat64, 16 + 4000);
  mdat64.resize(16 + 4000, 0);
  // A movie inside the media data must not be seen when the mdat is skipped.
  Bytes decoy = SmallMoov();
  std::copy(decoy.begin(), decoy.end(), mdat64.begin() + 100);
  f = Scan(Cat({Ftyp(), mdat64}));
  ASSERT_NE(f->GetMdat(), nullptr);
  EXPECT_EQ(f->GetMdat()->size, 4016u);
  EXPECT_EQ(f->GetMovie(), nullptr);
}

TEST(TopLevelScan, TinyAndEmptyInputs) {
  for (size_t n : {0, 1, 8, 23}) {
    Bytes b = Atom("moov", Bytes(n > 8 ? n - 8 : 0, 0));
    b.resize(n);
    auto f = Scan(b);
    EXPECT_EQ(f->GetMovie(), nullptr);
    EXPECT_EQ(f->GetTrackCount(), 0u);
    EXPECT_EQ(f->GetNalLengthSize(), 0u);
    EXPECT_EQ(f->GetAudioDecoderSpecificInfo(), nullptr);
  }
}

class RecordingView : public IJobView {
 public:
  bool ShowMessage(int kind, const std::string& textKey, const std::string& titleKey, MessageButtons) override {
    shown.push_back(std::to_string(kind) + " " + textKey + " " + titleKey);
    return false;
  }
  std::vector<std::string> shown;
};

TEST(TopLevelScan, MissingFileShowsTheOpenError) {
  test::TempDir dir;
  JobState& js = GetJobState();
  js.analysisPath = dir / "missing.mov";
  js.jobFailed = 0;
  RecordingView view;
  SetCurrentJobView(&view);
  GFile f;
  const ParseResult parsed = ParseForJob(f);
  SetCurrentJobView(nullptr);
  EXPECT_EQ(parsed.end, ParseEnd::FileError);
  EXPECT_EQ(parsed.systemError, ENOENT);
  EXPECT_EQ(view.shown, std::vector<std::string>{"4 IDS_MOVERROR1 IDS_INFORMATION"});
  EXPECT_EQ(js.jobFailed.load(), 1);
  EXPECT_EQ(f.GetMovie(), nullptr);
  js.jobFailed = 0;
}

// `size` bytes of zeros with `parts` at their offsets, without holding the zeros.
class SparseSource final : public ScanSource {
 public:
  SparseSource(uint64_t size, std::vector<std::pair<uint64_t, Bytes>> parts)
      : size_(size), parts_(std::move(parts)) {}
  uint64_t Size() const override { return size_; }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    if (offset >= size_) return 0;
    const uint64_t n = std::min<uint64_t>(len, size_ - offset);
    auto* out = static_cast<uint8_t*>(buf);
    std::memset(out, 0, n);
    for (const auto& [at, bytes] : parts_) {
      const uint64_t from = std::max(at, offset), to = std::min(at + bytes.size(), offset + n);
      if (from < to) std::memcpy(out + (from - offset), bytes.data() + (from - at), to - from);
    }
    return int64_t(n);
  }

 private:
  uint64_t size_;
  std::vector<std::pair<uint64_t, Bytes>> parts_;
};

// The scan over a source, as ParseFile runs it over the file.
std::unique_ptr<GFile> Scan(const ScanSource& source) {
  auto f = std::make_unique<GFile>();
  f->Scan(source);
  return f;
}

TEST(TopLevelScan, LongFileWithoutMediaDataJumpsToItsLastTenth) {
  // 400 blocks: after ten blocks without an mdat the scan goes on at block
  // 360 (offset 360 x 66 044), so a movie in the middle is never seen and one
  // near the end is.
  const uint64_t size = 400ull * GFile::kBlockLength;
  const uint64_t middle = size / 2, tail = size - 100000;
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, Bytes>> parts;
    bool found;
  };
  Bytes smallMdat = Atom("mdat", Bytes(100, 0));
  const Case cases[] = {
      {"movie in the middle", {{middle, SmallMoov()}}, false},
      {"movie in the last tenth", {{tail, SmallMoov()}}, true},
      {"movie in the middle after an mdat header", {{0, smallMdat}, {middle, SmallMoov()}}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(SparseSource(size, c.parts))->GetMovie() != nullptr, c.found) << c.name;
}

TEST(TopLevelScan, MediaDataAbove4GiBIsSteppedOverWhole) {
  // ftyp, a 64-bit mdat of 5 GiB, moov: the scan steps over the whole media
  // data (the record keeps the low 32 bits of its size) and finds the movie.
  const uint64_t mdatSize = 5ull << 30;
  Bytes head = Ftyp();
  test::Put32(head, 1);
  test::PutType(head, "mdat");
  test::Put64(head, mdatSize);
  Bytes moov = SmallMoov();
  const uint64_t moovAt = Ftyp().size() + mdatSize;
  auto f = Scan(SparseSource(moovAt + moov.size(), {{0, head}, {moovAt, moov}}));
  EXPECT_NE(f->GetMovie(), nullptr);
  ASSERT_NE(f->GetMdat(), nullptr);
  EXPECT_EQ(f->GetMdat()->size, uint32_t(mdatSize));
}

// A source that clears `running` after a number of block reads.
class CancellingSource : public ScanSource {
 public:
  CancellingSource(Bytes bytes, int readsBeforeCancel) : bytes_(std::move(bytes)), left_(readsBeforeCancel) {}
  uint64_t Size() const override { return bytes_.size(); }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override {
    ++reads;
    if (--left_ == 0) GetJobState().running = 0;
    if (offset >= bytes_.size()) return 0;
    size_t k = std::min<uint64_t>(len, bytes_.size() - offset);
    std::memcpy(buf, bytes_.data() + offset, k);
    return int64_t(k);
  }
  mutable int reads = 0;

 private:
  Bytes bytes_;
  mutable int left_;
};

TEST(TopLevelScan, ClearingRunningEndsTheScan) {
  Bytes file = Cat({Ftyp(), Bytes(5 * GFile::kBlockLength, 0), SmallMoov()});
  CancellingSource source(file, 2);
  GetJobState().running = 1;
  JobStateContext job(JobStateContext::Work::Parse);
  GFile f;
  f.Scan(source, job);
  EXPECT_EQ(source.reads, 2);
  EXPECT_EQ(f.GetMovie(), nullptr);
  GetJobState().running = 1;
  CancellingSource whole(file, 1000);
  f.Scan(whole, job);
  EXPECT_NE(f.GetMovie(), nullptr);
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// An mdat header with the 64-bit size `size64`.
Bytes Mdat64(uint64_t size64) {
  Bytes b;
  test::Put32(b, 1);
  test::PutType(b, "mdat");
  test::Put64(b, size64);
  return b;
}

TEST(TopLevelScan, DamagedSizesNeverWrapThePositionBack) {
  // The 24-byte file that once held the scan forever: free (too small to
  // skip), then an mdat whose 64-bit size is 2^64 - 1.
  const Bytes spin = Cat({Atom("free", {}), Mdat64(UINT64_MAX)});
  ASSERT_EQ(spin.size(), 24u);
  const uint64_t nearEnd = UINT64_MAX - 4096;
  struct Case {
    const char* name;
    uint64_t size;
    std::vector<test::SparseSource::Piece> pieces;
    bool movie;
  } cases[] = {
      {"24-byte file", spin.size(), {{0, spin}}, false},
      {"size 2^64 - 8 lands on itself", 40, {{8, Mdat64(UINT64_MAX - 7)}}, false},
      {"32-bit size 2^32 - 1 in a small file", 64, {{0, Cat({Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{'m', 'd', 'a', 't'}})}}, false},
      {"media data up to the last byte", 4096, {{0, Mdat64(4096)}}, false},
      {"a source of 2^64 - 1 bytes: movie after a huge mdat",
       UINT64_MAX,
       {{0, Mdat64(nearEnd)}, {nearEnd, SmallMoov()}},
       true},
      {"a source of 2^64 - 1 bytes: mdat near its end reaching past it",
       UINT64_MAX,
       {{0, Mdat64(nearEnd)}, {nearEnd, Mdat64(8192)}},
       false},
  };
  for (const auto& c : cases) {
    test::SparseSource source(c.size, c.pieces);
    GFile f;
    f.Scan(source);
    EXPECT_EQ(f.GetMovie() != nullptr, c.movie) << c.name;
    // A scan of n bytes that only moves forward examines each block once;
    // the huge sources are examined only at their two pieces.
    const uint64_t examined = c.size < (1u << 20) ? c.size : 2 * GFile::kBlockLength;
    EXPECT_LE(f.LastScanSteps(), test::ScanStepBound(examined)) << c.name;
  }
}

TEST(TopLevelScan, InfoAndRepairEndOnTheSpinningFile) {
  // Both commands on the 24-byte file, under a watchdog: they end, the file
  // is left as it was.
  test::TempDir dir;
  const Bytes spin = Cat({Atom("free", {}), Mdat64(UINT64_MAX)});
  const auto path = dir / "h.mp4";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(spin.data()), std::streamsize(spin.size()));
  const std::vector<std::string> env = {"QV_REPAIR_HOME=" + (dir / "home").string(), "LANG=C.UTF-8", "LC_ALL="};
  auto info = test::RunProcess({"timeout", "60", QV_CLI, "info", path.string()}, env);
  EXPECT_EQ(info.exitCode, 1) << info.err;
  auto repair = test::RunProcess({"timeout", "60", QV_CLI, "repair", path.string()}, env);
  EXPECT_EQ(repair.exitCode, 3) << repair.err;
  EXPECT_EQ(test::ReadWholeFile(path), std::string(spin.begin(), spin.end()));
}

}  // namespace
}  // namespace qv
