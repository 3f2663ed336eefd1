// The terminal front end's commands.
#pragma once

#include <string>
#include <vector>

namespace qv::cli {

// `info FILE [--json]`: what the container model learned about FILE.
// Exit status 0 when a usable movie was found, 1 when not, 2 on errors.
int RunInfoCommand(const std::string& path, bool json);

struct RepairOptions {
  std::vector<std::string> damaged;
  std::string reference;
  std::string output;
  std::string outputDir;
  std::string lang;
  bool force = false;
  bool json = false;
};

// `repair DAMAGED... [options]`; exit statuses as documented in --help.
int RunRepairCommand(const RepairOptions& options);

}  // namespace qv::cli
