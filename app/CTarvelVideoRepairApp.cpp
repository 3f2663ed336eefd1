#include "app/CTarvelVideoRepairApp.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>

#include "app/CMainFrame.h"
#include "app/WindowTexts.h"
#include "workflow/Localization.h"

namespace qv {

CTarvelVideoRepairApp::CTarvelVideoRepairApp(QStringList arguments) : arguments_(std::move(arguments)) {}

CTarvelVideoRepairApp::~CTarvelVideoRepairApp() = default;

bool CTarvelVideoRepairApp::InitInstance() {
  ChooseLanguage();
  if (lock_.Acquire() == CInstanceLock::Result::HeldElsewhere) {
    QMessageBox box(QMessageBox::Warning, Text("IDS_ERROR"),
                    QStringLiteral("Tarvel Video Repair is already running in another instance"), QMessageBox::Ok);
    box.exec();
    exitCode_ = 0;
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
  frame_->resize(CMainFrame::kWidth, CMainFrame::kHeight);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    frame_->move(screen->availableGeometry().center() - frame_->rect().center());
  frame_->show();
  for (const QString& argument : arguments_) {
    if (argument.startsWith('-')) continue;
    if (!frame_->OpenDamagedFile(argument.toStdString()))
      std::fprintf(stderr, "qv-repair: cannot open %s\n", argument.toLocal8Bit().constData());
    break;
  }
  return true;
}

int CTarvelVideoRepairApp::ExitInstance(int loopExitCode) {
  frame_.reset();
  return loopExitCode;
}

}  // namespace qv
