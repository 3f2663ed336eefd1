#include <cstdio>

#include "cli/Commands.h"

namespace qv::cli {

int RunInfoCommand(const std::string& path, bool json) {
  std::fprintf(stderr, "info: not available yet\n");
  return 2;
}

}  // namespace qv::cli
