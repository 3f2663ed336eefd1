// The application: language, one instance per user, the main window, and
// the damaged file named on the command line ("Open with" from a file
// manager arrives that way). A second start hands its file to the running
// window, which comes to the front, and ends. SIGTERM, SIGHUP and SIGINT
// stop a running job and end the program without leaving work files.
#pragma once

#include <QStringList>

#include <memory>

#include "app/InstanceLock.h"
#include "workflow/WorkFolderLock.h"

namespace qv {

class CMainFrame;
class COpenRequestServer;
class CStopSignals;

class CTarvelVideoRepairApp {
 public:
  // The command line without the program name.
  explicit CTarvelVideoRepairApp(QStringList arguments);
  ~CTarvelVideoRepairApp();

  // True to run the event loop; false to end at once with ExitCode().
  bool InitInstance();
  int ExitInstance(int loopExitCode);
  int ExitCode() const { return exitCode_; }
  CMainFrame* MainFrame() const { return frame_.get(); }

 private:
  QStringList arguments_;
  CInstanceLock lock_;
  WorkFolderLock workFolder_;  // this run's work files; outlives the frame
  std::unique_ptr<CMainFrame> frame_;
  std::unique_ptr<COpenRequestServer> requests_;
  std::unique_ptr<CStopSignals> signals_;
  int exitCode_ = 0;
};

}  // namespace qv
