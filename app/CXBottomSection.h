// The bottom section: the stage's command buttons (Repair, Pause, Save,
// Cancel, Back, Preview, Home), the labels that echo the selection, and the
// one-second timer of a running job's times.
#pragma once

#include <QTimer>
#include <QWidget>

#include <string>

namespace qv {

class CXCmdBtn;
class CXStatic;
class CHyperLink;

class CXBottomSection : public QWidget {
  Q_OBJECT

 public:
  enum ControlId {
    kRepairId = 335,
    kPauseId = 337,
    kSaveId = 340,
    kCancelId = 334,
    kBackId = 347,
    kPreviewId = 339,
    kHomeId = 338,
    kHintId = 61258,
    kFileSelectedId = 61279,
    kCorruptedId = 61256,
    kReferenceLabelId = 61257,
    kPathId = 61259,
    kUnableId = 349,
    kReportLinkId = 22320,
  };
  static constexpr int kTickTimerId = 1;
  static constexpr int kTickMs = 1000;
  static constexpr int kHomeTimerId = 1111;

  explicit CXBottomSection(QWidget* parent = nullptr);

  void ShowHome();
  void ShowFileSelected(bool quickTime, const QString& corruptedLabel);
  void ShowRepairing();
  void ShowReference(const QString& corruptedLabel);
  // The reference label and Repair after a reference was chosen (or not).
  void SetReference(bool chosen, const QString& referenceLabel);
  // Preview and the report link are offered only when their programs are there.
  void ShowCompleted(bool preview = true, bool report = true);
  void ShowSaving();
  void SetDestinationLabel(const QString& text);
  void SetPauseCaption(const std::string& textKey);

  // Timer 1: the start and elapsed times of a running job (Tick each second).
  void StartTickTimer();
  void StopTickTimer();
  bool TickTimerActive() const { return tick_.isActive(); }
  // Timer 1111: home a second after a completed save.
  void StartHomeTimer();

  CXCmdBtn* Button(int id) const;
  CXStatic* Hint() const { return hint_; }
  CXStatic* FileSelectedLabel() const { return fileSelected_; }
  CXStatic* CorruptedLabel() const { return corrupted_; }
  CXStatic* ReferenceLabel() const { return referenceLabel_; }
  CXStatic* PathLabel() const { return path_; }
  CXStatic* UnableText() const { return unable_; }
  CHyperLink* ReportLink() const { return report_; }

 signals:
  // A command button was pressed: its control id.
  void Command(int id);
  void Tick();
  void HomeTimer();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  CXCmdBtn* MakeButton(int id, const char* key, const char* name);
  CXStatic* MakeLabel(int id, int height, const char* name);
  void HideAll();

  CXCmdBtn* repair_;
  CXCmdBtn* pause_;
  CXCmdBtn* save_;
  CXCmdBtn* cancel_;
  CXCmdBtn* back_;
  CXCmdBtn* preview_;
  CXCmdBtn* home_;
  CXStatic* hint_;
  CXStatic* fileSelected_;
  CXStatic* corrupted_;
  CXStatic* referenceLabel_;
  CXStatic* path_;
  CXStatic* unable_;
  CHyperLink* report_;
  bool cancelOnRight_ = false;
  QTimer tick_;
  QTimer homeTimer_;
};

}  // namespace qv
