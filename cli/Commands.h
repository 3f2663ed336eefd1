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
  bool noRemember = false;  // neither use nor learn remembered cameras
};

// `repair DAMAGED... [options]`; exit statuses as documented in --help.
int RunRepairCommand(const RepairOptions& options);

// `cameras [--learn HEALTHY...] [--forget NAME] [--json]`: lists, teaches and
// forgets the remembered cameras. Exit status 0, 1 when a file could not be
// learnt or nothing was forgotten, 2 on usage errors.
struct CamerasOptions {
  std::vector<std::string> learn;
  std::string forget;
  bool json = false;
};
int RunCamerasCommand(const CamerasOptions& options);

}  // namespace qv::cli
