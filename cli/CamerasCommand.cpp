// `cameras`: the remembered cameras, listed, taught and forgotten.
#include <cstdio>
#include <nlohmann/json.hpp>

#include "cli/Commands.h"
#include "workflow/RememberedCameras.h"

namespace qv::cli {

namespace {

void Print(const nlohmann::json& j) {
  // The replace handler substitutes invalid UTF-8 in a name or path; the default handler would
  // throw.
  std::printf("%s\n", j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
}

nlohmann::json ToJson(const CameraProfile& p) {
  return {{"id", p.id}, {"name", p.name}, {"added", p.added}, {"last_used", p.lastUsed}, {"file", p.file.string()}};
}

}  // namespace

// One action is carried out per call: learning comes first, forgetting runs only when there is
// nothing to learn, and listing is left for when both are empty. Past the folder check, JSON mode
// writes one document to stdout at the end, while failures go to stderr in either mode.
int RunCamerasCommand(const CamerasOptions& options) {
  RememberedCameras cameras;
  if (cameras.Folder().empty()) {
    std::fprintf(stderr, "There is no folder to keep camera profiles in (HOME is not set).\n");
    return 2;
  }
  nlohmann::json out = nlohmann::json::object();
  int status = 0;
  if (!options.learn.empty()) {
    out["learnt"] = nlohmann::json::array();
    for (const std::string& file : options.learn) {
      std::string why;
      if (const auto p = cameras.Learn(file, &why)) {
        out["learnt"].push_back(ToJson(*p));
        if (!options.json) std::printf("Remembered: %s (%s)\n", p->name.c_str(), p->id.c_str());
      } else {
        // A failure goes into the same array as the successes, told apart by its "error" key, and
        // the loop goes on; the status stays 1 even if later files are learnt.
        out["learnt"].push_back({{"file", file}, {"error", why}});
        std::fprintf(stderr, "Not remembered: %s: %s\n", file.c_str(), why.c_str());
        status = 1;
      }
    }
  } else if (!options.forget.empty()) {
    const int n = cameras.Forget(options.forget);
    out["forgotten"] = n;
    if (!options.json) std::printf("Forgotten: %d\n", n);
    if (n == 0) {
      std::fprintf(stderr, "No remembered camera is called %s.\n", options.forget.c_str());
      status = 1;
    }
  } else {
    std::vector<std::string> problems;
    out["cameras"] = nlohmann::json::array();
    for (const CameraProfile& p : cameras.List(&problems)) {
      out["cameras"].push_back(ToJson(p));
      if (!options.json)
        std::printf("%s  %s  (added %s, last used %s)\n", p.id.c_str(), p.name.c_str(), p.added.c_str(),
                    p.lastUsed.c_str());
    }
    // Read only after the loop, because the List call in its header is what receives this vector
    // to fill.
    for (const std::string& problem : problems) std::fprintf(stderr, "Ignored: %s\n", problem.c_str());
    out["ignored"] = problems;
    if (!options.json && out["cameras"].empty()) std::printf("No camera is remembered yet.\n");
  }
  if (options.json) Print(out);
  return status;
}

}  // namespace qv::cli
