// qv-repair: the desktop window.
#include <QApplication>

#include "app/CTarvelVideoRepairApp.h"
#include "app/CrashReport.h"

// The crash handler goes in before QApplication, so a crash while Qt starts is reported too. When
// InitInstance returns false, no event loop runs.
int main(int argc, char** argv) {
  qv::InstallCrashHandler();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("qv-repair"));
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  qv::CTarvelVideoRepairApp app(arguments);
  if (!app.InitInstance()) return app.ExitCode();
  return app.ExitInstance(QApplication::exec());
}
