/*
 * Checks that the path is a regular file, parses it, and prints one description of the model as
 * JSON or as text. Both failures return before anything reaches stdout.
 */
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cli/Commands.h"
#include "cli/InfoPrinter.h"
#include "cli/JsonNames.h"
#include "container/GFile.h"

namespace qv::cli {

int RunInfoCommand(const std::string& path, bool json) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "info: %s is not a readable file\n", path.c_str());
    return 2;
  }
  GFile file;
  if (file.ParseFile(path).end == ParseEnd::FileError) {
    std::fprintf(stderr, "info: cannot open %s for reading\n", path.c_str());
    return 2;
  }

  nlohmann::ordered_json model = DescribeModel(file, path);
  if (json)
    std::printf("%s\n", DumpJson(model, 2).c_str());
  else
    std::printf("%s", FormatModelText(model).c_str());
  // The description is printed even without a usable movie; only the status differs.
  return file.GetMovie() ? 0 : 1;
}

}  // namespace qv::cli
