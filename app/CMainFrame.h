// The program's one top-level window: its own header band with the logo and
// the title-bar buttons, and three sections one above the other (the stage
// title, the middle section, the command buttons). It moves between the
// stages of a repair and is the repair and save jobs' view: every call of
// IJobView made from a job thread is carried out on the window thread, and
// the job thread waits until it is done.
#pragma once

#include <QAction>
#include <QMenu>
#include <QPoint>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "workflow/JobView.h"
#include "workflow/Messages.h"

namespace qv {

class CButtonST;
class CXTopSection;
class CXContainer;
class CXBottomSection;

class CMainFrame : public QWidget, public IJobView {
  Q_OBJECT

 public:
  enum class Stage { Home, FileSelected, Repairing, Reference, Completed, Saving };
  enum CommandId {
    kCloseId = 320,
    kMinimizeId = 321,
    kMaximizeId = 322,
    kHelpButtonId = 325,
    kMenuButtonId = 327,
    kLogoId = 330,
    kHomeButtonId = 331,  // the title bar's home button sends the logo's command
    kHelpId = 32779,
    kUpdateId = 32780,
    kAboutId = 32781,
    kSupportId = 32786,
    kFirstLanguageId = 40043,
  };
  static constexpr int kWidth = 1025;
  static constexpr int kHeight = 528;
  // The smallest size the layout holds together at: a 1920 x 1080 screen at
  // 200 % (960 x 540 less the desktop's panels) and 1600 x 1000 at 200 % fit.
  static constexpr int kMinWidth = 780;
  static constexpr int kMinHeight = 470;
  static constexpr int kSaveTimerMs = 500;  // timer 503 of a running save

  explicit CMainFrame(QWidget* parent = nullptr);
  ~CMainFrame() override;

  CXTopSection* TopSection() const { return top_; }
  CXContainer* MiddleSection() const { return middle_; }
  CXBottomSection* BottomSection() const { return bottom_; }
  CButtonST* TitleButton(int id) const;
  QMenu* HelpMenu() const { return helpMenu_; }
  QMenu* SettingsMenu() const { return settingsMenu_; }
  Stage CurrentStage() const { return stage_; }
  bool IsMaximizedByButton() const { return isMaximized_ != 0; }

  // The damaged file, as if chosen with Add file (command line, drop).
  // False when it is not a readable regular file or is empty: the user is
  // told why.
  bool OpenDamagedFile(const std::filesystem::path& path);
  // A file handed over by a second start ("Open with" while the window is
  // open): the window comes to the front and takes the file when it is
  // idle; a repaired video not yet saved is discarded only on the user's
  // word. An empty path only raises the window.
  void OpenHandedFile(const QString& path);
  // A stopping signal (SIGTERM at a logout, SIGHUP, SIGINT): a running
  // repair or save is stopped without a question, the work files go, and
  // the program ends with 128 + the signal through Quitter().
  void StopForSignal(int signal);
  // How the program ends after a stopping signal (tests put a recorder here).
  static std::function<void(int exitCode)>& Quitter();
  // Places the window on the screen it is on: its normal size, or as much
  // of it as the screen's free area allows, centred.
  void FitToScreen();
  // The reference, as if chosen with the reference button (empty: cancelled).
  void SelectReference(const std::filesystem::path& path);
  // A command of a section or of the title bar, by control id.
  void OnCommand(int id);
  // The language menu: index 0.. of the languages it lists.
  void SelectLanguage(int index);

  // How the destination's folder is opened after a completed save (the
  // desktop's file manager); tests put a recorder here.
  static std::function<void(const QString& folder)>& FolderOpener();

  // IJobView.
  void ShowRepairingStage() override;
  void ShowReferenceStage() override;
  void ShowCompletedStage() override;
  void ShowSavingStage() override;
  void GoHome() override;
  void ShowFileInformation(const FileInformation& info) override;
  void SetPauseCaption(const std::string& textKey) override;
  void SetDestinationLabel(const std::string& text) override;
  void SetStatusText(const std::string& text) override;
  void SetProgress(int percent) override;
  bool ShowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                   MessageButtons buttons) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  template <class F>
  void OnWindowThread(F&& f);
  void CreateTitleBar();
  void CreateMenus();
  void CreateSections();
  void LayoutSections();

  void OnAddFile();
  void OnChooseReference();
  // The reference stage's second way: a repair with the recording's own settings.
  void OnRepairWithoutReference();
  void OnRepair();
  void OnSave();
  void OnTick();
  void OnSaveTimer();
  void ToggleMaximize();
  // Home or close while a job runs: pause it, say so, resume it.
  void TellJobRunning();
  // The workflow's part of going home, once no job thread is left.
  void FinishHome();
  // Waits, answering the job threads' calls, until no job thread is left.
  // False (without waiting) while a job thread waits for this window.
  bool AwaitJobThreads();
  void ShowHomeStage();
  void ShowFileSelectedStage();
  void UpdateLanguageChecks();
  // Gives the stage's main, safe button the keyboard focus, so that Enter
  // and Space never act on a button the user did not expect.
  void FocusStageButton();
  // True when there is no repaired video left unsaved, or the user agreed
  // to discard it.
  bool ConfirmDiscard();
  // After a stopped or failed save: the repaired video is still there.
  void BackToCompleted();
  // The window's own texts that are not kept by key (tooltips, menus,
  // the labels that echo a path).
  void RetranslateWindow();
  // Shows or hides the actions whose programs are there or not.
  void UpdateOffers();
  // Shows a message of the window with a detail line (a path).
  bool ShowWindowMessage(int kind, const std::string& textKey, const std::string& titleKey,
                         MessageButtons buttons, const QString& detail);
  void FinishStop();

  CXTopSection* top_ = nullptr;
  CXContainer* middle_ = nullptr;
  CXBottomSection* bottom_ = nullptr;
  CButtonST* close_ = nullptr;
  CButtonST* maximize_ = nullptr;
  CButtonST* minimize_ = nullptr;
  CButtonST* menuButton_ = nullptr;
  CButtonST* helpButton_ = nullptr;
  CButtonST* homeButton_ = nullptr;
  CButtonST* logo_ = nullptr;
  QWidget* sizeGrip_ = nullptr;
  QMenu* helpMenu_ = nullptr;
  QMenu* settingsMenu_ = nullptr;
  QMenu* languageMenu_ = nullptr;
  QTimer saveTimer_;
  Stage stage_ = Stage::Home;
  int isMaximized_ = 0;
  int isMinimized_ = 0;
  int dragging_ = 0;
  QPoint dragPoint_;
  int jobCalls_ = 0;  // job-thread calls being carried out right now
  // The next home keeps the damaged file selected (a failed or stopped repair).
  bool keepSelection_ = false;
  // Cancel is being carried out (its question and notice may let the job end).
  bool cancelling_ = false;
  // A FinishHome is due.
  bool homePending_ = false;
  // The detail line of the next message (see ShowWindowMessage).
  QString messageDetail_;
  // A stopping signal came: no more questions, the program ends.
  int stopSignal_ = 0;
  QTimer stopTimer_;
  QAction* addFileAction_ = nullptr;
  QAction* updateAction_ = nullptr;
};

}  // namespace qv
