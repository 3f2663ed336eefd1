#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/Commands.h"
#include "cli/InfoPrinter.h"
#include "cli/JsonNames.h"
#include "container/GFile.h"
#include "platform/JobContext.h"

namespace qv::cli {

namespace {

// The scan's job while `info` runs: it never stops, and the one message the
// scan can show (the open failure) goes to stderr.
class InfoJob : public JobContext {
 public:
  explicit InfoJob(std::string path) : path_(std::move(path)) {}
  bool ShowMessage(int /*kind*/, const std::string& textKey, const std::string& /*titleKey*/,
                   MessageButtons /*buttons*/) override {
    if (textKey == "IDS_MOVERROR1")
      std::fprintf(stderr, "info: cannot open %s for reading\n", path_.c_str());
    else
      std::fprintf(stderr, "info: %s (%s)\n", textKey.c_str(), path_.c_str());
    return false;
  }

 private:
  std::string path_;
};

}  // namespace

int RunInfoCommand(const std::string& path, bool json) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "info: %s is not a readable file\n", path.c_str());
    return 2;
  }
  InfoJob job(path);
  GFile file;
  if (!file.ParseFile(path, job)) return 2;

  nlohmann::ordered_json model = DescribeModel(file, path);
  if (json)
    std::printf("%s\n", DumpJson(model, 2).c_str());
  else
    std::printf("%s", FormatModelText(model).c_str());
  return file.GetMovie() ? 0 : 1;
}

}  // namespace qv::cli
