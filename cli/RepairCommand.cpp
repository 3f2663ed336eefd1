#include <cstdio>

#include "cli/Commands.h"

namespace qv::cli {

int RunRepairCommand(const RepairOptions& options) {
  std::fprintf(stderr, "repair: not available yet\n");
  return 2;
}

}  // namespace qv::cli
