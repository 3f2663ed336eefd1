#include "app/CMainFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QPainter>
#include <QThread>
#include <QUrl>
#include <QWindow>

#include <system_error>

#include "app/CAboutDlg.h"
#include "app/CMessageDlg.h"
#include "app/CXBottomSection.h"
#include "app/CXContainer.h"
#include "app/CXTopSection.h"
#include "app/ExternalPrograms.h"
#include "app/WindowTexts.h"
#include "controls/CButtonST.h"
#include "controls/CGdiPlusBitmap.h"
#include "controls/CXCmdBtn.h"
#include "controls/Look.h"
#include "platform/File.h"
#include "workflow/FileSelection.h"
#include "workflow/JobControl.h"
#include "workflow/JobState.h"
#include "workflow/Localization.h"
#include "workflow/Messages.h"
#include "workflow/RepairJob.h"
#include "workflow/SaveJob.h"

#include "ProjectInfo.h"

namespace qv {
namespace fs = std::filesystem;

namespace {

// The languages of the language menu, in the order of its commands.
constexpr const char* kMenuLanguages[] = {"English", "French", "German", "Italian", "Spanish", "Portuguese"};

constexpr int kHeaderHeight = 70;
constexpr int kMargin = 8;
constexpr int kBottomHeight = 89;

fs::path ToPath(const QString& s) { return fs::path(s.toStdString()); }

bool IsReadableRegularFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return false;
  InputFile f;
  return f.Open(p);
}

}  // namespace

std::function<void(const QString&)>& CMainFrame::FolderOpener() {
  static std::function<void(const QString&)> opener = [](const QString& folder) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
  };
  return opener;
}

// A job thread's call runs on the window thread; the job thread waits.
template <class F>
void CMainFrame::OnWindowThread(F&& f) {
  if (QThread::currentThread() == thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(
      this,
      [this, &f] {
        ++jobCalls_;
        f();
        --jobCalls_;
      },
      Qt::BlockingQueuedConnection);
}

CMainFrame::CMainFrame(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  StartUpdateCheck(true, this);
  setObjectName("mainFrame");
  setWindowTitle(QStringLiteral("Tarvel Video Repair Tool"));
  setWindowIcon(CGdiPlusBitmapResource(QStringLiteral("app-icon")).Icon());
  setAcceptDrops(true);
  setMinimumSize(kWidth, kHeight);
  resize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  CreateTitleBar();
  CreateMenus();
  CreateSections();
  saveTimer_.setInterval(kSaveTimerMs);
  connect(&saveTimer_, &QTimer::timeout, this, &CMainFrame::OnSaveTimer);
  SetCurrentJobView(this);
  // Share and the help link of a message start the report tool; its failure
  // is shown over the message, which then stays open.
  CMessageDlg::SetReportStarter([this] {
    QWidget* over = QApplication::activeModalWidget();
    return StartReportTool(over ? over : this);
  });
}

CMainFrame::~CMainFrame() {
  // No job thread may call into a window that is gone.
  saveTimer_.stop();
  AwaitJobThreads();
  SetCurrentJobView(nullptr);
  CMessageDlg::SetReportStarter(nullptr);
}

// ---------------------------------------------------------------- layout

void CMainFrame::CreateTitleBar() {
  struct Spec {
    CButtonST** button;
    int id;
    const char* image;
    const char* tooltip;
  };
  const Spec specs[] = {
      {&homeButton_, kHomeButtonId, "title-home", "Home"}, {&helpButton_, kHelpButtonId, "title-help", "Help"},
      {&menuButton_, kMenuButtonId, "title-menu", "Menu"}, {&minimize_, kMinimizeId, "title-minimize", "Minimize"},
      {&maximize_, kMaximizeId, "title-maximize", "Maximize"}, {&close_, kCloseId, "title-close", "Close"},
  };
  logo_ = new CButtonST(this, kLogoId);
  logo_->setObjectName("logo");
  logo_->SetBitmaps("logo", "logo");
  logo_->SetTooltipText(QStringLiteral("Home"));
  connect(logo_, &QAbstractButton::clicked, this, [this] { OnCommand(kLogoId); });
  for (const Spec& s : specs) {
    auto* b = new CButtonST(this, s.id);
    b->setObjectName(s.image);
    QString image = QString::fromLatin1(s.image);
    b->SetBitmaps(image + "-hover", image);
    b->SetTooltipText(QString::fromLatin1(s.tooltip));
    const int id = s.id;
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    *s.button = b;
  }
}

void CMainFrame::CreateMenus() {
  helpMenu_ = new QMenu(this);
  helpMenu_->setObjectName("helpMenu");
  const struct {
    const char* text;
    const char* icon;
    int id;
  } helpItems[] = {{"&Help", "menu-help", kHelpId}, {"&Support", "menu-support", kSupportId},
                   {"&About", "menu-about", kAboutId}};
  for (const auto& item : helpItems) {
    QAction* a = helpMenu_->addAction(CGdiPlusBitmapResource(QString::fromLatin1(item.icon)).Icon(),
                                      QString::fromLatin1(item.text));
    const int id = item.id;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
  settingsMenu_ = new QMenu(this);
  settingsMenu_->setObjectName("settingsMenu");
  languageMenu_ = settingsMenu_->addMenu(QStringLiteral("&Language"));
  const fs::path folder = LanguageFolder();
  for (int i = 0; i < int(std::size(kMenuLanguages)); ++i) {
    QAction* a = languageMenu_->addAction(QString::fromLatin1(kMenuLanguages[i]));
    a->setCheckable(true);
    std::error_code ec;
    a->setEnabled(fs::is_regular_file(folder / (std::string(kMenuLanguages[i]) + ".ini"), ec));
    connect(a, &QAction::triggered, this, [this, i] { SelectLanguage(i); });
  }
  QAction* update = settingsMenu_->addAction(QStringLiteral("Update"));
  connect(update, &QAction::triggered, this, [this] { OnCommand(kUpdateId); });
  UpdateLanguageChecks();
}

void CMainFrame::CreateSections() {
  // Old sections may be the sender of the command that rebuilds them.
  for (QWidget* old : {static_cast<QWidget*>(top_), static_cast<QWidget*>(middle_), static_cast<QWidget*>(bottom_)}) {
    if (!old) continue;
    old->hide();
    old->deleteLater();
  }
  top_ = new CXTopSection(this);
  middle_ = new CXContainer(this);
  bottom_ = new CXBottomSection(this);
  connect(bottom_, &CXBottomSection::Command, this, &CMainFrame::OnCommand);
  connect(bottom_, &CXBottomSection::Tick, this, &CMainFrame::OnTick);
  connect(bottom_, &CXBottomSection::HomeTimer, this, [this] { OnCommand(CXBottomSection::kHomeId); });
  connect(middle_, &CXContainer::AddFileRequested, this, &CMainFrame::OnAddFile);
  connect(middle_, &CXContainer::ReferenceRequested, this, &CMainFrame::OnChooseReference);
  connect(middle_, &CXContainer::WhyHealthyRequested, this, [this] { OnCommand(CXContainer::kWhyHealthyId); });
  connect(middle_, &CXContainer::WithoutReferenceRequested, this, &CMainFrame::OnRepairWithoutReference);
  // Tab order: the title bar, then the middle section, then the buttons.
  QWidget::setTabOrder(close_, middle_);
  LayoutSections();
  top_->show();
  middle_->show();
  bottom_->show();
}

void CMainFrame::LayoutSections() {
  const int r = width(), b = height();
  if (top_) {
    top_->setGeometry(kMargin, kHeaderHeight, r - 2 * kMargin, 51);
    middle_->setGeometry(kMargin, kHeaderHeight + 53, r - 2 * kMargin, b - kBottomHeight - 2 - kHeaderHeight - 53);
    bottom_->setGeometry(kMargin, b - kBottomHeight, r - 2 * kMargin, kBottomHeight - 5);
  }
  logo_->setGeometry(20, 14, 303, 43);
  int x = r - 45;
  for (CButtonST* button : {close_, maximize_, minimize_, menuButton_, helpButton_}) {
    button->setGeometry(x, 23, 24, 24);
    x -= 39;
  }
  homeButton_->setGeometry(r - 279, 23, 24, 24);
}

void CMainFrame::resizeEvent(QResizeEvent*) { LayoutSections(); }

void CMainFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int r = width(), b = height();
  p.fillRect(QRect(kMargin, 0, r - 2 * kMargin, kHeaderHeight), FromColorRef(0xA36C31));
  const QColor line = FromColorRef(0xEBEBEB);
  p.fillRect(QRect(kMargin, kHeaderHeight + 51, r - 2 * kMargin, 2), line);
  p.fillRect(QRect(kMargin, b - kBottomHeight - 2, r - 2 * kMargin, 2), line);
}

CButtonST* CMainFrame::TitleButton(int id) const {
  switch (id) {
    case kCloseId: return close_;
    case kMinimizeId: return minimize_;
    case kMaximizeId: return maximize_;
    case kHelpButtonId: return helpButton_;
    case kMenuButtonId: return menuButton_;
    case kHomeButtonId: return homeButton_;
    case kLogoId: return logo_;
  }
  return nullptr;
}

// ---------------------------------------------------------------- commands

void CMainFrame::OnCommand(int id) {
  switch (id) {
    case kCloseId: close(); break;
    case kMinimizeId:
      isMinimized_ = 1;
      showMinimized();
      break;
    case kMaximizeId: ToggleMaximize(); break;
    case kHelpButtonId: helpMenu_->popup(helpButton_->mapToGlobal(QPoint(0, helpButton_->height()))); break;
    case kMenuButtonId: settingsMenu_->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height()))); break;
    case kLogoId:
    case kHomeButtonId: GoHome(); break;
    case CXBottomSection::kRepairId: OnRepair(); break;
    case CXBottomSection::kPauseId: TogglePause(); break;
    case CXBottomSection::kCancelId: CancelJob(); break;
    case CXBottomSection::kSaveId: OnSave(); break;
    case CXBottomSection::kPreviewId: StartPreview(this); break;
    case CXBottomSection::kReportLinkId: StartReportTool(this); break;
    case CXContainer::kWhyHealthyId: OpenPage(this, LoadText("IDS_WHY_HEALTHY_URL")); break;
    case kHelpId: OpenPage(this, QV_MANUAL_PAGE); break;
    case kSupportId: OpenPage(this, QV_SUPPORT_PAGE); break;
    case kUpdateId: StartUpdateCheck(false, this); break;
    case kAboutId: {
      CAboutDlg about(this);
      about.exec();
      break;
    }
    case CXBottomSection::kHomeId:
      bottom_->StopTickTimer();
      GoHome();
      break;
    case CXBottomSection::kBackId:
      bottom_->Button(CXBottomSection::kRepairId)->Enable(true);
      GoHome();
      break;
    default: break;
  }
}

void CMainFrame::ToggleMaximize() {
  if (isMaximized_ == 0) {
    isMaximized_ = 1;
    maximize_->SetBitmaps("title-restore-hover", "title-restore");
    maximize_->SetTooltipText(QStringLiteral("Restore"));
    showMaximized();
  } else {
    isMaximized_ = 0;
    maximize_->SetBitmaps("title-maximize-hover", "title-maximize");
    maximize_->SetTooltipText(QStringLiteral("Maximize"));
    showNormal();
    resize(kWidth, kHeight);
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
  isMinimized_ = 0;
}

void CMainFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized)) isMinimized_ = 0;
  QWidget::changeEvent(event);
}

void CMainFrame::OnAddFile() {
  JobState& js = GetJobState();
  js.corruptedPath.clear();
  js.selectedPath.clear();
  QFileDialog dialog(this, Text("IDS_ADD_FILE"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("Video Files(*.avi *divx *.xvid *.mov *.mp4)"));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    GoHome();
    return;
  }
  OpenDamagedFile(ToPath(dialog.selectedFiles().first()));
}

bool CMainFrame::OpenDamagedFile(const fs::path& path) {
  if (!IsReadableRegularFile(path)) return false;
  SelectCorruptedFile(path);
  ShowFileSelectedStage();
  return true;
}

void CMainFrame::OnChooseReference() {
  QFileDialog dialog(this, Text("IDS_CHOOSE_REFERENCE_MOV_FILE"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("Mov Files (*.mov *.mp4)"));
  const fs::path corrupted = GetJobState().corruptedPath;
  if (corrupted.has_parent_path()) dialog.setDirectory(QString::fromStdString(corrupted.parent_path().string()));
  fs::path chosen;
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    chosen = ToPath(dialog.selectedFiles().first());
  SelectReference(chosen);
}

void CMainFrame::SelectReference(const fs::path& path) {
  bool chosen = SelectReferenceFile(path);
  bottom_->SetReference(chosen, QString::fromStdString(GetJobState().referenceLabel));
}

void CMainFrame::OnRepairWithoutReference() {
  if (!AwaitJobThreads()) return;
  UseOwnSettings();
  if (StartRepair()) bottom_->StartTickTimer();
}

void CMainFrame::OnRepair() {
  if (!AwaitJobThreads()) return;  // a cancelled job ends at its next check point
  if (StartRepair()) bottom_->StartTickTimer();
}

void CMainFrame::OnSave() {
  JobState& js = GetJobState();
  CXCmdBtn* save = bottom_->Button(CXBottomSection::kSaveId);
  save->Enable(false);
  const bool quickTime = js.isQuickTime.load() == 1;
  QFileDialog dialog(this, Text("IDS_SAVE"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilter(quickTime ? QStringLiteral("Movie File(*.mov)") : QStringLiteral("AVI File(*.avi)"));
  dialog.setDefaultSuffix(quickTime ? QStringLiteral("mov") : QStringLiteral("avi"));
  if (js.corruptedPath.has_parent_path())
    dialog.setDirectory(QString::fromStdString(js.corruptedPath.parent_path().string()));
  dialog.selectFile(QString::fromStdString(DefaultSaveName(quickTime)));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    save->Enable(true);
    return;
  }
  const fs::path destination = ToPath(dialog.selectedFiles().first());
  std::error_code ec;
  // The dialog asked before an existing file was chosen.
  const bool replace = fs::exists(destination, ec);
  if (!AwaitJobThreads() || StartSave(destination, replace) != SaveStart::Started) {
    save->Enable(true);
    return;
  }
  bottom_->StartTickTimer();
  saveTimer_.start();
}

void CMainFrame::OnSaveTimer() {
  JobState& js = GetJobState();
  int percent = js.savePercent.load();
  if (percent > js.saveShownPercent.load()) {
    middle_->SetProgress(percent);
    js.saveShownPercent = percent;
  }
  if (SaveJobRunning()) return;
  saveTimer_.stop();
  if (stage_ != Stage::Saving) return;  // stopped with Cancel: already home
  if (LastSaveOutcome().result == MoveResult::Moved) {
    bottom_->Button(CXBottomSection::kSaveId)->Enable(true);
    FolderOpener()(QString::fromStdString(js.saveDestination.parent_path().string()));
    bottom_->StartHomeTimer();
  } else {
    // The move failed and said so: the repaired file is still in the work
    // folder, so another destination can be tried.
    bottom_->StopTickTimer();
    top_->SetTitle("IDS_REPAIRED_DETAILS");
    ShowFileInformation(FillFileInformation());
    ShowCompletedStage();
  }
}

void CMainFrame::OnTick() {
  TickTexts t = JobTick();
  if (t.update) middle_->SetTimes(QString::fromStdString(t.startTime), QString::fromStdString(t.elapsed));
}

void CMainFrame::SelectLanguage(int index) {
  if (index < 0 || index >= int(std::size(kMenuLanguages))) return;
  if (SelectMenuLanguage(index)) {
    Retranslate(this);
    JobState& js = GetJobState();
    if (stage_ == Stage::Saving && !js.saveDestination.empty())
      bottom_->SetDestinationLabel(QString::fromStdString(DestinationLabel(js.saveDestination.string())));
    update();
  }
  UpdateLanguageChecks();
}

void CMainFrame::UpdateLanguageChecks() {
  const std::string current = CurrentLanguagePath().stem().string();
  const auto actions = languageMenu_->actions();
  for (int i = 0; i < actions.size() && i < int(std::size(kMenuLanguages)); ++i)
    actions[i]->setChecked(current == kMenuLanguages[i]);
}

// ---------------------------------------------------------------- going home

void CMainFrame::TellJobRunning() {
  JobState& js = GetJobState();
  const bool saving = js.saveRunning.load() == 1 || js.saveStage.load() == 1;
  bool pausedHere = false;
  if (js.paused.load() == 0) {
    TogglePause();
    pausedHere = true;
  }
  ShowJobMessage(kErrorNotice, saving ? "IDS_SAVE_PROCESSING" : "IDS_REPAIR_PROCESSING", "IDS_INFORMATION",
                 MessageButtons::Ok);
  if (pausedHere && js.paused.load() == 1) TogglePause();
  update();
}

void CMainFrame::GoHome() {
  if (QThread::currentThread() != thread()) {
    // The job's last word: the window goes home now, the work files are
    // cleared once the job thread has ended.
    OnWindowThread([this] {
      bottom_->StopTickTimer();
      ShowHomeStage();
      QTimer::singleShot(0, this, &CMainFrame::FinishHome);
    });
    return;
  }
  JobState& js = GetJobState();
  if (js.busy.load() != 0 || js.saveRunning.load() == 1) {
    TellJobRunning();
    return;
  }
  EndPreview();
  bottom_->StopTickTimer();
  FinishHome();
}

void CMainFrame::FinishHome() {
  if (jobCalls_ > 0) {
    // A job thread waits for this window right now; finish afterwards.
    QTimer::singleShot(0, this, &CMainFrame::FinishHome);
    return;
  }
  JobState& js = GetJobState();
  if (js.busy.load() != 0 || js.saveRunning.load() == 1) return;  // a new job started meanwhile
  js.homePicture = 1;
  if (!AwaitJobThreads()) {
    QTimer::singleShot(0, this, &CMainFrame::FinishHome);
    return;
  }
  ResetForHome();
  if (js.completedJobs.load() == 1) {
    CreateSections();
    js.completedJobs = 0;
  }
  ShowHomeStage();
}

bool CMainFrame::AwaitJobThreads() {
  while (RepairJobRunning() || SaveJobRunning()) {
    if (jobCalls_ > 0) return false;  // the job thread waits for us: never wait for it here
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
    QThread::msleep(2);
  }
  WaitForRepairJob();
  WaitForSaveJob();
  return true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  JobState& js = GetJobState();
  if (js.busy.load() != 0 || js.saveRunning.load() == 1) {
    TellJobRunning();
    event->ignore();
    return;
  }
  if (!ShowJobMessage(kCloseQuestion, "IDS_CLOSE_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo)) {
    update();
    event->ignore();
    return;
  }
  bottom_->StopTickTimer();
  if (!AwaitJobThreads()) {
    event->ignore();
    return;
  }
  EndPreview();
  ResetForHome();  // the repaired file and the AVI engine's work files go
  event->accept();
}

// ---------------------------------------------------------------- stages

void CMainFrame::ShowHomeStage() {
  stage_ = Stage::Home;
  top_->SetTitle("IDS_SELECT_VIDEO");
  middle_->ShowHome();
  bottom_->ShowHome();
  update();
}

void CMainFrame::ShowFileSelectedStage() {
  JobState& js = GetJobState();
  const bool quickTime = js.isQuickTime.load() == 1;
  stage_ = Stage::FileSelected;
  top_->SetTitle("IDS_SELECT_VIDEO");
  middle_->ShowFileSelected(quickTime);
  bottom_->ShowFileSelected(quickTime, QString::fromStdString(js.corruptedLabel));
  update();
}

void CMainFrame::ShowRepairingStage() {
  OnWindowThread([this] {
    stage_ = Stage::Repairing;
    top_->SetTitle("IDS_REPAIRING_VIDEO");
    middle_->ShowRepairing(GetJobState().isQuickTime.load() == 1);
    bottom_->ShowRepairing();
    update();
  });
}

void CMainFrame::ShowReferenceStage() {
  OnWindowThread([this] {
    stage_ = Stage::Reference;
    bottom_->StopTickTimer();
    top_->SetTitle("IDS_SELECT_REFERNCE_HEADER");
    middle_->ShowReference(GetJobState().ownSettingsFound.load() == 1);
    bottom_->ShowReference(QString::fromStdString(GetJobState().corruptedLabel));
    update();
  });
}

void CMainFrame::ShowFileInformation(const FileInformation& info) {
  OnWindowThread([this, &info] { middle_->ShowInformation(info); });
}

void CMainFrame::ShowCompletedStage() {
  OnWindowThread([this] {
    stage_ = Stage::Completed;
    bottom_->StopTickTimer();
    top_->SetTitle("IDS_REPAIRED_DETAILS");
    bottom_->ShowCompleted();
    update();
  });
}

void CMainFrame::ShowSavingStage() {
  OnWindowThread([this] {
    stage_ = Stage::Saving;
    top_->SetTitle("IDS_SAVING_VIDEO");
    middle_->ShowSaving();
    bottom_->ShowSaving();
    update();
  });
}

void CMainFrame::SetPauseCaption(const std::string& textKey) {
  OnWindowThread([this, &textKey] { bottom_->SetPauseCaption(textKey); });
}

void CMainFrame::SetDestinationLabel(const std::string& text) {
  OnWindowThread([this, &text] { bottom_->SetDestinationLabel(QString::fromStdString(text)); });
}

void CMainFrame::SetStatusText(const std::string& text) {
  OnWindowThread([this, &text] { middle_->SetStatusText(QString::fromStdString(text)); });
}

void CMainFrame::SetProgress(int percent) {
  OnWindowThread([this, percent] { middle_->SetProgress(percent); });
}

bool CMainFrame::ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                             MessageButtons buttons) {
  bool yes = false;
  OnWindowThread([&] {
    CMessageDlg dialog(kind, textKey, titleKey, buttons, this);
    dialog.exec();
    yes = dialog.AnsweredYes();
  });
  return yes;
}

// ---------------------------------------------------------------- input

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter presses the focused button, else the stage's main button.
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    if (focused && focused->isVisible() && focused->isEnabled()) {
      focused->click();
      return;
    }
    for (int id : {CXBottomSection::kRepairId, CXBottomSection::kSaveId}) {
      CXCmdBtn* b = bottom_->Button(id);
      if (b->isVisible() && b->isEnabled()) {
        b->click();
        return;
      }
    }
    if (middle_->AddFileButton()->isVisible()) {
      middle_->AddFileButton()->click();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void CMainFrame::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  // The window system moves the window where it can (X11, Wayland);
  // elsewhere the window follows the mouse itself.
  if (windowHandle() && windowHandle()->startSystemMove()) return;
  dragging_ = 1;
  dragPoint_ = event->globalPosition().toPoint();
}

void CMainFrame::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && rect().contains(event->position().toPoint())) {
    QPoint now = event->globalPosition().toPoint();
    move(pos() + (now - dragPoint_));
    dragPoint_ = now;
  }
  QWidget::mouseMoveEvent(event);
}

void CMainFrame::mouseReleaseEvent(QMouseEvent* event) {
  dragging_ = 0;
  QWidget::mouseReleaseEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  const bool idle = stage_ == Stage::Home || stage_ == Stage::FileSelected;
  if (idle && urls.size() == 1 && urls.first().isLocalFile()) event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls.first().isLocalFile()) return;
  if (stage_ != Stage::Home && stage_ != Stage::FileSelected) return;
  if (OpenDamagedFile(ToPath(urls.first().toLocalFile()))) event->acceptProposedAction();
}

}  // namespace qv
