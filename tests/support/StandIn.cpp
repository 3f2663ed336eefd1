/*
 * Writes small shell scripts that record how they were started, and reads those records back. The
 * constructor exports the record folder through an environment variable that each script reads
 * when it runs, and the destructor puts the environment back. A start leaves files named after the
 * program and the shell's pid. The .args file appears by rename, so Records takes its presence as
 * a finished recording, and WaitFor polls Records until enough starts have appeared.
 */
#include "tests/support/StandIn.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#ifdef QT_CORE_LIB
#include <QCoreApplication>
#endif

namespace qv::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRecordsVariable = "QV_STANDIN_RECORDS";

// Each argument ends with a NUL, so "a\0\0b\0" gives "a", "" and "b": empty arguments survive, and
// the last NUL opens no extra part.
std::vector<std::string> SplitNul(const std::string& text) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\0', start);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

}  // namespace

StandIns::StandIns() {
  const char* path = std::getenv("PATH");
  oldPath_ = path ? path : "";
  const char* records = std::getenv(kRecordsVariable);
  // Remembered apart from the value, so the destructor can tell a variable that was unset from one
  // that was empty.
  hadRecords_ = records != nullptr;
  if (records) oldRecords_ = records;
  setenv(kRecordsVariable, records_.path().c_str(), 1);
}

StandIns::~StandIns() {
  setenv("PATH", oldPath_.c_str(), 1);
  if (hadRecords_)
    setenv(kRecordsVariable, oldRecords_.c_str(), 1);
  else
    unsetenv(kRecordsVariable);
}

fs::path StandIns::Make(const std::string& name, bool player, fs::path folder) {
  if (folder.empty()) folder = bin_.path();
  fs::create_directories(folder);
  fs::path file = folder / name;
  std::ofstream out(file);
  // Written first under a temporary name, so a reader never sees half.
  out << "#!/bin/sh\n"
         "r=\"$" << kRecordsVariable << "/" << name << ".$$\"\n"
         "pwd > \"$r.folder\"\n"
         "printf '%s\\0' \"$@\" > \"$r.tmp\" && mv \"$r.tmp\" \"$r.args\"\n";
  // The .input name appears only after cat has reached the end of the input. exec keeps the
  // shell's pid, so the recorded pid is that of the sleeping process and a signal to it ends the
  // player.
  if (player) out << "cat > \"$r.intmp\" && mv \"$r.intmp\" \"$r.input\"\nexec sleep 60\n";
  // Closed before anyone can start it: Linux refuses to execute a file that is still open for
  // writing.
  out.close();
  fs::permissions(file, fs::perms::owner_all);
  return file;
}

void StandIns::FirstOnPath() { setenv("PATH", (bin_.path().string() + ":" + oldPath_).c_str(), 1); }

void StandIns::EmptyPath() { setenv("PATH", records_.path().c_str(), 1); }

std::vector<StartRecord> StandIns::Records(const std::string& name, bool withInput) const {
  std::vector<StartRecord> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(records_.path(), ec)) {
    const fs::path p = entry.path();
    if (p.extension() != ".args" || p.stem().extension().empty()) continue;
    if (p.stem().stem().string() != name) continue;
    StartRecord r;
    r.program = name;
    // For "player.812.args" the stem is "player.812" and its extension ".812"; the + 1 skips the
    // dot.
    r.pid = std::atoi(p.stem().extension().string().c_str() + 1);
    r.args = SplitNul(ReadWholeFile(p));
    fs::path base = p;
    base.replace_extension();
    r.folder = ReadWholeFile(base.string() + ".folder");
    while (!r.folder.empty() && r.folder.back() == '\n') r.folder.pop_back();
    const fs::path input = base.string() + ".input";
    if (withInput && !fs::exists(input)) continue;
    r.input = ReadWholeFile(input);
    found.push_back(std::move(r));
  }
  return found;
}

std::vector<StartRecord> StandIns::WaitFor(const std::string& name, size_t count, bool withInput,
                                           bool events) const {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    auto found = Records(name, withInput);
    // After the deadline the shorter list is returned, so callers must check its size.
    if (found.size() >= count || std::chrono::steady_clock::now() > end) return found;
#ifdef QT_CORE_LIB
    if (events) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
#else
    (void)events;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool ProcessAlive(pid_t pid) {
  if (pid <= 0 || ::kill(pid, 0) != 0) return false;
  // A zombie has ended.
  std::string stat = ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
  // The program name in parentheses may itself hold spaces or ')', so the last ')' counts. In "812
  // (sh) S" the state letter stands two characters after it.
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

}  // namespace qv::test
