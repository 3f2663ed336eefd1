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
#include <QResizeEvent>
#include <QThread>
#include <QUrl>
#include <QKeySequence>
#include <QRegularExpression>
#include <QScreen>
#include <QSizeGrip>
#include <QWindow>

#include <cstring>
#include <system_error>
#include <utility>

#include "app/CAboutDlg.h"
#include "app/CMessageDlg.h"
#include "app/CXBottomSection.h"
#include "app/CXContainer.h"
#include "app/CXTopSection.h"
#include "app/ExternalPrograms.h"
#include "app/WindowTexts.h"
#include "controls/CButtonST.h"
#include "controls/CGdiPlusBitmap.h"
#include "controls/CHyperLink.h"
#include "controls/CXStatic.h"
#include "controls/CXCmdBtn.h"
#include "controls/Look.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Profile.h"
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

// The languages of the language menu, in the order of its commands, and
// their names as their readers write them.
constexpr const char* kMenuLanguages[] = {"English", "French", "German", "Italian", "Spanish", "Portuguese"};
constexpr const char* kLanguageNames[] = {"English", "Français", "Deutsch", "Italiano", "Español", "Português"};
constexpr const char* kTipKeyProperty = "qvTipKey";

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

QString FromPath(const fs::path& p) { return QString::fromStdString(p.string()); }

// The folders last used in the file dialogs, kept in settings.ini.
constexpr const char* kFoldersSection = "qv-repair window";

QString LastFolder(const char* key) {
  const std::string folder = ReadProfileString(SettingsFile(), kFoldersSection, key, 4096);
  std::error_code ec;
  return !folder.empty() && fs::is_directory(folder, ec) ? QString::fromStdString(folder) : QString();
}

void RememberFolder(const char* key, const fs::path& file) {
  if (file.has_parent_path()) WriteProfileString(SettingsFile(), kFoldersSection, key, file.parent_path().string());
}

// A file dialog's filter: the language's words, the patterns as they are.
QString Filter(const char* patterns) { return Text("IDS_VIDEO_FILES") + QStringLiteral(" (") + patterns + ')'; }

// The label that echoes the damaged file: "Corrupted File: " for a
// QuickTime/MP4 file, "Path: " for the AVI family, in the user's language.
QString CorruptedLabel(const JobState& js) {
  const char* key = js.isQuickTime.load() == 1 ? "IDS_CORRUPTED_LABEL" : "IDS_PATH_LABEL";
  return QString::fromStdString(ShortPathLabel(LoadText(key) + " ", js.corruptedPath.string(), kCorruptedLabelLimit));
}

QString HealthyLabel(const JobState& js) {
  return QString::fromStdString(ShortPathLabel(LoadText("IDS_HEALTHY_LABEL") + " ", js.referencePath.string(),
                                               kHealthyLabelLimit));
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
  setWindowTitle(QStringLiteral("qv-repair"));
  setWindowIcon(CGdiPlusBitmapResource(QStringLiteral("app-icon")).Icon());
  setAcceptDrops(true);
  setMinimumSize(kMinWidth, kMinHeight);
  resize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  CreateTitleBar();
  CreateMenus();
  // The window has no frame of its own: its corner resizes it.
  sizeGrip_ = new QSizeGrip(this);
  sizeGrip_->setObjectName("sizeGrip");
  CreateSections();
  saveTimer_.setInterval(kSaveTimerMs);
  connect(&saveTimer_, &QTimer::timeout, this, &CMainFrame::OnSaveTimer);
  stopTimer_.setInterval(10);
  connect(&stopTimer_, &QTimer::timeout, this, &CMainFrame::FinishStop);
  SetCurrentJobView(this);

  // The keyboard's ways: Ctrl+O adds a file, F1 opens the guide, Ctrl+Q
  // closes (asking as the close button does).
  addFileAction_ = new QAction(this);
  addFileAction_->setShortcut(QKeySequence::Open);
  connect(addFileAction_, &QAction::triggered, this, [this] {
    if (stage_ == Stage::Home || stage_ == Stage::FileSelected) OnAddFile();
  });
  auto* help = new QAction(this);
  help->setShortcut(QKeySequence::HelpContents);
  connect(help, &QAction::triggered, this, [this] {
    UpdateOffers();
    if (helpMenu_->actions().at(0)->isEnabled()) OnCommand(kHelpId);
  });
  auto* quit = new QAction(this);
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  connect(quit, &QAction::triggered, this, &QWidget::close);
  addActions({addFileAction_, help, quit});
  UpdateOffers();
  FocusStageButton();
}

CMainFrame::~CMainFrame() {
  // No job thread may call into a window that is gone.
  saveTimer_.stop();
  stopTimer_.stop();
  AwaitJobThreads();
  SetCurrentJobView(nullptr);
  CMessageDlg::SetReportStarter(nullptr);
}

std::function<void(int)>& CMainFrame::Quitter() {
  static std::function<void(int)> quit = [](int code) { QCoreApplication::exit(code); };
  return quit;
}

void CMainFrame::FitToScreen() {
  QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!s) return;
  const QRect area = s->availableGeometry();
  const QSize size(qMax(minimumWidth(), qMin(kWidth, area.width())), qMax(minimumHeight(), qMin(kHeight, area.height())));
  resize(size);
  QPoint at = area.center() - QPoint(size.width() / 2, size.height() / 2);
  // Never above or left of the free area: the title bar's buttons stay reachable.
  at.setX(qMax(area.left(), at.x()));
  at.setY(qMax(area.top(), at.y()));
  move(at);
}

// ---------------------------------------------------------------- layout

void CMainFrame::CreateTitleBar() {
  struct Spec {
    CButtonST** button;
    int id;
    const char* image;
    const char* tooltipKey;
  };
  const Spec specs[] = {
      {&homeButton_, kHomeButtonId, "title-home", "IDS_TIP_HOME"},
      {&helpButton_, kHelpButtonId, "title-help", "IDS_TIP_HELP"},
      {&menuButton_, kMenuButtonId, "title-menu", "IDS_TIP_MENU"},
      {&minimize_, kMinimizeId, "title-minimize", "IDS_TIP_MINIMIZE"},
      {&maximize_, kMaximizeId, "title-maximize", "IDS_TIP_MAXIMIZE"},
      {&close_, kCloseId, "title-close", "IDS_TIP_CLOSE"},
  };
  // The logo also leads home, for the mouse; the keyboard and screen readers
  // have the title bar's Home button, so it is not a second "Home" for them.
  logo_ = new CButtonST(this, kLogoId);
  logo_->setObjectName("logo");
  logo_->SetBitmaps("logo", "logo");
  logo_->setFocusPolicy(Qt::NoFocus);
  logo_->setProperty(kTipKeyProperty, QStringLiteral("IDS_TIP_HOME"));
  logo_->setAccessibleName(QStringLiteral("qv-repair"));
  connect(logo_, &QAbstractButton::clicked, this, [this] { OnCommand(kLogoId); });
  for (const Spec& s : specs) {
    auto* b = new CButtonST(this, s.id);
    b->setObjectName(s.image);
    QString image = QString::fromLatin1(s.image);
    b->SetBitmaps(image + "-hover", image);
    b->setProperty(kTipKeyProperty, QString::fromLatin1(s.tooltipKey));
    const int id = s.id;
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    *s.button = b;
  }
  RetranslateWindow();
}

void CMainFrame::CreateMenus() {
  helpMenu_ = new QMenu(this);
  helpMenu_->setObjectName("helpMenu");
  const struct {
    const char* key;
    const char* icon;
    int id;
  } helpItems[] = {{"IDS_MENU_HELP", "menu-help", kHelpId},
                   {"IDS_MENU_SUPPORT", "menu-support", kSupportId},
                   {"IDS_MENU_ABOUT", "menu-about", kAboutId}};
  for (const auto& item : helpItems) {
    QAction* a = helpMenu_->addAction(CGdiPlusBitmapResource(QString::fromLatin1(item.icon)).Icon(), QString());
    a->setProperty(kTipKeyProperty, QString::fromLatin1(item.key));
    const int id = item.id;
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
  }
  connect(helpMenu_, &QMenu::aboutToShow, this, &CMainFrame::UpdateOffers);
  settingsMenu_ = new QMenu(this);
  settingsMenu_->setObjectName("settingsMenu");
  languageMenu_ = settingsMenu_->addMenu(QString());
  languageMenu_->menuAction()->setProperty(kTipKeyProperty, QStringLiteral("IDS_MENU_LANGUAGE"));
  const fs::path folder = LanguageFolder();
  for (int i = 0; i < int(std::size(kMenuLanguages)); ++i) {
    // Each language by the name its readers know it by, whatever the
    // window's language is now.
    QAction* a = languageMenu_->addAction(QString::fromUtf8(kLanguageNames[i]));
    a->setCheckable(true);
    std::error_code ec;
    a->setEnabled(fs::is_regular_file(folder / (std::string(kMenuLanguages[i]) + ".ini"), ec));
    connect(a, &QAction::triggered, this, [this, i] { SelectLanguage(i); });
  }
  updateAction_ = settingsMenu_->addAction(QString());
  updateAction_->setProperty(kTipKeyProperty, QStringLiteral("IDS_MENU_UPDATE"));
  connect(updateAction_, &QAction::triggered, this, [this] { OnCommand(kUpdateId); });
  connect(settingsMenu_, &QMenu::aboutToShow, this, &CMainFrame::UpdateOffers);
  UpdateLanguageChecks();
  RetranslateWindow();
}

void CMainFrame::RetranslateWindow() {
  for (QWidget* w : findChildren<CButtonST*>(Qt::FindDirectChildrenOnly)) {
    const QVariant key = w->property(kTipKeyProperty);
    if (!key.isValid()) continue;
    auto* b = static_cast<CButtonST*>(w);
    const QString text = Text(key.toString().toStdString());
    if (b == logo_)
      b->setToolTip(text);
    else
      b->SetTooltipText(text);
  }
  if (maximize_ && isMaximized_) maximize_->SetTooltipText(Text("IDS_TIP_RESTORE"));
  for (QMenu* menu : {helpMenu_, settingsMenu_}) {
    if (!menu) continue;
    for (QAction* a : menu->actions()) {
      const QVariant key = a->property(kTipKeyProperty);
      if (key.isValid()) a->setText(Text(key.toString().toStdString()));
    }
  }
  JobState& js = GetJobState();
  if (!bottom_) return;
  // The labels that echo the chosen files carry their caption in the
  // user's language.
  if (!js.corruptedPath.empty()) {
    const QString label = CorruptedLabel(js);
    for (CXStatic* echo : {bottom_->CorruptedLabel(), bottom_->PathLabel()}) {
      if (stage_ == Stage::Saving && echo == bottom_->PathLabel()) continue;
      SetPlainText(echo, label);
      echo->setToolTip(label);
    }
  }
  if (stage_ == Stage::Reference && !js.referencePath.empty()) bottom_->SetReference(true, HealthyLabel(js));
}

void CMainFrame::UpdateOffers() {
  const bool browser = DesktopOpenerAvailable();
  const auto help = helpMenu_->actions();
  help.at(0)->setEnabled(browser && !UserGuide().empty());
  help.at(1)->setEnabled(browser);
  updateAction_->setVisible(UpdaterAvailable());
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
  if (sizeGrip_) {
    sizeGrip_->resize(sizeGrip_->sizeHint());
    sizeGrip_->move(r - sizeGrip_->width(), b - sizeGrip_->height());
    sizeGrip_->raise();
  }
}

void CMainFrame::resizeEvent(QResizeEvent*) { LayoutSections(); }

void CMainFrame::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The first focus is the stage's main button, not the first in the chain.
  FocusStageButton();
}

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
    case kHomeButtonId:
      if (stage_ == Stage::Home) break;
      GoHome();
      break;
    case CXBottomSection::kRepairId: OnRepair(); break;
    case CXBottomSection::kPauseId: TogglePause(); break;
    case CXBottomSection::kCancelId:
      cancelling_ = true;
      CancelJob();
      cancelling_ = false;
      break;
    case CXBottomSection::kSaveId: OnSave(); break;
    case CXBottomSection::kPreviewId: StartPreview(this); break;
    case CXBottomSection::kReportLinkId: StartReportTool(this); break;
    case CXContainer::kWhyHealthyId: OpenPage(this, LoadText("IDS_WHY_HEALTHY_URL")); break;
    case kHelpId: OpenUserGuide(this); break;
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
    maximize_->SetTooltipText(Text("IDS_TIP_RESTORE"));
    showMaximized();
  } else {
    isMaximized_ = 0;
    maximize_->SetBitmaps("title-maximize-hover", "title-maximize");
    maximize_->SetTooltipText(Text("IDS_TIP_MAXIMIZE"));
    showNormal();
    FitToScreen();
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
  dialog.setNameFilter(Filter("*.avi *.divx *.xvid *.mov *.mp4"));
  if (const QString last = LastFolder("DamagedFolder"); !last.isEmpty()) dialog.setDirectory(last);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    GoHome();
    return;
  }
  const fs::path chosen = ToPath(dialog.selectedFiles().first());
  RememberFolder("DamagedFolder", chosen);
  OpenDamagedFile(chosen);
}

bool CMainFrame::OpenDamagedFile(const fs::path& path) {
  if (!IsReadableRegularFile(path)) {
    ShowWindowMessage(kErrorNotice, "IDS_MOVERROR4", "IDS_INFORMATION", MessageButtons::Ok, FromPath(path));
    return false;
  }
  std::error_code ec;
  if (fs::file_size(path, ec) == 0 && !ec) {
    ShowWindowMessage(kErrorNotice, "IDS_EMPTY_FILE", "IDS_INFORMATION", MessageButtons::Ok, FromPath(path));
    return false;
  }
  SelectCorruptedFile(path);
  ShowFileSelectedStage();
  return true;
}

void CMainFrame::OpenHandedFile(const QString& path) {
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  if (path.isEmpty() || stopSignal_ != 0) return;
  // A job runs or a question is open: the window only comes forward.
  JobState& js = GetJobState();
  if (js.busy.load() != 0 || js.saveRunning.load() == 1 || RepairJobRunning() || SaveJobRunning() ||
      QApplication::activeModalWidget() != nullptr)
    return;
  if (stage_ == Stage::Saving || stage_ == Stage::Repairing) return;
  if (stage_ == Stage::Completed) {
    if (!ConfirmDiscard()) return;
    EndPreview();
    homePending_ = true;
    FinishHome();
  }
  OpenDamagedFile(ToPath(path));
}

void CMainFrame::OnChooseReference() {
  QFileDialog dialog(this, Text("IDS_CHOOSE_REFERENCE_MOV_FILE"));
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(Filter("*.mov *.mp4"));
  // Where the last reference came from, else beside the damaged file.
  const fs::path corrupted = GetJobState().corruptedPath;
  if (const QString last = LastFolder("ReferenceFolder"); !last.isEmpty())
    dialog.setDirectory(last);
  else if (corrupted.has_parent_path())
    dialog.setDirectory(QString::fromStdString(corrupted.parent_path().string()));
  fs::path chosen;
  if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
    chosen = ToPath(dialog.selectedFiles().first());
  if (!chosen.empty()) RememberFolder("ReferenceFolder", chosen);
  SelectReference(chosen);
}

void CMainFrame::SelectReference(const fs::path& path) {
  bool chosen = SelectReferenceFile(path);
  bottom_->SetReference(chosen, HealthyLabel(GetJobState()));
  FocusStageButton();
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
  dialog.setNameFilter(Filter(quickTime ? "*.mov" : "*.avi"));
  dialog.setDefaultSuffix(quickTime ? QStringLiteral("mov") : QStringLiteral("avi"));
  if (js.corruptedPath.has_parent_path())
    dialog.setDirectory(QString::fromStdString(js.corruptedPath.parent_path().string()));
  // As the terminal program names it: beside the damaged file, "<name>_repaired".
  const std::string stem = js.corruptedPath.stem().string();
  dialog.selectFile(QString::fromStdString((stem.empty() ? std::string("video") : stem) + "_repaired" +
                                           (quickTime ? ".mov" : ".avi")));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    // Nothing was saved: the repaired video stays, ready for another try.
    save->Enable(true);
    FocusStageButton();
    return;
  }
  const fs::path destination = ToPath(dialog.selectedFiles().first());
  std::error_code ec;
  // The dialog asked before an existing file was chosen.
  const bool replace = fs::exists(destination, ec);
  if (!AwaitJobThreads() || StartSave(destination, replace) != SaveStart::Started) {
    save->Enable(true);
    FocusStageButton();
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
  if (stage_ != Stage::Saving || stopSignal_ != 0) return;  // stopped with Cancel: back already
  if (LastSaveOutcome().result == MoveResult::Moved) {
    bottom_->Button(CXBottomSection::kSaveId)->Enable(true);
    FolderOpener()(QString::fromStdString(js.saveDestination.parent_path().string()));
    bottom_->StartHomeTimer();
  } else {
    // The move failed and said so: the repaired file is still in the work
    // folder, so another destination can be tried.
    BackToCompleted();
  }
}

void CMainFrame::BackToCompleted() {
  if (jobCalls_ > 0 || SaveJobRunning()) {
    QTimer::singleShot(10, this, &CMainFrame::BackToCompleted);
    return;
  }
  WaitForSaveJob();
  if (stage_ != Stage::Saving) return;
  if (LastSaveOutcome().result == MoveResult::Moved) {
    // The stop came too late: the file had its new name, it is saved.
    homePending_ = true;
    FinishHome();
    return;
  }
  bottom_->StopTickTimer();
  ShowFileInformation(FillFileInformation());
  ShowCompletedStage();
}

void CMainFrame::OnTick() {
  TickTexts t = JobTick();
  if (t.update) middle_->SetTimes(QString::fromStdString(t.startTime), QString::fromStdString(t.elapsed));
  // The task bar shows how far a running repair or save is.
  JobState& js = GetJobState();
  const bool running = stage_ == Stage::Repairing || stage_ == Stage::Saving;
  const int percent = stage_ == Stage::Saving  ? js.savePercent.load()
                      : js.isQuickTime.load()  ? js.movPercent.load()
                                               : js.aviPercent.load();
  setWindowTitle(running ? QStringLiteral("%1% - qv-repair").arg(qBound(0, percent, 100)) : QStringLiteral("qv-repair"));
}

void CMainFrame::SelectLanguage(int index) {
  if (index < 0 || index >= int(std::size(kMenuLanguages))) return;
  if (SelectMenuLanguage(index)) {
    UseQtTranslations();
    Retranslate(this);
    RetranslateWindow();
    // Texts of another length: the sections place them again.
    for (QWidget* section : {static_cast<QWidget*>(middle_), static_cast<QWidget*>(bottom_)}) {
      QResizeEvent again(section->size(), section->size());
      QApplication::sendEvent(section, &again);
    }
    if (stage_ == Stage::Completed) ShowFileInformation(FillFileInformation());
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
  qv::TellJobRunning();
  update();
}

void CMainFrame::GoHome() {
  if (QThread::currentThread() != thread()) {
    // The job's last word after a failure or a stop: the damaged file stays
    // selected, and the work files are cleared once the job thread has ended.
    OnWindowThread([this] {
      bottom_->StopTickTimer();
      if (stopSignal_ != 0) return;
      keepSelection_ = true;
      QTimer::singleShot(0, this, [this] {
        // A Cancel on the window's side may have finished already.
        if (stage_ == Stage::Repairing) {
          homePending_ = true;
          FinishHome();
        } else if (!homePending_) {
          keepSelection_ = false;
        }
      });
    });
    return;
  }
  if (stopSignal_ != 0) return;
  JobState& js = GetJobState();
  if (js.busy.load() != 0 || js.saveRunning.load() == 1) {
    TellJobRunning();
    return;
  }
  bottom_->StopTickTimer();
  if (stage_ == Stage::Saving) {
    // A stopped save (or the second after a completed one): a repaired
    // video that was not saved is kept.
    BackToCompleted();
    return;
  }
  // The job's own end may have been carried out while Cancel asked.
  if (cancelling_ && stage_ != Stage::Repairing) return;
  // A stopped or refused repair keeps its damaged file selected.
  if (stage_ == Stage::Repairing) keepSelection_ = true;
  if (!ConfirmDiscard()) return;
  EndPreview();
  homePending_ = true;
  FinishHome();
}

bool CMainFrame::ConfirmDiscard() {
  if (stage_ != Stage::Completed) return true;
  const bool yes = ShowJobMessage(kCloseQuestion, "IDS_DISCARD_REPAIRED", "IDS_CONFIRMATION", MessageButtons::YesNo);
  update();
  if (!yes) FocusStageButton();
  return yes;
}

void CMainFrame::FinishHome() {
  // Several ways home may be under way at once (the job's end, Cancel): the
  // first to get through does it.
  if (!homePending_) return;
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
  if (!homePending_) return;  // done by another way home while waiting
  ResetForHome();
  if (js.completedJobs.load() == 1) {
    CreateSections();
    js.completedJobs = 0;
  }
  homePending_ = false;
  const bool keep = std::exchange(keepSelection_, false);
  if (keep && !js.corruptedPath.empty() && IsReadableRegularFile(js.corruptedPath)) {
    SelectCorruptedFile(js.corruptedPath);
    ShowFileSelectedStage();
    return;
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
  if (stopSignal_ != 0) {
    // Ending after a stopping signal: FinishStop has cleared up.
    event->accept();
    return;
  }
  JobState& js = GetJobState();
  if (js.busy.load() != 0 || js.saveRunning.load() == 1) {
    TellJobRunning();
    event->ignore();
    return;
  }
  // A repaired video not yet saved is the one thing a close would lose.
  const bool yes = stage_ == Stage::Completed
                       ? ShowJobMessage(kCloseQuestion, "IDS_DISCARD_REPAIRED", "IDS_CONFIRMATION", MessageButtons::YesNo)
                       : ShowJobMessage(kCloseQuestion, "IDS_CLOSE_DLG_MSG ", "IDS_CONFIRMATION", MessageButtons::YesNo);
  if (!yes) {
    update();
    FocusStageButton();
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
  setWindowTitle(QStringLiteral("qv-repair"));
  top_->SetTitle("IDS_SELECT_VIDEO");
  middle_->ShowHome();
  bottom_->ShowHome();
  FocusStageButton();
  update();
}

void CMainFrame::ShowFileSelectedStage() {
  JobState& js = GetJobState();
  const bool quickTime = js.isQuickTime.load() == 1;
  stage_ = Stage::FileSelected;
  setWindowTitle(QStringLiteral("qv-repair"));
  top_->SetTitle("IDS_SELECT_VIDEO");
  middle_->ShowFileSelected(quickTime);
  bottom_->ShowFileSelected(quickTime, CorruptedLabel(js));
  FocusStageButton();
  update();
}

void CMainFrame::ShowRepairingStage() {
  OnWindowThread([this] {
    stage_ = Stage::Repairing;
    top_->SetTitle("IDS_REPAIRING_VIDEO");
    middle_->ShowRepairing(GetJobState().isQuickTime.load() == 1);
    bottom_->ShowRepairing();
    FocusStageButton();
    update();
  });
}

void CMainFrame::ShowReferenceStage() {
  OnWindowThread([this] {
    stage_ = Stage::Reference;
    setWindowTitle(QStringLiteral("qv-repair"));
    bottom_->StopTickTimer();
    top_->SetTitle("IDS_SELECT_REFERNCE_HEADER");
    middle_->ShowReference(GetJobState().ownSettingsFound.load() == 1);
    // Without a browser the explanation could not be opened: not offered.
    middle_->WhyHealthyLink()->setVisible(DesktopOpenerAvailable());
    bottom_->ShowReference(CorruptedLabel(GetJobState()));
    FocusStageButton();
    update();
  });
}

void CMainFrame::ShowFileInformation(const FileInformation& info) {
  OnWindowThread([this, &info] { middle_->ShowInformation(info); });
}

void CMainFrame::ShowCompletedStage() {
  OnWindowThread([this] {
    stage_ = Stage::Completed;
    setWindowTitle(QStringLiteral("qv-repair"));
    bottom_->StopTickTimer();
    top_->SetTitle("IDS_REPAIRED_DETAILS");
    bottom_->ShowCompleted(PreviewAvailable(), ReportToolAvailable());
    FocusStageButton();
    update();
  });
}

void CMainFrame::ShowSavingStage() {
  OnWindowThread([this] {
    stage_ = Stage::Saving;
    top_->SetTitle("IDS_SAVING_VIDEO");
    middle_->ShowSaving();
    bottom_->ShowSaving();
    FocusStageButton();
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
  OnWindowThread([this, &text] {
    // The job's one status that comes as a text, not a key: in the user's language.
    if (text == kAnalyzingStatus && !LoadText("IDS_ANALYZING").empty())
      SetTextKey(middle_->Status(), "IDS_ANALYZING");
    else
      middle_->SetStatusText(QString::fromStdString(text));
  });
}

void CMainFrame::SetProgress(int percent) {
  OnWindowThread([this, percent] { middle_->SetProgress(percent); });
}

bool CMainFrame::ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                             MessageButtons buttons) {
  bool yes = false;
  OnWindowThread([&] {
    // After a stopping signal nobody is there to answer.
    if (stopSignal_ != 0) return;
    QString detail = std::exchange(messageDetail_, QString());
    JobState& js = GetJobState();
    std::string key = textKey;
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key == "IDS_SAVE_FAILED") {
      // Say where, and why, in the system's words.
      detail = FromPath(js.saveDestination);
      const int error = LastSaveOutcome().error;
      if (error != 0) detail += QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
    }
    // Share and the report link only when the report tool is there.
    if (ReportToolAvailable())
      CMessageDlg::SetReportStarter([this] {
        QWidget* over = QApplication::activeModalWidget();
        return StartReportTool(over ? over : this);
      });
    else
      CMessageDlg::SetReportStarter(nullptr);
    CMessageDlg dialog(kind, textKey, titleKey, buttons, this, detail);
    dialog.exec();
    yes = dialog.AnsweredYes();
  });
  return yes;
}

bool CMainFrame::ShowWindowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                                   MessageButtons buttons, const QString& detail) {
  messageDetail_ = detail;
  const bool yes = ShowJobMessage(kind, textKey, titleKey, buttons);
  messageDetail_.clear();
  return yes;
}

void CMainFrame::FocusStageButton() {
  QWidget* target = nullptr;
  switch (stage_) {
    case Stage::Home: target = middle_->AddFileButton(); break;
    case Stage::FileSelected: target = bottom_->Button(CXBottomSection::kRepairId); break;
    case Stage::Reference:
      target = bottom_->Button(CXBottomSection::kRepairId)->isEnabled()
                   ? static_cast<QWidget*>(bottom_->Button(CXBottomSection::kRepairId))
                   : static_cast<QWidget*>(middle_->ReferenceButton());
      break;
    case Stage::Repairing: target = bottom_->Button(CXBottomSection::kPauseId); break;
    case Stage::Completed: target = bottom_->Button(CXBottomSection::kSaveId); break;
    case Stage::Saving: target = bottom_->Button(CXBottomSection::kCancelId); break;
  }
  if (target && target->isVisible() && target->isEnabled()) target->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- stopping signals

void CMainFrame::StopForSignal(int signal) {
  if (stopSignal_ != 0) return;
  stopSignal_ = signal;
  JobState& js = GetJobState();
  // Stop the job as a confirmed Cancel would, without the question.
  if (js.busy.load() == 1) {
    if (js.isQuickTime.load() == 1) {
      js.running.exchange(0);
      js.cancelRequested = 1;
    } else {
      js.aviRunning = 0;
    }
  }
  if (js.saveRunning.load() == 1 || SaveJobRunning()) {
    js.saveRunning = 0;
    js.saveContinue.exchange(0);
  }
  js.dialogAnswerYes = 0;
  js.paused = 0;  // opens the gate: the job threads run on to their next check point
  // Questions and file dialogs open now are answered by nobody.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->done(QDialog::Rejected);
  saveTimer_.stop();
  bottom_->StopTickTimer();
  stopTimer_.start();
}

void CMainFrame::FinishStop() {
  if (jobCalls_ > 0 || RepairJobRunning() || SaveJobRunning()) return;
  stopTimer_.stop();
  WaitForRepairJob();
  WaitForSaveJob();
  EndPreview();
  // What a repaired video has left in the work folder goes; a save that
  // finished before the signal has already moved its file away.
  ResetForHome();
  const int code = 128 + stopSignal_;
  hide();
  Quitter()(code);
}

// ---------------------------------------------------------------- input

void CMainFrame::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
    // Enter and Space press the focused button, else the stage's main one
    // (never one that goes home).
    auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
    if (focused && focused->isVisible() && focused->isEnabled()) {
      focused->click();
      return;
    }
    FocusStageButton();
    auto* main = qobject_cast<QAbstractButton*>(focusWidget());
    if (main && main->isVisible() && main->isEnabled()) {
      main->click();
      return;
    }
  }
  if (event->key() == Qt::Key_Escape && (stage_ == Stage::FileSelected || stage_ == Stage::Reference)) {
    // Back, where nothing is lost: only the choice of a file is undone.
    CXCmdBtn* back = bottom_->Button(CXBottomSection::kBackId);
    if (back->isVisible() && back->isEnabled()) {
      back->click();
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
