// A short crash report for fatal signals: the signal and a backtrace, written
// to "crash-report.txt" in the per-user data folder ($XDG_DATA_HOME/qv-repair,
// else ~/.local/share/qv-repair; QV_REPAIR_HOME when set). After writing, the
// signal gets its default handling, so the process still ends as it would have.
#pragma once

#include <filesystem>

namespace qv {

std::filesystem::path CrashReportPath();

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. The
// report's folder is created here, not in the handler.
void InstallCrashHandler(const std::filesystem::path& reportFile = CrashReportPath());

}  // namespace qv
