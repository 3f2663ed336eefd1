// The AVI output writer: written bytes and copied input ranges land in the
// order they were given, whether the system copies the ranges, refuses to,
// or the bytes come from memory; a range past the input's end reads as zeros.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/File.h"
#include "repair_avi/AviOutputWriter.h"
#include "tests/repair_avi/AviTestUtil.h"

namespace qv::test::avi {
namespace {

// Bytes in memory behind a descriptor the system cannot copy from (a pipe's).
class RefusedCopySource final : public ScanSource {
 public:
  explicit RefusedCopySource(const std::string& bytes)
      : memory_(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) {
    if (::pipe(pipe_) != 0) pipe_[0] = pipe_[1] = -1;
  }
  ~RefusedCopySource() override {
    ::close(pipe_[0]);
    ::close(pipe_[1]);
  }
  uint64_t Size() const override { return memory_.Size(); }
  int64_t ReadAt(uint64_t offset, void* buf, size_t len) const override { return memory_.ReadAt(offset, buf, len); }
  int Fd() const override { return pipe_[0]; }

 private:
  MemorySource memory_;
  int pipe_[2];
};

TEST(AviOutputWriter, CopiesAndWritesLandInOrderFromEverySource) {
  TempDir dir;
  std::string input;
  for (int i = 0; i < 300000; ++i) input += char(i * 7 + i / 251);
  const fs::path inputPath = dir.path() / "in.avi";
  WriteFile(inputPath, input);
  InputFile file;
  ASSERT_TRUE(file.Open(inputPath));
  const MemorySource memory(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  const RefusedCopySource refused(input);

  // Ranges that join, one that does not, bytes between them and a range that
  // runs 1000 bytes past the input's end.
  const std::string want = "RIFF" + input.substr(10, 5000 + 70000) + "mid" + input.substr(200000, 100) +
                           input.substr(100, 50) + input.substr(299000) + std::string(1000, '\0') + "end";
  const std::pair<const char*, const ScanSource*> sources[] = {
      {"file", &file}, {"memory", &memory}, {"refused", &refused}};
  for (const auto& [name, source] : sources) {
    SCOPED_TRACE(name);
    AviOutputWriter out(4096);  // a buffer smaller than the ranges
    const fs::path outPath = dir.path() / (std::string(name) + ".out");
    ASSERT_TRUE(out.Create(outPath));
    out.Write("RIFF", 4);
    out.Copy(*source, 10, 5000);
    out.Copy(*source, 5010, 70000);
    out.Write("mid", 3);
    out.Copy(*source, 200000, 100);
    out.Copy(*source, 100, 50);
    out.Copy(*source, 299000, 2000);
    out.Write("end", 3);
    EXPECT_EQ(out.Position(), want.size());
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(ReadWholeFile(outPath), want);
  }
  EXPECT_EQ(ReadWholeFile(inputPath), input);
}

}  // namespace
}  // namespace qv::test::avi
