#include "platform/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace qv {
namespace fs = std::filesystem;

namespace {

fs::path EnvPath(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? fs::path(v) : fs::path();
}

fs::path HomeOverride() { return EnvPath("QV_REPAIR_HOME"); }

bool WritableFolder(const fs::path& dir) { return ::access(dir.c_str(), W_OK | X_OK) == 0; }

// A copy whose shipped data sits beside it (a build, an unpacked copy) keeps
// its files beside it where it may write; an installed program never writes
// to its bin/ folder, not even when it could (root).
bool KeepsFilesBeside(const fs::path& prog) {
  std::error_code ec;
  return fs::is_directory(prog / "Lang", ec) && WritableFolder(prog);
}

// The user's home: HOME, else the user database's entry. Never a shared
// temporary folder, where another user could have put anything first.
fs::path HomeFolder() {
  fs::path home = EnvPath("HOME");
  if (!home.empty()) return home;
  const passwd* pw = ::getpwuid(::geteuid());
  if (pw && pw->pw_dir && pw->pw_dir[0] == '/') return fs::path(pw->pw_dir);
  return {};
}

// $var/qv-repair, else ~/fallback/qv-repair; empty without a home.
fs::path XdgFolder(const char* var, const char* fallback) {
  fs::path base = EnvPath(var);
  if (base.empty()) {
    fs::path home = HomeFolder();
    if (home.empty()) return {};
    base = home / fallback;
  }
  return base / "qv-repair";
}

}  // namespace

fs::path ProgramFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return fs::current_path(ec);
  return exe.parent_path();
}

fs::path DataFolder() {
  fs::path prog = ProgramFolder();
  std::error_code ec;
  if (fs::is_directory(prog / "Lang", ec)) return prog;
  fs::path shared = prog.parent_path() / "share" / "qv-repair";
  if (fs::is_directory(shared, ec)) return shared;
  return prog;
}

fs::path SettingsFile() {
  fs::path home = HomeOverride();
  if (!home.empty()) return home / "settings.ini";
  fs::path prog = ProgramFolder();
  if (KeepsFilesBeside(prog)) return prog / "settings.ini";
  fs::path folder = XdgFolder("XDG_CONFIG_HOME", ".config");
  return folder.empty() ? fs::path() : folder / "settings.ini";
}

fs::path WorkFolderRoot() {
  fs::path home = HomeOverride();
  if (!home.empty()) return home / "$tp";
  fs::path prog = ProgramFolder();
  if (KeepsFilesBeside(prog)) return prog / "$tp";
  fs::path folder = XdgFolder("XDG_CACHE_HOME", ".cache");
  if (folder.empty()) {
    fs::path runtime = EnvPath("XDG_RUNTIME_DIR");
    if (runtime.empty()) return {};
    folder = runtime / "qv-repair";
  }
  return folder / "$tp";
}

}  // namespace qv
