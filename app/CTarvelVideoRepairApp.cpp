#include "app/CTarvelVideoRepairApp.h"

#include <QFileInfo>
#include <QMessageBox>

#include <cstdio>

#include "app/CMainFrame.h"
#include "app/CMessageDlg.h"
#include "app/OpenRequests.h"
#include "app/StopSignals.h"
#include "app/WindowTexts.h"
#include "workflow/Localization.h"
#include "workflow/Messages.h"

namespace qv {

namespace {

// The first argument that is not an option, as an absolute path.
QString FileArgument(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    if (argument.startsWith('-')) continue;
    return QFileInfo(argument).absoluteFilePath();
  }
  return {};
}

}  // namespace

CTarvelVideoRepairApp::CTarvelVideoRepairApp(QStringList arguments) : arguments_(std::move(arguments)) {}

CTarvelVideoRepairApp::~CTarvelVideoRepairApp() = default;

bool CTarvelVideoRepairApp::InitInstance() {
  ChooseLanguage();
  UseQtTranslations();
  const QString file = FileArgument(arguments_);
  if (lock_.Acquire() == CInstanceLock::Result::HeldElsewhere) {
    exitCode_ = 0;
    // The running window takes the file and comes to the front.
    if (HandToRunningWindow(file)) return false;
    CMessageDlg box(kErrorNotice, "IDS_ALREADY_RUNNING", "IDS_INFORMATION", MessageButtons::Ok);
    box.exec();
    return false;
  }
  // No lock file at all (Unavailable): go on as the only instance.
  // The work files of this run go into a folder of its own, as the terminal
  // program's do; what runs that are gone left is removed.
  if (workFolder_.Acquire() != WorkFolderAccess::Ready) {
    const QString why = QString::fromStdString(workFolder_.Describe());
    std::fprintf(stderr, "qv-repair: %s\n", why.toLocal8Bit().constData());
    QMessageBox box(QMessageBox::Warning, Text("IDS_ERROR"), why, QMessageBox::Ok);
    box.exec();
    exitCode_ = 2;
    return false;
  }
  frame_ = std::make_unique<CMainFrame>();
  frame_->FitToScreen();
  frame_->show();
  requests_ = std::make_unique<COpenRequestServer>();
  QObject::connect(requests_.get(), &COpenRequestServer::FileHanded, frame_.get(), &CMainFrame::OpenHandedFile);
  if (!requests_->Listen()) std::fprintf(stderr, "qv-repair: files opened later cannot be handed to this window\n");
  signals_ = std::make_unique<CStopSignals>([this](int signal) { frame_->StopForSignal(signal); });
  if (!file.isEmpty() && !frame_->OpenDamagedFile(file.toStdString()))
    std::fprintf(stderr, "qv-repair: cannot open %s\n", file.toLocal8Bit().constData());
  return true;
}

int CTarvelVideoRepairApp::ExitInstance(int loopExitCode) {
  signals_.reset();
  requests_.reset();
  frame_.reset();
  return loopExitCode;
}

}  // namespace qv
